#pragma once
// The runtime objects a script can make: "Scripting.Dictionary" and
// "Scripting.FileSystemObject" through CreateObject, RegExp through New, and
// the helpers their members share.
#include <QtCore/QString>

#include <initializer_list>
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

// Member names of one kind of object; a member's id is its place in the list.
class MemberTable {
public:
    MemberTable(std::initializer_list<const char16_t *> names);
    int find(const String &lowerName) const;

private:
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
