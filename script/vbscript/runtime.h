#pragma once
// The runtime objects a script can make: "Scripting.Dictionary" and
// "Scripting.FileSystemObject" through CreateObject, RegExp through New, and
// the helpers their members share.
#include <QtCore/QString>

#include <unordered_map>
#include <vector>

#include "script/vbscript/errors.h"
#include "script/vbscript/variant.h"

namespace vb {

class Interpreter;

namespace err {
inline constexpr int BadFileNameOrNumber = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int BadFileMode = 54;
inline constexpr int FileExists = 58;
inline constexpr int PastEndOfFile = 62;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int KeyExists = 457;
inline constexpr int ClassNotDefined = 506;
inline constexpr int RegExpSyntax = 5017;
inline constexpr int ElementNotFound = 32811;
} // namespace err

// The texts of the errors above (nullptr for other numbers).
const char16_t *objectErrorText(int number);

// A runtime object that holds a script's values (a Dictionary's keys and
// items). Such objects can hold each other in a cycle that counting
// references never frees: each is on its interpreter's list while it lives,
// and at the end of a run the interpreter empties those still alive.
class ValueHolder : public Dispatch {
public:
    explicit ValueHolder(ValueHolder *&list);
    ~ValueHolder() override;
    ValueHolder(const ValueHolder &) = delete;
    ValueHolder &operator=(const ValueHolder &) = delete;
    // Lets go of every value held.
    virtual void dropValues() noexcept = 0;
    // Leaves the list (its interpreter is gone).
    void unlist() noexcept;
    ValueHolder *next = nullptr;

private:
    ValueHolder **list;
    ValueHolder *prev = nullptr;
};

// CreateObject: the object of a ProgID; any other raises "Cannot create
// object" (429). `holders` is the interpreter's list of value holders.
Variant createObject(const String &progId, ValueHolder *&holders);
// New RegExp.
Variant newRegExp();

// One member of a kind of object: its name and its id (an enumerator of
// the object's Id, whose last one, IdCount, counts them).
template <typename Id>
struct MemberName {
    const char16_t *name;
    Id id;
};

// True when `table` names each id below `count` exactly once: checked at
// compile time beside each table, so that names and ids cannot drift apart.
template <typename Member, size_t N>
constexpr bool namesEveryId(const Member (&table)[N], int count)
{
    if (int(N) != count)
        return false;
    bool seen[N] = {};
    for (const Member &m : table) {
        if (int(m.id) < 0 || int(m.id) >= count || seen[int(m.id)])
            return false;
        seen[int(m.id)] = true;
    }
    return true;
}

// The members of one kind of object, found by their lower-case names.
class MemberTable {
public:
    template <typename Id, size_t N>
    explicit MemberTable(const MemberName<Id> (&names)[N])
    {
        for (const MemberName<Id> &m : names)
            add(m.name, int(m.id));
    }
    int find(const String &lowerName) const;

private:
    void add(const char16_t *name, int id);
    std::unordered_map<String, int> ids;
};

// The number of arguments a member was given (without the assigned value);
// raises "Wrong number of arguments" outside min..max.
size_t argCount(const std::vector<Variant> &args, Use use, size_t min, size_t max);
// A member that cannot be assigned (or only assigned) raises 438 when used
// the other way.
void getOnly(Use use);
inline bool isPut(Use use) { return use == Use::Put || use == Use::Set; }

// An array of the language (lower bound 0) holding `items`.
Variant arrayOf(std::vector<Variant> items);

inline QString qstr(const String &s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
inline String vstr(const QString &q)
{
    return String(reinterpret_cast<const char16_t *>(q.utf16()), size_t(q.size()));
}

} // namespace vb
