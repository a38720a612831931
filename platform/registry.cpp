#include "platform/registry.h"

#include "base/strings.h"
#include "platform/internal.h"

#include "base/paths.h"
#include "base/readtarget.h"
#include "base/savetarget.h"

#include <QtCore/QDebug>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// ---------------------------------------------------------------------------
// The hive in memory

struct Value {
    std::string name;
    ValueType type = ValueType::String;
    uint64_t number = 0; // Dword, Qword
    std::string bytes;   // String, ExpandString, Binary
};

// A key's values in the order they were first written, found by their
// lower-case names through a map (a key may hold very many).
struct Key {
    std::string path; // spelling of the first write
    std::vector<Value> values;
    std::unordered_map<std::string, size_t> byName; // lower-case name -> index

    Value *find(std::string_view name)
    {
        const auto it = byName.find(base::lower(name));
        return it == byName.end() ? nullptr : &values[it->second];
    }
    void add(Value v)
    {
        byName.emplace(base::lower(v.name), values.size());
        values.push_back(std::move(v));
    }
    bool erase(std::string_view name)
    {
        const auto it = byName.find(base::lower(name));
        if (it == byName.end())
            return false;
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
        byName.clear();
        for (size_t i = 0; i < values.size(); ++i)
            byName.emplace(base::lower(values[i].name), i);
        return true;
    }
};

using Keys = std::map<std::string, Key>; // by lower-case path

// Key paths: '\' separated, empty components dropped ("\A\\B\" is "A\B").
std::optional<std::string> normalizeKey(std::string_view key)
{
    std::string out;
    size_t i = 0;
    while (i < key.size()) {
        size_t j = key.find('\\', i);
        if (j == std::string_view::npos)
            j = key.size();
        if (j > i) {
            if (!out.empty())
                out += '\\';
            out.append(key.substr(i, j - i));
        }
        i = j + 1;
    }
    for (unsigned char c : out)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------
// File format: one section per key, one line per value, in the manner of
// exported registry files:
//   [Software\Vandrel\winQUMA32\home]
//   "Language"="English"          string
//   "Path"=expand:"%HOME%\x"      expandable string
//   "TimerFrequency"=dword:00000064
//   "Serial"=qword:0000123456789abc
//   "Raw"=hex:01,ff,00
//   @="..."                        the key's default value
// Text is quoted; '\' and '"' are escaped, and every byte outside printable
// ASCII is written as \xNN, so the file is plain ASCII and any byte survives.

void putQuoted(std::string &out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    out += '"';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at s[pos] (the opening quote); pos ends after the closing quote.
bool getQuoted(std::string_view s, size_t &pos, std::string &out)
{
    if (pos >= s.size() || s[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        const char c = s[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size())
            return false;
        const char e = s[pos++];
        if (e == 'x') {
            if (pos + 2 > s.size())
                return false;
            const int hi = hexDigit(s[pos]), lo = hexDigit(s[pos + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out += char(hi * 16 + lo);
            pos += 2;
        } else {
            out += e;
        }
    }
    return false;
}

bool parseHexNumber(std::string_view s, int maxDigits, uint64_t &out)
{
    if (s.empty() || int(s.size()) > maxDigits)
        return false;
    out = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        out = out * 16 + uint64_t(d);
    }
    return true;
}

bool parseValue(std::string_view line, Value &v)
{
    size_t pos = 0;
    if (line.substr(0, 2) == "@=") {
        v.name.clear();
        pos = 1;
    } else if (!getQuoted(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    std::string_view rest = line.substr(pos + 1);
    auto startsWith = [&](std::string_view p) {
        if (rest.substr(0, p.size()) != p)
            return false;
        rest.remove_prefix(p.size());
        return true;
    };
    if (startsWith("dword:")) {
        v.type = ValueType::Dword;
        return parseHexNumber(rest, 8, v.number);
    }
    if (startsWith("qword:")) {
        v.type = ValueType::Qword;
        return parseHexNumber(rest, 16, v.number);
    }
    if (startsWith("hex:")) {
        v.type = ValueType::Binary;
        v.bytes.clear();
        size_t i = 0;
        while (i < rest.size()) {
            uint64_t b = 0;
            size_t j = rest.find(',', i);
            if (j == std::string_view::npos)
                j = rest.size();
            if (!parseHexNumber(rest.substr(i, j - i), 2, b))
                return false;
            v.bytes += char(b);
            i = j + 1;
            if (j + 1 == rest.size())
                return false; // trailing comma
        }
        return true;
    }
    v.type = startsWith("expand:") ? ValueType::ExpandString : ValueType::String;
    size_t q = 0;
    return getQuoted(rest, q, v.bytes) && q == rest.size();
}

Keys parseFile(const std::string &text, const std::string &file, bool warn)
{
    // A few lines not understood are named; a file of nothing else does not
    // flood the log.
    int warnings = 0;
    constexpr int kMaxWarnings = 10;
    const auto warned = [&] { return warn && warnings++ < kMaxWarnings; };
    Keys keys;
    Key *current = nullptr;
    int lineNo = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos)
            j = text.size();
        std::string_view line(text.data() + i, j - i);
        i = j + 1;
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            const auto path = normalizeKey(line.substr(1, line.size() - 2));
            if (!path) {
                current = nullptr;
                if (warned())
                    qWarning("%s:%d: bad key name, section skipped", file.c_str(), lineNo);
                continue;
            }
            auto [it, added] = keys.try_emplace(base::lower(*path));
            if (added)
                it->second.path = *path;
            current = &it->second;
            continue;
        }
        Value v;
        if (!current || !parseValue(line, v)) {
            if (warned())
                qWarning("%s:%d: line not understood, ignored", file.c_str(), lineNo);
            continue;
        }
        if (Value *old = current->find(v.name))
            *old = std::move(v);
        else
            current->add(std::move(v));
    }
    return keys;
}

std::string formatFile(const Keys &keys)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const auto &[lower, key] : keys) {
        (void)lower;
        out += '[';
        out += key.path;
        out += "]\n";
        for (const Value &v : key.values) {
            if (v.name.empty())
                out += '@';
            else
                putQuoted(out, v.name);
            out += '=';
            char buf[32];
            switch (v.type) {
            case ValueType::Dword:
                std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v.number));
                out += buf;
                break;
            case ValueType::Qword:
                std::snprintf(buf, sizeof buf, "qword:%016llx", (unsigned long long)v.number);
                out += buf;
                break;
            case ValueType::Binary:
                out += "hex:";
                for (size_t k = 0; k < v.bytes.size(); ++k) {
                    const auto b = (unsigned char)v.bytes[k];
                    if (k)
                        out += ',';
                    out += hex[b >> 4];
                    out += hex[b & 15];
                }
                break;
            case ValueType::ExpandString:
                out += "expand:";
                putQuoted(out, v.bytes);
                break;
            case ValueType::String:
                putQuoted(out, v.bytes);
                break;
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// One cache per file, shared by every Registry object of the process.

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool operator==(const FileId &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

struct Store {
    std::mutex mutex;
    bool known = false; // id and keys reflect the file
    bool unreadable = false;
    FileId id;
    Keys keys;
    std::string parsed; // the text keys were parsed from
};

Store &storeFor(const std::string &file)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Store>> stores;
    std::lock_guard lock(mutex);
    auto &s = stores[file];
    if (!s)
        s = std::make_unique<Store>();
    return *s;
}

// The largest settings file read: far more than the suite writes, small
// enough to be read and parsed at once.
constexpr off_t kMaxSettingsBytes = 1 << 20;

// A file changed within the last moments may change again without a visible
// change of its time stamp (coarse file system clocks), so it is re-read.
bool recentlyModified(const timespec &mtime)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ageNs =
        (int64_t(now.tv_sec) - mtime.tv_sec) * 1000000000LL + (now.tv_nsec - mtime.tv_nsec);
    return ageNs < 100000000LL;
}

// Brings the cache in step with the file: read (when its identity, size or
// time changed, or it changed a moment ago) and parsed only when its text
// differs from the one parsed last, so a file is parsed once per change. A
// file larger than kMaxSettingsBytes, or no regular file, is not read: the
// defaults are used and writes leave it alone. Caller holds store.mutex.
void refresh(Store &store, const std::string &file, bool force = false)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT && !store.unreadable)
            qWarning("settings file %s cannot be read (%s); defaults are used", file.c_str(),
                     std::strerror(errno));
        store.unreadable = errno != ENOENT;
        store.keys.clear();
        store.parsed.clear();
        store.id = FileId{};
        store.known = true;
        return;
    }
    const FileId id{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    const bool sameFile = store.known && store.id == id;
    if (sameFile && !force && !recentlyModified(st.st_mtim))
        return;
    std::string text, why;
    const bool tooLarge = S_ISREG(st.st_mode) && st.st_size > kMaxSettingsBytes;
    if (tooLarge) {
        if (!sameFile)
            qWarning("settings file %s holds %lld bytes, more than the %lld a settings file may "
                     "have; defaults are used and the file is left unchanged",
                     file.c_str(), static_cast<long long>(st.st_size),
                     static_cast<long long>(kMaxSettingsBytes));
        store.unreadable = true;
        store.keys.clear();
        store.parsed.clear();
    } else if (!base::readReadTarget(file, kMaxSettingsBytes, text, why)) {
        if (!store.unreadable)
            qWarning("settings file %s cannot be read (%s); defaults are used", file.c_str(),
                     why.c_str());
        store.unreadable = true;
        store.keys.clear();
        store.parsed.clear();
    } else if (!store.known || store.unreadable || text != store.parsed) {
        store.unreadable = false;
        store.keys = parseFile(text, file, !sameFile);
        store.parsed = std::move(text);
    }
    store.id = id;
    store.known = true;
}

template <typename F>
auto withKeys(const std::string &file, F fn)
{
    Store &store = storeFor(file);
    std::lock_guard lock(store.mutex);
    refresh(store, file);
    return fn(static_cast<const Keys &>(store.keys));
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Read, change and replace the file under the lock file, so that writers in
// several processes never lose each other's values. `fn` returns false when
// it changed nothing; then the file is left alone.
template <typename F>
bool mutate(const std::string &file, unsigned mode, F fn)
{
    Store &store = storeFor(file);
    std::lock_guard lock(store.mutex);
    const std::filesystem::path path(file);
    const unsigned dirMode = (mode & 044) ? 0755 : 0700;
    if (path.has_parent_path() && !detail::makeDirs(path.parent_path().string(), dirMode)) {
        qWarning("settings folder for %s cannot be created", file.c_str());
        return false;
    }
    const int lockFd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        qWarning("settings lock file for %s cannot be opened (%s)", file.c_str(),
                 std::strerror(errno));
        return false;
    }
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    bool ok = false;
    refresh(store, file, true); // always re-read under the lock
    if (store.unreadable) {
        qWarning("settings file %s is not readable and is left unchanged", file.c_str());
    } else if (fn(store.keys)) {
        // The file a link leads to is replaced (the link stays); a name that
        // stands for no regular file is never replaced.
        std::string why;
        const std::optional<base::SaveTarget> target = base::saveTarget(file, why);
        const std::string written = target ? target->path : file;
        const std::string tmp = written + ".tmp";
        const int fd =
            target ? ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
        if (fd >= 0) {
            // The replacement keeps the permissions of the file it replaces.
            struct stat st {};
            const unsigned fileMode =
                ::stat(written.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : mode;
            ok = ::fchmod(fd, fileMode) == 0;
            ok = ok && writeAll(fd, formatFile(store.keys)) && ::fsync(fd) == 0;
            ok = ::close(fd) == 0 && ok;
            ok = ok && ::rename(tmp.c_str(), written.c_str()) == 0;
            if (!ok)
                ::unlink(tmp.c_str());
        }
        if (!target)
            qWarning("settings file %s is left unchanged: %s", file.c_str(), why.c_str());
        else if (!ok)
            qWarning("settings file %s cannot be written (%s)", file.c_str(), std::strerror(errno));
        store.known = false; // next read takes the file as it now is
    }
    ::close(lockFd);
    return ok;
}

// A new key takes the spelling of its parents as they are already stored
// ("Root\A\B" exists: "root\a" becomes "Root\A").
std::string spelled(const Keys &keys, const std::string &path)
{
    const std::string lower = base::lower(path);
    size_t len = lower.size();
    while (len > 0) {
        const std::string prefix = lower.substr(0, len);
        const Key *found = nullptr;
        if (auto it = keys.find(prefix); it != keys.end()) {
            found = &it->second;
        } else if (auto sub = keys.lower_bound(prefix + '\\');
                   sub != keys.end() && sub->first.compare(0, len + 1, prefix + '\\') == 0) {
            found = &sub->second;
        }
        if (found)
            return found->path.substr(0, len) + path.substr(len);
        const size_t cut = lower.rfind('\\', len - 1);
        if (cut == std::string::npos)
            break;
        len = cut;
    }
    return path;
}

// The key of `path`, created when missing.
Key &keyFor(Keys &keys, const std::string &path, bool *added = nullptr)
{
    const std::string lower = base::lower(path);
    auto it = keys.find(lower);
    if (added)
        *added = it == keys.end();
    if (it == keys.end()) {
        const std::string spelling = spelled(keys, path);
        it = keys.emplace(lower, Key{}).first;
        it->second.path = spelling;
    }
    return it->second;
}

const Value *findValue(const Keys &keys, std::string_view key, std::string_view name)
{
    const auto path = normalizeKey(key);
    if (!path)
        return nullptr;
    const auto it = keys.find(base::lower(*path));
    if (it == keys.end())
        return nullptr;
    return const_cast<Key &>(it->second).find(name);
}

bool sameValue(const Value &a, const Value &b)
{
    return a.type == b.type && a.number == b.number && a.bytes == b.bytes;
}

bool putValue(const std::string &file, unsigned mode, std::string_view key, std::string_view name,
              Value v)
{
    const auto path = normalizeKey(key);
    if (!path)
        return false;
    // Writing what the file already holds changes nothing: the file is not
    // rewritten (start-up writes many values that are already stored).
    const bool stored = withKeys(file, [&](const Keys &keys) {
        const Value *old = findValue(keys, key, name);
        return old && sameValue(*old, v);
    });
    if (stored)
        return true;
    bool unchanged = false;
    const bool written = mutate(file, mode, [&](Keys &keys) {
        Key &k = keyFor(keys, *path);
        if (Value *old = k.find(name)) {
            if (sameValue(*old, v)) {
                unchanged = true;
                return false;
            }
            v.name = old->name;
            *old = std::move(v);
        } else {
            v.name = std::string(name);
            k.add(std::move(v));
        }
        return true;
    });
    return written || unchanged;
}

std::string defaultFile(Registry::Hive hive)
{
    auto env = [](const char *name) -> std::string {
        const char *v = std::getenv(name);
        return v && *v ? std::string(v) : std::string();
    };
    if (hive == Registry::Hive::CurrentUser) {
        std::string f = env("QUMA_USER_INI");
        if (!f.empty())
            return f;
        std::string base = env("XDG_CONFIG_HOME");
        if (base.empty())
            base = env("HOME") + "/.config";
        return base + "/winQUMA32/user.ini";
    }
    std::string f = env("QUMA_MACHINE_INI");
    if (!f.empty())
        return f;
    return base::configDir() + "machine.ini";
}

} // namespace

Registry::Registry(Hive hive)
    : file(defaultFile(hive)), fileMode(hive == Hive::LocalMachine ? 0644 : 0600)
{
}

Registry::Registry(std::string iniFile) : file(std::move(iniFile)) {}

std::optional<uint32_t> Registry::readDword(std::string_view key, std::string_view name) const
{
    return withKeys(file, [&](const Keys &keys) -> std::optional<uint32_t> {
        const Value *v = findValue(keys, key, name);
        if (!v || v->type != ValueType::Dword)
            return std::nullopt;
        return uint32_t(v->number);
    });
}

std::optional<uint64_t> Registry::readQword(std::string_view key, std::string_view name) const
{
    return withKeys(file, [&](const Keys &keys) -> std::optional<uint64_t> {
        const Value *v = findValue(keys, key, name);
        if (!v || v->type != ValueType::Qword)
            return std::nullopt;
        return v->number;
    });
}

std::optional<std::string> Registry::readString(std::string_view key, std::string_view name) const
{
    return withKeys(file, [&](const Keys &keys) -> std::optional<std::string> {
        const Value *v = findValue(keys, key, name);
        if (!v || (v->type != ValueType::String && v->type != ValueType::ExpandString))
            return std::nullopt;
        return v->bytes;
    });
}

std::optional<std::vector<uint8_t>> Registry::readBinary(std::string_view key,
                                                         std::string_view name) const
{
    return withKeys(file, [&](const Keys &keys) -> std::optional<std::vector<uint8_t>> {
        const Value *v = findValue(keys, key, name);
        if (!v || v->type != ValueType::Binary)
            return std::nullopt;
        return std::vector<uint8_t>(v->bytes.begin(), v->bytes.end());
    });
}

std::optional<ValueType> Registry::valueType(std::string_view key, std::string_view name) const
{
    return withKeys(file, [&](const Keys &keys) -> std::optional<ValueType> {
        const Value *v = findValue(keys, key, name);
        if (!v)
            return std::nullopt;
        return v->type;
    });
}

bool Registry::writeDword(std::string_view key, std::string_view name, uint32_t value)
{
    Value v;
    v.type = ValueType::Dword;
    v.number = value;
    return putValue(file, fileMode, key, name, std::move(v));
}

bool Registry::writeQword(std::string_view key, std::string_view name, uint64_t value)
{
    Value v;
    v.type = ValueType::Qword;
    v.number = value;
    return putValue(file, fileMode, key, name, std::move(v));
}

bool Registry::writeString(std::string_view key, std::string_view name, std::string_view value,
                           bool expandable)
{
    Value v;
    v.type = expandable ? ValueType::ExpandString : ValueType::String;
    v.bytes = std::string(value);
    return putValue(file, fileMode, key, name, std::move(v));
}

bool Registry::writeBinary(std::string_view key, std::string_view name,
                           std::span<const uint8_t> value)
{
    Value v;
    v.type = ValueType::Binary;
    v.bytes.assign(value.begin(), value.end());
    return putValue(file, fileMode, key, name, std::move(v));
}

bool Registry::createKey(std::string_view key)
{
    const auto path = normalizeKey(key);
    if (!path)
        return false;
    bool existed = false;
    const bool added = mutate(file, fileMode, [&](Keys &keys) {
        bool isNew = false;
        keyFor(keys, *path, &isNew);
        existed = !isNew;
        return isNew;
    });
    return added || existed;
}

bool Registry::deleteValue(std::string_view key, std::string_view name)
{
    const auto path = normalizeKey(key);
    if (!path)
        return false;
    return mutate(file, fileMode, [&](Keys &keys) {
        const auto it = keys.find(base::lower(*path));
        if (it == keys.end())
            return false;
        return it->second.erase(name);
    });
}

bool Registry::deleteKey(std::string_view key)
{
    const auto path = normalizeKey(key);
    if (!path)
        return false;
    const std::string lower = base::lower(*path);
    if (lower.empty())
        return false; // the hive itself stays
    return mutate(file, fileMode, [&](Keys &keys) {
        bool any = false;
        for (auto it = keys.begin(); it != keys.end();) {
            if (it->first == lower || (it->first.size() > lower.size() &&
                                       it->first.compare(0, lower.size(), lower) == 0 &&
                                       it->first[lower.size()] == '\\')) {
                it = keys.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    });
}

bool Registry::keyExists(std::string_view key) const
{
    const auto path = normalizeKey(key);
    if (!path)
        return false;
    const std::string lower = base::lower(*path);
    return withKeys(file, [&](const Keys &keys) {
        if (lower.empty() || keys.count(lower))
            return true;
        // A parent of a stored key exists too.
        const std::string prefix = lower + '\\';
        const auto it = keys.lower_bound(prefix);
        return it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    });
}

std::vector<std::string> Registry::valueNames(std::string_view key) const
{
    return withKeys(file, [&](const Keys &keys) {
        std::vector<std::string> names;
        const auto path = normalizeKey(key);
        if (!path)
            return names;
        const auto it = keys.find(base::lower(*path));
        if (it != keys.end())
            for (const Value &v : it->second.values)
                names.push_back(v.name);
        return names;
    });
}

std::vector<std::string> Registry::subKeys(std::string_view key) const
{
    return withKeys(file, [&](const Keys &keys) {
        std::vector<std::string> names;
        const auto path = normalizeKey(key);
        if (!path)
            return names;
        const std::string lower = base::lower(*path);
        const std::string prefix = lower.empty() ? std::string() : lower + '\\';
        std::set<std::string> seen;
        for (const auto &[k, entry] : keys) {
            if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0)
                continue;
            const size_t end = k.find('\\', prefix.size());
            const std::string child = entry.path.substr(
                prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
            if (seen.insert(base::lower(child)).second)
                names.push_back(child);
        }
        return names;
    });
}

std::string installationSection()
{
    std::string out;
    for (char c : detail::programDirectory())
        if (c != ':' && c != '\\' && c != '/')
            out += c;
    return out;
}

} // namespace platform
