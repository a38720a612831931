// The C entries of the script host. Each catches everything: no exception
// crosses into the caller.
#include "include/Qumascript32.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/cp1252.h"
#include "base/export.h"
#include "script/completion.h"
#include "script/host.h"

namespace {

// The lists of the last GetSizeOfObjectProperties, as CP1252 bytes.
struct LastLists {
    std::mutex mutex;
    std::string items, insert;
};

LastLists &lastLists()
{
    static LastLists l;
    return l;
}

} // namespace

QUMA_EXPORT void ExecuteScript(const char *Script, int32_t Language)
{
    try {
        script::startScript(base::fromCp1252(Script ? Script : ""), Language);
    } catch (...) {
    }
}

QUMA_EXPORT bool GetSizeOfObjectProperties(const char *Name, int32_t *ItemsSize,
                                           int32_t *InsertSize)
{
    try {
        LastLists &last = lastLists();
        std::lock_guard lock(last.mutex);
        last.items.clear();
        last.insert.clear();
        script::CompletionLists lists;
        if (!Name || !script::completionLists(base::fromCp1252(Name), lists))
            return false;
        last.items = base::toCp1252(lists.items);
        last.insert = base::toCp1252(lists.insert);
        if (ItemsSize)
            *ItemsSize = int32_t(last.items.size() + 1);
        if (InsertSize)
            *InsertSize = int32_t(last.insert.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

QUMA_EXPORT bool GetObjectProperties(char *Items, int32_t ItemsSize, char *Insert,
                                     int32_t InsertSize)
{
    try {
        LastLists &last = lastLists();
        std::lock_guard lock(last.mutex);
        if (!Items || !Insert || ItemsSize < 0 || InsertSize < 0 ||
            size_t(ItemsSize) < last.items.size() + 1 || size_t(InsertSize) < last.insert.size() + 1)
            return false;
        std::memcpy(Items, last.items.c_str(), last.items.size() + 1);
        std::memcpy(Insert, last.insert.c_str(), last.insert.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}
