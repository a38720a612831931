#pragma once
// Settings store with the shape of the Windows registry, kept in INI files.
//
// A Registry object addresses one hive. Key paths are relative to the hive
// and use '\' as separator ("Software\Vandrel\winQUMA32\<section>"); leading
// and trailing separators are ignored. Key and value names compare without
// regard to (ASCII) case; the spelling of the first write is kept. The empty
// value name is the key's default value.
//
// Files: the current user's hive is $QUMA_USER_INI, else
// $XDG_CONFIG_HOME/winQUMA32/user.ini (~/.config when unset); the machine-wide
// hive is $QUMA_MACHINE_INI, else <program dir>/CONFIG/machine.ini.
//
// Every read sees the file as it is on disk (it is re-read when its identity,
// size or time changed, and parsed again only when its text changed), so
// another process's write is visible at the next read. Values are found
// through maps: reading a file takes time in step with its size. A file of
// more than 1 MiB, or one that is no regular file (a FIFO is never opened),
// is refused with a warning that names it: the defaults are used and writes
// leave it unchanged. The machine-wide file is created readable for everyone (0644), the
// user's file and its folder for the user only. A write takes a lock file, re-reads, changes the value and replaces
// the file through a temporary file and a rename. A missing or unreadable file
// reads as empty, so callers get their defaults; a file that exists but cannot
// be read is never overwritten (writes fail).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ValueType { String, ExpandString, Dword, Qword, Binary };

class Registry {
public:
    enum class Hive { CurrentUser, LocalMachine };

    explicit Registry(Hive hive);
    // A hive kept in the given INI file (tests, tools).
    explicit Registry(std::string iniFile);

    const std::string &fileName() const { return file; }

    // Reads give nullopt when the key or value is missing or has another type.
    std::optional<uint32_t> readDword(std::string_view key, std::string_view name) const;
    std::optional<uint64_t> readQword(std::string_view key, std::string_view name) const;
    // String or expandable string (the text is returned as stored, unexpanded).
    std::optional<std::string> readString(std::string_view key, std::string_view name) const;
    std::optional<std::vector<uint8_t>> readBinary(std::string_view key,
                                                   std::string_view name) const;
    std::optional<ValueType> valueType(std::string_view key, std::string_view name) const;

    // Writes create the key (and its parents) when missing; false when the
    // file could not be written.
    bool writeDword(std::string_view key, std::string_view name, uint32_t value);
    bool writeQword(std::string_view key, std::string_view name, uint64_t value);
    bool writeString(std::string_view key, std::string_view name, std::string_view value,
                     bool expandable = false);
    bool writeBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value);
    bool createKey(std::string_view key);

    // False when the value or key did not exist or the file could not be written.
    bool deleteValue(std::string_view key, std::string_view name);
    // Deletes the key with all its values and sub-keys.
    bool deleteKey(std::string_view key);

    bool keyExists(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;
    // Names of the direct sub-keys (last path component only).
    std::vector<std::string> subKeys(std::string_view key) const;

private:
    std::string file;
    unsigned fileMode = 0600; // of a new file; a replaced file keeps its own
};

// The per-installation section name: the program directory's path with every
// ':', '\' and '/' removed.
std::string installationSection();

} // namespace platform
