// libFuzzer target for the settings files (registry.h): any bytes as a
// settings file read as keys and values or as none; a value written into it
// afterwards, and one deleted from it, leave every other value as it was
// read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <QtCore/QtGlobal>
#include <unistd.h>

#include "platform/registry.h"

namespace {

// Every key's values as the store reads them: key path -> name -> (type,
// text of the value).
using Seen = std::map<std::string, std::map<std::string, std::tuple<int, std::string>>>;

void collect(const platform::Registry &r, const std::string &key, Seen &seen, int depth)
{
    if (depth > 64)
        return;
    auto &values = seen[key];
    for (const std::string &name : r.valueNames(key)) {
        const auto type = r.valueType(key, name);
        if (!type)
            __builtin_trap(); // a listed value that cannot be read
        std::string text;
        if (const auto s = r.readString(key, name))
            text = *s;
        else if (const auto d = r.readDword(key, name))
            text = std::to_string(*d);
        else if (const auto q = r.readQword(key, name))
            text = std::to_string(*q);
        else if (const auto b = r.readBinary(key, name))
            text.assign(b->begin(), b->end());
        values[name] = {int(*type), text};
    }
    for (const std::string &sub : r.subKeys(key))
        collect(r, key.empty() ? sub : key + "\\" + sub, seen, depth + 1);
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The values of `before` but the one named (names and keys compare without
// regard to case), as `after` holds them.
bool keptBut(const Seen &before, const Seen &after, const std::string &key,
             const std::string &name)
{
    for (const auto &[k, values] : before)
        for (const auto &[n, value] : values) {
            if (lower(k) == lower(key) && lower(n) == lower(name))
                continue;
            const auto ak = after.find(k);
            if (ak == after.end() || !ak->second.count(n) || ak->second.at(n) != value)
                return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One file per run, removed with its lock file when the run ends; the
    // store's warnings about lines it does not understand are not shown.
    static const std::string file = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        std::atexit([] {
            const std::string name = "/tmp/registry_fuzz." + std::to_string(::getpid()) + ".ini";
            std::remove(name.c_str());
            std::remove((name + ".lock").c_str());
        });
        return "/tmp/registry_fuzz." + std::to_string(::getpid()) + ".ini";
    }();
    if (FILE *f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    platform::Registry r(file);
    Seen before;
    collect(r, "", before, 0);

    // A new value beside the others.
    const std::string key = "Software\\Fuzz";
    if (!r.writeString(key, "Added", "value"))
        return 0; // a file the store refuses (too large) stays as it was
    Seen after;
    collect(r, "", after, 0);
    if (!keptBut(before, after, key, "added") || r.readString(key, "ADDED") != "value")
        __builtin_trap();

    // One of the values read, deleted: the rest stay.
    for (const auto &[k, values] : before)
        if (!values.empty() && k != key) {
            const std::string name = values.begin()->first;
            if (!r.deleteValue(k, name) || r.valueType(k, name))
                __builtin_trap();
            Seen rest;
            collect(r, "", rest, 0);
            if (!keptBut(after, rest, k, name))
                __builtin_trap();
            break;
        }
    return 0;
}
