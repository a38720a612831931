#pragma once
// The VBScript value: a Variant of one of the language's subtypes, with the
// conversions and operators as the language defines them.
//
// Strings are UTF-16 (as the language counts characters); the host converts
// at its edge. String, array and object values are reference counted without
// atomics: the values of one script never leave its thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vb {

using String = std::u16string;

// Subtypes with the numbers VarType reports.
enum class VT : uint16_t {
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Object = 9,
    Error = 10, // only as the value of an argument left out ("missing")
    Boolean = 11,
    Byte = 17,
    Array = 8204, // vbArray + vbVariant: every array of the language
    Ref = 0x4000, // inside the interpreter only: a ByRef parameter's target
};

class Variant;
class Dispatch;

// Strings and arrays count against the thread's memory budget (memory.h):
// `charged` is what a box counted, given back when it is freed.
struct StrBox {
    uint32_t refs = 1;
    String s;
    int64_t charged = 0;
    ~StrBox();
};

// A Variant array: column-major (the first index runs fastest), lower bounds
// always 0. `fixed` arrays (Dim a(n)) cannot be redimensioned; `locks`
// counts calls that hold a reference to one of its elements.
struct ArrBox {
    uint32_t refs = 1;
    uint32_t locks = 0;
    bool fixed = false;
    std::vector<int32_t> upper;
    std::vector<Variant> items;
    int64_t charged = 0;
    ~ArrBox();
    // Counts the elements as they are now ("Out of memory" beyond the budget).
    void account();
};

class Variant {
public:
    Variant() noexcept { u.cy = 0; }
    ~Variant() { release(); }
    Variant(const Variant &o) noexcept : t(o.t), u(o.u) { retain(); }
    Variant(Variant &&o) noexcept : t(o.t), u(o.u) { o.t = VT::Empty; }
    Variant &operator=(const Variant &o) noexcept
    {
        if (this != &o) {
            Variant tmp(o);
            swap(tmp);
        }
        return *this;
    }
    // The new value is in place before the old one goes: a Class_Terminate
    // that the release runs may assign the same variable, and keeps what it
    // assigned.
    Variant &operator=(Variant &&o) noexcept
    {
        if (this != &o) {
            Variant old;
            old.t = t;
            old.u = u;
            t = o.t;
            u = o.u;
            o.t = VT::Empty;
        }
        return *this;
    }
    // Both hold the same string (not a copy of it).
    bool sameString(const Variant &o) const noexcept
    {
        return t == VT::String && o.t == VT::String && u.s == o.u.s;
    }
    void swap(Variant &o) noexcept
    {
        std::swap(t, o.t);
        std::swap(u, o.u);
    }

    static Variant null() { return make(VT::Null); }
    static Variant missing() { return make(VT::Error); }
    static Variant integer(int16_t v)
    {
        Variant r = make(VT::Integer);
        r.u.i2 = v;
        return r;
    }
    static Variant lng(int32_t v)
    {
        Variant r = make(VT::Long);
        r.u.i4 = v;
        return r;
    }
    static Variant single(float v)
    {
        Variant r = make(VT::Single);
        r.u.r4 = v;
        return r;
    }
    static Variant dbl(double v)
    {
        Variant r = make(VT::Double);
        r.u.r8 = v;
        return r;
    }
    // Currency in units of 1/10000.
    static Variant currency(int64_t scaled)
    {
        Variant r = make(VT::Currency);
        r.u.cy = scaled;
        return r;
    }
    static Variant date(double v)
    {
        Variant r = make(VT::Date);
        r.u.r8 = v;
        return r;
    }
    static Variant boolean(bool v)
    {
        Variant r = make(VT::Boolean);
        r.u.b = v;
        return r;
    }
    static Variant byte(uint8_t v)
    {
        Variant r = make(VT::Byte);
        r.u.ui1 = v;
        return r;
    }
    // Raises "Out of memory" beyond the budget.
    static Variant str(String s)
    {
        StrBox *box = newString(std::move(s)); // may raise: before the Variant holds a string
        Variant r = make(VT::String);
        r.u.s = box;
        return r;
    }
    // An object reference; nullptr is Nothing. Takes a reference of its own.
    static Variant object(Dispatch *d);
    // Takes over the array (its count of references stays as it is).
    static Variant array(ArrBox *a)
    {
        Variant r = make(VT::Array);
        r.u.a = a;
        return r;
    }
    static Variant ref(Variant *target)
    {
        Variant r = make(VT::Ref);
        r.u.ref = target;
        return r;
    }

    VT type() const { return t; }
    bool isEmpty() const { return t == VT::Empty; }
    bool isNull() const { return t == VT::Null; }
    bool isString() const { return t == VT::String; }
    bool isObject() const { return t == VT::Object; }
    bool isArray() const { return t == VT::Array; }
    bool isMissing() const { return t == VT::Error; }
    bool isNumeric() const; // a number subtype, Boolean or Date
    bool isIntegral() const { return t == VT::Integer || t == VT::Long || t == VT::Byte; }

    int16_t asInteger() const { return u.i2; }
    int32_t asLong() const { return u.i4; }
    float asSingle() const { return u.r4; }
    double asDouble() const { return u.r8; } // Double and Date
    int64_t asCurrency() const { return u.cy; }
    bool asBoolean() const { return u.b; }
    uint8_t asByte() const { return u.ui1; }
    const String &asString() const { return u.s->s; }
    Dispatch *asObject() const { return u.o; }
    ArrBox *asArray() const { return u.a; }
    Variant *asRef() const { return u.ref; }

    // The string for appending in place: unshared first when another value
    // holds it too (a String only). Appends count against the budget
    // through appendString.
    String &mutableString();
    void appendString(const String &tail);
    // The array for changing in place, unshared first (an Array only).
    ArrBox &mutableArray();

private:
    static Variant make(VT type)
    {
        Variant r;
        r.t = type;
        return r;
    }
    void retain() noexcept;
    void release() noexcept;
    static StrBox *newString(String s);

    VT t = VT::Empty;
    union {
        int16_t i2;
        int32_t i4;
        float r4;
        double r8;
        int64_t cy;
        bool b;
        uint8_t ui1;
        StrBox *s;
        ArrBox *a;
        Dispatch *o;
        Variant *ref;
    } u;
};

// How a member of an object is used.
enum class Use {
    Get,  // property read, or method call for its result
    Put,  // property assignment
    Call, // method call as a statement (result dropped)
    Set,  // object assignment (Set x.p = o); objects that do not tell it apart see Put
};

// An object of the host (or of the language: Err) as scripts see it. Member
// names are matched without regard to case; memberId() gives an id that
// stays valid for every object with the same typeKey(), so that call sites
// can keep it.
class Dispatch {
public:
    virtual ~Dispatch() = default;
    uint32_t refs = 0;
    // An object of a class of the script: it tells Set from Put.
    bool scripted = false;

    virtual const void *typeKey() const = 0;
    // -1 when the object has no member of that name (lower-case).
    virtual int memberId(const String &lowerName) const = 0;
    // Runs a member; for Put, args.back() is the value assigned. Raises the
    // language's errors (VbError) on a wrong use.
    virtual Variant invoke(int id, Use use, std::vector<Variant> &args) = 0;
    virtual String typeName() const = 0;
    // The value of the object's default member; false when it has none.
    virtual bool defaultValue(Variant &out)
    {
        (void)out;
        return false;
    }
    // The member that obj(args) reads and assigns; -1 when there is none.
    virtual int defaultId() const { return -1; }
    // The elements For Each visits; false when the object is no collection.
    virtual bool enumerate(std::vector<Variant> &out)
    {
        (void)out;
        return false;
    }
    // Runs when the last reference goes; objects of the script's classes
    // run their Class_Terminate first.
    virtual void lastRelease() { delete this; }
};

inline Variant Variant::object(Dispatch *d)
{
    Variant r = make(VT::Object);
    r.u.o = d;
    if (d)
        ++d->refs;
    return r;
}

// ---- Conversions (each raises the language's error on a failure) ----

// Reads a numeric string as the language does ("  -1.5e3 ", "&HFF", "&O17");
// false when the text is no number.
bool parseNumber(const String &text, double &out);
// A Date from a text as operators type it (variant.cpp lists the forms);
// false when it is none. A date written without its year is in yearToday().
bool parseDate(std::u16string_view text, double &out);
// The year of the running script's clock (its host's), else the system's.
int yearToday();

// The value behind an object's default member, or the value itself.
Variant primitive(const Variant &v);

double toDouble(const Variant &v);
int32_t toLong(const Variant &v);    // CLng: halves to even, Overflow outside Long
int16_t toInteger(const Variant &v); // CInt
uint8_t toByte(const Variant &v);    // CByte
float toSingle(const Variant &v);
int64_t toCurrency(const Variant &v); // CCur, scaled by 10000
double toDate(const Variant &v);      // CDate
bool toBoolean(const Variant &v);
String toString(const Variant &v); // CStr
// As toString, with Null giving "" (the & operator).
String toConcatString(const Variant &v);
// The number text of the language: up to 15 significant digits (7 for
// Single), "1E+15" / "1E-05" outside the plain range.
String numberText(double v, int digits = 15);
String dateText(double v);

const char16_t *typeName(const Variant &v);

// ---- Operators ----

enum class Op {
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
};

Variant binary(Op op, const Variant &a, const Variant &b);
// The Boolean of a comparison operator (Eq .. Ge) from compare()'s -1, 0, 1.
Variant comparison(Op op, int c);
Variant negate(const Variant &v);
Variant logicalNot(const Variant &v);

// Comparison; `hardA` / `hardB` mark an operand written as a literal, which
// makes the other operand convert to its kind (a string compared with the
// literal 10 is read as a number, with the literal True as a Boolean; one
// that has no such value raises Type mismatch). Otherwise a number (or a
// Boolean) is less than a string. Null when either side is Null; else -1,
// 0 or 1 in `out`.
bool compare(const Variant &a, const Variant &b, bool hardA, bool hardB, int &out,
             bool textCompare = false);
// Whether a Case value matches the Select Case subject: compare() without
// its Type mismatch, so that a Case of another kind does not match. Null
// matches nothing.
bool caseMatches(const Variant &subject, const Variant &value, bool hardSubject, bool hardValue);

// Binary or text (case-insensitive) comparison of two strings: -1, 0, 1.
int compareStrings(std::u16string_view a, std::u16string_view b, bool text);

// The case mapping of the language's LCase / UCase: one code unit at a
// time, so that the length stays. "Out of memory" beyond the budget.
String lower(std::u16string_view s);
String upper(std::u16string_view s);

// Conversion between UTF-16 and the UTF-8 of error messages and host texts.
std::string toUtf8(const String &s);
String fromUtf8(const std::string &s);
String fromAscii(const char *s);

} // namespace vb
