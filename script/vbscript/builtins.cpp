#include "script/vbscript/builtins.h"

#include <QtCore/QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/cp1252.h"
#include "base/numtext.h"
#include "script/vbscript/builtinsimpl.h"
#include "script/vbscript/errors.h"
#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"
#include "script/vbscript/runtime.h"

namespace vb {

namespace {

using namespace builtin;

// A Null argument makes most functions answer Null.
bool anyNull(const A &a, size_t upTo)
{
    for (size_t i = 0; i < std::min(upTo, a.size()); ++i)
        if (a[i].isNull())
            return true;
    return false;
}

int32_t compareMode(const A &a, size_t i)
{
    if (!given(a, i))
        return 0;
    const int32_t m = lng(a[i]);
    if (m < 0 || m > 1)
        raise(err::InvalidCall);
    return m;
}

Variant makeArray(std::vector<Variant> items)
{
    auto box = std::make_unique<ArrBox>();
    box->upper = {int32_t(items.size()) - 1};
    box->items = std::move(items);
    box->account();
    return Variant::array(box.release());
}

// A text argument, read where it is: a string value is looked at in place
// (a built-in of a long variable costs what its result costs, not a copy of
// the variable); any other value is converted once.
class Text {
public:
    explicit Text(const Variant &v) : held(primitive(v))
    {
        if (held.isString()) {
            view = held.asString();
        } else {
            owned = toString(held);
            view = owned;
        }
    }
    std::u16string_view view;
    size_t size() const { return view.size(); }
    bool empty() const { return view.empty(); }
    char16_t operator[](size_t i) const { return view[i]; }
    std::u16string_view substr(size_t at, size_t n = String::npos) const
    {
        return view.substr(at, n);
    }

private:
    Variant held;
    String owned;
};

// A new string value of `part`, inside the budget before it is made.
Variant strOf(std::u16string_view part)
{
    needMemory(part.size() * sizeof(char16_t));
    return Variant::str(String(part));
}

// The case of one code unit as text comparison sees it.
char16_t folded(char16_t c) { return c < 0x80 ? char16_t(c >= u'A' && c <= u'Z' ? c + 32 : c)
                                               : char16_t(QChar::toLower(char32_t(c))); }

bool sameAt(std::u16string_view s, size_t at, std::u16string_view what)
{
    for (size_t k = 0; k < what.size(); ++k)
        if (folded(s[at + k]) != folded(what[k]))
            return false;
    return true;
}

// Position (0-based) of `what` in `s` from `from`, or npos; text comparison
// folds case one code unit at a time, without a copy of either text.
size_t find(std::u16string_view s, std::u16string_view what, size_t from, bool text)
{
    if (!text)
        return s.find(what, from);
    if (what.size() > s.size())
        return String::npos;
    for (size_t at = from; at + what.size() <= s.size(); ++at)
        if (sameAt(s, at, what))
            return at;
    return String::npos;
}

// The last position at or before `from`.
size_t rfind(std::u16string_view s, std::u16string_view what, size_t from, bool text)
{
    if (!text)
        return s.rfind(what, from);
    if (what.size() > s.size())
        return String::npos;
    for (size_t at = std::min(from, s.size() - what.size()) + 1; at-- > 0;)
        if (sameAt(s, at, what))
            return at;
    return String::npos;
}

// ---- Strings ----

Variant fnLen(Interpreter &, A &a)
{
    if (a[0].isNull())
        return Variant::null();
    return Variant::lng(int32_t(Text(a[0]).size()));
}

Variant fnLeft(Interpreter &, A &a)
{
    const int32_t n = lng(a[1]);
    if (n < 0)
        raise(err::InvalidCall);
    if (a[0].isNull())
        return Variant::null();
    return strOf(Text(a[0]).substr(0, size_t(n)));
}

Variant fnRight(Interpreter &, A &a)
{
    const int32_t n = lng(a[1]);
    if (n < 0)
        raise(err::InvalidCall);
    if (a[0].isNull())
        return Variant::null();
    const Text s(a[0]);
    return strOf(size_t(n) >= s.size() ? s.view : s.substr(s.size() - size_t(n)));
}

Variant fnMid(Interpreter &, A &a)
{
    if (a[1].isNull() || (given(a, 2) && a[2].isNull()))
        raise(err::InvalidNull);
    const int32_t start = lng(a[1]);
    const int32_t len = given(a, 2) ? lng(a[2]) : INT32_MAX;
    if (start < 1 || len < 0)
        raise(err::InvalidCall);
    if (a[0].isNull())
        return Variant::null();
    const Text s(a[0]);
    if (size_t(start) > s.size())
        return Variant::str(String());
    return strOf(s.substr(size_t(start) - 1, size_t(len)));
}

// InStr([start,] s1, s2[, compare])
Variant fnInStr(Interpreter &, A &a)
{
    size_t k = 0;
    int32_t start = 1;
    if (a.size() >= 3) {
        if (a[0].isNull())
            raise(err::InvalidNull);
        start = lng(a[0]);
        k = 1;
    }
    if (start < 1)
        raise(err::InvalidCall);
    const bool text = compareMode(a, k + 2) == 1;
    if (a[k].isNull() || a[k + 1].isNull())
        return Variant::null();
    const Text s(a[k]), what(a[k + 1]);
    if (size_t(start) > s.size())
        return Variant::lng(0);
    if (what.empty())
        return Variant::lng(start);
    const size_t p = find(s.view, what.view, size_t(start) - 1, text);
    return Variant::lng(p == String::npos ? 0 : int32_t(p) + 1);
}

// InStrRev(s1, s2[, start[, compare]]): Null when the text searched is Null,
// as the language reference gives it.
Variant fnInStrRev(Interpreter &, A &a)
{
    if (a[1].isNull())
        raise(err::InvalidNull); // the text searched for
    const int32_t start = given(a, 2) ? lng(a[2]) : -1;
    if (start == 0 || start < -1)
        raise(err::InvalidCall);
    const bool text = compareMode(a, 3) == 1;
    if (a[0].isNull())
        return Variant::null();
    const Text s(a[0]), what(a[1]);
    const size_t last = start == -1 ? s.size() : size_t(start);
    if (last > s.size())
        return Variant::lng(0);
    if (what.empty())
        return Variant::lng(int32_t(last));
    if (what.size() > last)
        return Variant::lng(0);
    const size_t p = rfind(s.substr(0, last), what.view, last - what.size(), text);
    return Variant::lng(p == String::npos ? 0 : int32_t(p) + 1);
}

Variant fnLCase(Interpreter &, A &a)
{
    return a[0].isNull() ? Variant::null() : Variant::str(lower(Text(a[0]).view));
}

Variant fnUCase(Interpreter &, A &a)
{
    return a[0].isNull() ? Variant::null() : Variant::str(upper(Text(a[0]).view));
}

Variant trimSides(const Variant &v, bool left, bool right)
{
    if (v.isNull())
        return Variant::null();
    const Text s(v);
    size_t b = 0, e = s.size();
    while (left && b < e && s[b] == u' ')
        ++b;
    while (right && e > b && s[e - 1] == u' ')
        --e;
    return strOf(s.substr(b, e - b));
}

Variant fnTrim(Interpreter &, A &a) { return trimSides(a[0], true, true); }
Variant fnLTrim(Interpreter &, A &a) { return trimSides(a[0], true, false); }
Variant fnRTrim(Interpreter &, A &a) { return trimSides(a[0], false, true); }

// Long loops of the built-ins look at a stop of the script every so many
// steps, so that a time-out ends them soon.
class StopWatch {
public:
    void step()
    {
        if (++steps % 4096 == 0 && abortRequested())
            throw VbAbort{};
    }

private:
    uint32_t steps = 0;
};

// Appends `part` inside the budget.
void appendText(String &out, std::u16string_view part)
{
    if (out.size() + part.size() > out.capacity())
        needMemory(std::max(out.size() + part.size(), 2 * out.capacity()) * sizeof(char16_t));
    out += part;
}

// Replace(expr, find, with[, start[, count[, compare]]]): the result begins
// at `start`, as the language defines it.
Variant fnReplace(Interpreter &, A &a)
{
    if (anyNull(a, 3))
        raise(err::InvalidNull);
    const Text s(a[0]), what(a[1]), with(a[2]);
    const int32_t start = given(a, 3) ? lng(a[3]) : 1;
    const int32_t count = given(a, 4) ? lng(a[4]) : -1;
    if (start < 1 || count < -1)
        raise(err::InvalidCall);
    const bool text = compareMode(a, 5) == 1;
    if (size_t(start) > s.size())
        return Variant::str(String());
    const std::u16string_view rest = s.substr(size_t(start) - 1);
    if (what.empty() || count == 0)
        return strOf(rest);
    String out;
    size_t at = 0;
    int32_t done = 0;
    StopWatch watch;
    for (;;) {
        watch.step();
        const size_t p = find(rest, what.view, at, text);
        if (p == String::npos || (count != -1 && done >= count))
            break;
        appendText(out, rest.substr(at, p - at));
        appendText(out, with.view);
        at = p + what.size();
        ++done;
    }
    appendText(out, rest.substr(at));
    return Variant::str(std::move(out));
}

// Split(expr[, delimiter[, count[, compare]]]): the pieces and the array
// that holds them count against the budget as they are made.
Variant fnSplit(Interpreter &, A &a)
{
    if (a[0].isNull())
        raise(err::InvalidNull);
    const Text s(a[0]);
    const Text delim(given(a, 1) ? a[1] : Variant::str(String(u" ")));
    const int32_t count = given(a, 2) ? lng(a[2]) : -1;
    if (count < -1)
        raise(err::InvalidCall);
    const bool text = compareMode(a, 3) == 1;
    std::vector<Variant> items;
    if (s.empty() || count == 0)
        return makeArray({});
    if (delim.empty()) {
        items.push_back(strOf(s.view));
        return makeArray(std::move(items));
    }
    // The pieces are counted first: their array is made once, at its size,
    // and counts against the budget while the pieces are made.
    size_t pieces = 1;
    StopWatch watch;
    for (size_t at = 0; count == -1 || pieces < size_t(count); ++pieces) {
        watch.step();
        const size_t p = find(s.view, delim.view, at, text);
        if (p == String::npos)
            break;
        at = p + delim.size();
    }
    const int64_t arrayBytes = int64_t(pieces * sizeof(Variant));
    chargeMemory(arrayBytes);
    struct Uncharge {
        int64_t bytes;
        ~Uncharge() { chargeMemory(-bytes); }
    } uncharge{arrayBytes};
    items.reserve(pieces);
    size_t at = 0;
    for (;;) {
        watch.step();
        if (count != -1 && int32_t(items.size()) == count - 1) {
            items.push_back(strOf(s.substr(at)));
            break;
        }
        const size_t p = find(s.view, delim.view, at, text);
        if (p == String::npos) {
            items.push_back(strOf(s.substr(at)));
            break;
        }
        items.push_back(strOf(s.substr(at, p - at)));
        at = p + delim.size();
    }
    uncharge.bytes = 0;
    chargeMemory(-arrayBytes); // the array counts its elements itself
    return makeArray(std::move(items));
}

const ArrBox &oneDimensional(const Variant &v)
{
    if (!v.isArray())
        raise(err::TypeMismatch);
    const ArrBox &box = *v.asArray();
    if (box.upper.size() > 1)
        raise(err::Subscript);
    return box;
}

// Join: a one-dimensional array only (an array of more dimensions, or a
// Null element, is a Type mismatch).
Variant fnJoin(Interpreter &, A &a)
{
    const Variant list = primitive(a[0]);
    if (list.isNull())
        raise(err::InvalidNull);
    if (!list.isArray() || list.asArray()->upper.size() > 1)
        raise(err::TypeMismatch);
    const ArrBox &box = *list.asArray();
    const Text delim(given(a, 1) ? a[1] : Variant::str(String(u" ")));
    String out;
    StopWatch watch;
    for (size_t i = 0; i < box.items.size(); ++i) {
        watch.step();
        const Variant v = primitive(box.items[i]);
        if (v.isNull())
            raise(err::TypeMismatch);
        if (i)
            appendText(out, delim.view);
        appendText(out, Text(v).view);
    }
    return Variant::str(std::move(out));
}

// Filter(array, value[, include[, compare]])
Variant fnFilter(Interpreter &, A &a)
{
    const ArrBox &box = oneDimensional(a[0]);
    const Text what(a[1]);
    const bool include = given(a, 2) ? toBoolean(a[2]) : true;
    const bool text = compareMode(a, 3) == 1;
    std::vector<Variant> items;
    StopWatch watch;
    for (const Variant &v : box.items) {
        watch.step();
        const Variant item = primitive(v);
        if ((find(Text(item).view, what.view, 0, text) != String::npos) == include) {
            needMemory(sizeof(Variant) * (items.size() + 1));
            items.push_back(item.isString() ? item : strOf(Text(item).view));
        }
    }
    return makeArray(std::move(items));
}

Variant fnSpace(Interpreter &, A &a)
{
    const int32_t n = lng(a[0]);
    if (n < 0)
        raise(err::InvalidCall);
    needMemory(size_t(n) * sizeof(char16_t));
    return Variant::str(String(size_t(n), u' '));
}

Variant chrOf(int32_t code)
{
    if (code < 0 || code > 255)
        raise(err::InvalidCall);
    const char byte = char(uint8_t(code));
    return Variant::str(base::fromCp1252(std::string_view(&byte, 1)).toStdU16String());
}

Variant fnString(Interpreter &, A &a)
{
    const int32_t n = lng(a[0]);
    if (n < 0)
        raise(err::InvalidCall);
    if (a[1].isNull())
        return Variant::null();
    char16_t c;
    if (a[1].isString()) {
        if (a[1].asString().empty())
            raise(err::InvalidCall);
        c = a[1].asString()[0];
    } else {
        c = chrOf(lng(a[1]) & 0xFF).asString()[0];
    }
    needMemory(size_t(n) * sizeof(char16_t));
    return Variant::str(String(size_t(n), c));
}

Variant fnStrReverse(Interpreter &, A &a)
{
    if (a[0].isNull())
        raise(err::InvalidNull);
    const Text s(a[0]);
    needMemory(s.size() * sizeof(char16_t));
    return Variant::str(String(s.view.rbegin(), s.view.rend()));
}

Variant fnStrComp(Interpreter &, A &a)
{
    const bool text = compareMode(a, 2) == 1;
    if (a[0].isNull() || a[1].isNull())
        return Variant::null();
    return Variant::integer(int16_t(compareStrings(Text(a[0]).view, Text(a[1]).view, text)));
}

Variant fnAsc(Interpreter &, A &a)
{
    const Text s(a[0]);
    if (s.empty())
        raise(err::InvalidCall);
    const std::string b = base::toCp1252(QString(QChar(s[0])));
    return Variant::integer(int16_t(b.empty() ? uint8_t('?') : uint8_t(b[0])));
}

Variant fnAscW(Interpreter &, A &a)
{
    const Text s(a[0]);
    if (s.empty())
        raise(err::InvalidCall);
    return Variant::integer(int16_t(s[0]));
}

Variant fnChr(Interpreter &, A &a) { return chrOf(lng(a[0])); }

Variant fnChrW(Interpreter &, A &a)
{
    const int32_t code = lng(a[0]);
    if (code < -32768 || code > 65535)
        raise(err::InvalidCall);
    return Variant::str(String(1, char16_t(uint16_t(code))));
}

// Hex / Oct: a negative Integer shows its 16 bits, a negative Long its 32.
Variant radixText(const Variant &v0, int radix)
{
    const Variant v = primitive(v0);
    if (v.isNull())
        return Variant::null();
    uint32_t bits;
    if (v.type() == VT::Integer || v.type() == VT::Byte || v.type() == VT::Boolean || v.isEmpty())
        bits = uint16_t(toInteger(v));
    else
        bits = uint32_t(toLong(v));
    String out;
    do {
        const int d = int(bits % uint32_t(radix));
        out.insert(out.begin(), char16_t(d < 10 ? u'0' + d : u'A' + d - 10));
        bits /= uint32_t(radix);
    } while (bits);
    return Variant::str(std::move(out));
}

Variant fnHex(Interpreter &, A &a) { return radixText(a[0], 16); }
Variant fnOct(Interpreter &, A &a) { return radixText(a[0], 8); }

// FormatNumber(expr[, digits[, leading zero[, parentheses[, grouping]]]]):
// two decimals by default, digits grouped by the system's blank.
// A Tristate argument: -1 (True), 0 (False) or -2 (the default, also when
// left out); any other value is an invalid argument.
int32_t tristate(const A &a, size_t i)
{
    if (!given(a, i))
        return -2;
    const int32_t t = lng(a[i]);
    if (t < -2 || t > 0)
        raise(err::InvalidCall);
    return t;
}

// The number of FormatNumber, FormatCurrency and FormatPercent: Null is a
// Type mismatch there.
double formatted(const Variant &v)
{
    const Variant p = primitive(v);
    if (p.isNull())
        raise(err::TypeMismatch);
    return toDouble(p);
}

Variant fnFormatNumber(Interpreter &, A &a)
{
    const double v = formatted(a[0]);
    int32_t digits = given(a, 1) ? lng(a[1]) : -1;
    if (digits == -1)
        digits = 2;
    if (digits < 0 || digits > 18)
        raise(err::InvalidCall);
    const bool leading = tristate(a, 2) != 0;
    const bool parens = tristate(a, 3) == -1;
    const bool group = tristate(a, 4) != 0;
    // Digits however large the number: never the exponent form.
    std::string s = base::floatToFixedDigits(std::fabs(v), 15, digits, group ? ' ' : 0);
    if (!leading && s.size() > 1 && s[0] == '0' && s[1] == '.')
        s.erase(0, 1);
    const bool negative = v < 0 && s.find_first_not_of("0. ") != std::string::npos;
    if (negative)
        s = parens ? "(" + s + ")" : "-" + s;
    return Variant::str(fromAscii(s.c_str()));
}

// ---- Conversions ----

Variant fnCBool(Interpreter &, A &a) { return Variant::boolean(toBoolean(primitive(a[0]))); }
// CByte(True) is 255: the Boolean's 16 bits, of which a Byte keeps 8.
Variant fnCByte(Interpreter &, A &a)
{
    const Variant v = primitive(a[0]);
    if (v.type() == VT::Boolean)
        return Variant::byte(v.asBoolean() ? 255 : 0);
    return Variant::byte(toByte(v));
}
Variant fnCCur(Interpreter &, A &a) { return Variant::currency(toCurrency(primitive(a[0]))); }
Variant fnCDate(Interpreter &, A &a) { return Variant::date(toDate(primitive(a[0]))); }
Variant fnCDbl(Interpreter &, A &a) { return Variant::dbl(toDouble(primitive(a[0]))); }
Variant fnCInt(Interpreter &, A &a) { return Variant::integer(toInteger(primitive(a[0]))); }
Variant fnCLng(Interpreter &, A &a) { return Variant::lng(toLong(primitive(a[0]))); }
Variant fnCSng(Interpreter &, A &a) { return Variant::single(toSingle(primitive(a[0]))); }
Variant fnCStr(Interpreter &, A &a) { return Variant::str(str(a[0])); }

// Int and Fix keep the subtype of a number; a string gives a Double.
Variant integerPart(const Variant &v0, bool floor)
{
    const Variant v = primitive(v0);
    switch (v.type()) {
    case VT::Null:
    case VT::Integer:
    case VT::Long:
    case VT::Byte:
        return v;
    case VT::Empty:
        return Variant::integer(0);
    case VT::Boolean:
        return Variant::integer(v.asBoolean() ? -1 : 0);
    case VT::Single:
        return Variant::single(floor ? std::floor(v.asSingle()) : std::trunc(v.asSingle()));
    case VT::Currency: {
        const int64_t c = v.asCurrency();
        int64_t w = c / 10000;
        if (floor && c < 0 && c % 10000)
            --w;
        return Variant::currency(w * 10000);
    }
    case VT::Date:
        return Variant::date(floor ? std::floor(v.asDouble()) : std::trunc(v.asDouble()));
    default: {
        const double d = toDouble(v);
        return Variant::dbl(floor ? std::floor(d) : std::trunc(d));
    }
    }
}

Variant fnInt(Interpreter &, A &a) { return integerPart(a[0], true); }
Variant fnFix(Interpreter &, A &a) { return integerPart(a[0], false); }

// Round(x[, places]): halves to even, as the language does.
Variant fnRound(Interpreter &, A &a)
{
    const Variant v = primitive(a[0]);
    if (v.isNull())
        return v;
    const int32_t places = given(a, 1) ? lng(a[1]) : 0;
    if (places < 0)
        raise(err::InvalidCall);
    if (v.isIntegral() || v.type() == VT::Boolean)
        return v;
    const double x = toDouble(v);
    const double scale = std::pow(10.0, std::min(places, 22));
    const double r = std::nearbyint(x * scale) / scale;
    return v.type() == VT::Single ? Variant::single(float(r)) : Variant::dbl(r);
}

Variant fnAbs(Interpreter &, A &a)
{
    const Variant v = primitive(a[0]);
    switch (v.type()) {
    case VT::Null:
    case VT::Byte:
        return v;
    case VT::Empty:
        return Variant::integer(0);
    case VT::Integer:
    case VT::Long:
        return toDouble(v) < 0 ? negate(v) : v;
    case VT::Boolean:
        return Variant::integer(v.asBoolean() ? 1 : 0);
    case VT::Single:
        return Variant::single(std::fabs(v.asSingle()));
    case VT::Currency:
        return v.asCurrency() < 0 ? negate(v) : v;
    default:
        return Variant::dbl(std::fabs(toDouble(v)));
    }
}

Variant fnSgn(Interpreter &, A &a)
{
    const double d = toDouble(primitive(a[0]));
    return Variant::integer(int16_t(d > 0 ? 1 : (d < 0 ? -1 : 0)));
}

Variant fnIsArray(Interpreter &, A &a) { return Variant::boolean(a[0].isArray()); }
Variant fnIsEmpty(Interpreter &, A &a) { return Variant::boolean(a[0].isEmpty()); }
Variant fnIsNull(Interpreter &, A &a) { return Variant::boolean(a[0].isNull()); }
Variant fnIsObject(Interpreter &, A &a) { return Variant::boolean(a[0].isObject()); }

// IsNumeric: an object counts by its default value.
Variant fnIsNumeric(Interpreter &, A &a)
{
    Variant v = a[0];
    if (v.isObject()) {
        Dispatch *d = v.asObject();
        if (!d || !d->defaultValue(v))
            return Variant::boolean(false);
    }
    if (v.type() == VT::Date || v.isNull() || v.isArray() || v.isObject())
        return Variant::boolean(false);
    if (v.isString()) {
        double d;
        return Variant::boolean(parseNumber(v.asString(), d));
    }
    return Variant::boolean(v.isNumeric() || v.isEmpty());
}

Variant fnIsDate(Interpreter &, A &a)
{
    const Variant &v = a[0];
    if (v.type() == VT::Date)
        return Variant::boolean(true);
    double d;
    return Variant::boolean(v.isString() && parseDate(v.asString(), d));
}

Variant fnTypeName(Interpreter &, A &a)
{
    const Variant &v = a[0];
    if (v.isObject() && v.asObject())
        return Variant::str(v.asObject()->typeName());
    return Variant::str(typeName(v));
}

Variant fnVarType(Interpreter &, A &a)
{
    return Variant::integer(int16_t(a[0].isObject() ? 9 : int(a[0].type())));
}

// ---- Math ----

Variant mathResult(double r)
{
    if (!std::isfinite(r))
        raise(err::Overflow);
    return Variant::dbl(r);
}

Variant fnSqr(Interpreter &, A &a)
{
    const double x = toDouble(primitive(a[0]));
    if (x < 0)
        raise(err::InvalidCall);
    return mathResult(std::sqrt(x));
}

Variant fnExp(Interpreter &, A &a) { return mathResult(std::exp(toDouble(primitive(a[0])))); }

Variant fnLog(Interpreter &, A &a)
{
    const double x = toDouble(primitive(a[0]));
    if (x <= 0)
        raise(err::InvalidCall);
    return mathResult(std::log(x));
}

Variant fnSin(Interpreter &, A &a) { return mathResult(std::sin(toDouble(primitive(a[0])))); }
Variant fnCos(Interpreter &, A &a) { return mathResult(std::cos(toDouble(primitive(a[0])))); }
Variant fnTan(Interpreter &, A &a) { return mathResult(std::tan(toDouble(primitive(a[0])))); }
Variant fnAtn(Interpreter &, A &a) { return mathResult(std::atan(toDouble(primitive(a[0])))); }

// Rnd: the language's 24-bit generator x = (x * 1140671485 + 12820163) mod
// 2^24. A negative argument seeds it from the argument's Single bits, 0
// repeats the last number.
Variant fnRnd(Interpreter &in, A &a)
{
    const float n = given(a, 0) ? toSingle(primitive(a[0])) : 1.0f;
    if (n == 0)
        return Variant::single(in.lastRnd);
    if (n < 0) {
        uint32_t bits;
        std::memcpy(&bits, &n, 4);
        in.rndSeed = (bits + (bits >> 24)) & 0xFFFFFF;
    }
    in.rndSeed = (in.rndSeed * 1140671485u + 12820163u) & 0xFFFFFF;
    in.lastRnd = float(in.rndSeed) / 16777216.0f;
    return Variant::single(in.lastRnd);
}

// Randomize [n]: mixes the high bits of n (or of Timer) into the seed.
Variant fnRandomize(Interpreter &in, A &a)
{
    const double d = given(a, 0) ? toDouble(primitive(a[0])) : secondsOfDay(in.host().now());
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const uint32_t hi = uint32_t(bits >> 32);
    const uint32_t mix = ((hi & 0xFFFF) ^ (hi >> 16)) << 8;
    in.rndSeed = (in.rndSeed & 0xFF) | (mix & 0xFFFF00);
    return {};
}

// ---- Arrays ----

Variant fnArray(Interpreter &, A &a)
{
    for (const Variant &v : a)
        if (v.isMissing())
            raise(err::InvalidCall);
    return makeArray(a);
}

Variant bound(A &a, bool upperBound)
{
    if (!a[0].isArray())
        raise(err::TypeMismatch);
    const ArrBox &box = *a[0].asArray();
    const int32_t dim = given(a, 1) ? lng(a[1]) : 1;
    if (box.upper.empty() || dim < 1 || size_t(dim) > box.upper.size())
        raise(err::Subscript);
    return Variant::lng(upperBound ? box.upper[size_t(dim) - 1] : 0);
}

Variant fnUBound(Interpreter &, A &a) { return bound(a, true); }
Variant fnLBound(Interpreter &, A &a) { return bound(a, false); }

// ---- Interaction and others ----

Variant fnMsgBox(Interpreter &in, A &a)
{
    const String prompt = a[0].isNull() ? String(u"Null") : str(a[0]);
    const int32_t buttons = given(a, 1) ? lng(a[1]) : 0;
    const String title = given(a, 2) ? str(a[2]) : String();
    return Variant::integer(int16_t(in.host().msgBox(prompt, buttons, title)));
}

Variant fnInputBox(Interpreter &in, A &a)
{
    const String prompt = str(a[0]);
    const String title = given(a, 1) ? str(a[1]) : String();
    // The default value passed on where it is (it may be long).
    const Variant none = Variant::str(String());
    const Variant value = given(a, 2) ? primitive(a[2]) : none;
    const String converted = value.isString() ? String() : str(value);
    String out;
    if (!in.host().inputBox(prompt, title, value.isString() ? value.asString() : converted, out))
        return Variant::str(String());
    return Variant::str(std::move(out));
}

Variant fnRGB(Interpreter &, A &a)
{
    int32_t c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = lng(a[size_t(i)]);
        if (c[i] < 0)
            raise(err::InvalidCall);
        c[i] = std::min(c[i], 255);
    }
    return Variant::lng(c[0] | (c[1] << 8) | (c[2] << 16));
}

// The runtime objects; the script host offers no other outside objects.
Variant fnCreateObject(Interpreter &in, A &a) { return createObject(str(a[0]), in.valueHolders); }

Variant fnEval(Interpreter &in, A &a) { return in.evaluate(str(a[0])); }

Variant fnExecute(Interpreter &in, A &a)
{
    in.execute(str(a[0]), false);
    return {};
}

Variant fnExecuteGlobal(Interpreter &in, A &a)
{
    in.execute(str(a[0]), true);
    return {};
}

Variant fnGetRef(Interpreter &in, A &a) { return in.procedureReference(str(a[0])); }

// Escape: letters, digits and @*_+-./ stay; other characters up to 255 as
// %XX, the rest as %uXXXX.
Variant fnEscape(Interpreter &, A &a)
{
    if (a[0].isNull())
        return Variant::null();
    const Text s(a[0]);
    static const char16_t hex[] = u"0123456789ABCDEF";
    String out;
    StopWatch watch;
    for (const char16_t c : s.view) {
        watch.step();
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || std::u16string_view(u"@*_+-./").find(c) !=
                                                           std::u16string_view::npos;
        if (out.size() + 6 > out.capacity())
            needMemory(std::max(out.size() + 6, 2 * out.capacity()) * sizeof(char16_t));
        if (plain) {
            out += c;
        } else if (c < 256) {
            out += {u'%', hex[c >> 4], hex[c & 15]};
        } else {
            out += {u'%', u'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
        }
    }
    return Variant::str(std::move(out));
}

// Unescape: %XX and %uXXXX back to their characters; a % that starts
// neither stays as it is.
Variant fnUnescape(Interpreter &, A &a)
{
    if (a[0].isNull())
        return Variant::null();
    const Text s(a[0]);
    auto digit = [](char16_t c) {
        return c >= u'0' && c <= u'9'   ? int(c - u'0')
               : c >= u'a' && c <= u'f' ? int(c - u'a' + 10)
               : c >= u'A' && c <= u'F' ? int(c - u'A' + 10)
                                        : -1;
    };
    auto hexAt = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t k = at; k < at + n; ++k) {
            if (k >= s.size() || digit(s[k]) < 0)
                return -1;
            v = v * 16 + digit(s[k]);
        }
        return v;
    };
    needMemory(s.size() * sizeof(char16_t));
    String out;
    out.reserve(s.size());
    StopWatch watch;
    for (size_t i = 0; i < s.size(); ++i) {
        watch.step();
        if (s[i] == u'%') {
            if (i + 1 < s.size() && s[i + 1] == u'u') {
                if (const int v = hexAt(i + 2, 4); v >= 0) {
                    out += char16_t(v);
                    i += 5;
                    continue;
                }
            } else if (const int v = hexAt(i + 1, 2); v >= 0) {
                out += char16_t(v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return Variant::str(std::move(out));
}

// The locales SetLocale knows, by id and by name.
struct LocaleName {
    int32_t id;
    const char16_t *name;
};
constexpr LocaleName kLocales[] = {
    {1029, u"cs-cz"}, {1030, u"da-dk"}, {1031, u"de-de"}, {1032, u"el-gr"}, {1033, u"en-us"},
    {1034, u"es-es"}, {1035, u"fi-fi"}, {1036, u"fr-fr"}, {1038, u"hu-hu"}, {1040, u"it-it"},
    {1041, u"ja-jp"}, {1042, u"ko-kr"}, {1043, u"nl-nl"}, {1044, u"nb-no"}, {1045, u"pl-pl"},
    {1046, u"pt-br"}, {1049, u"ru-ru"}, {1053, u"sv-se"}, {1055, u"tr-tr"}, {1058, u"uk-ua"},
    {2052, u"zh-cn"}, {2055, u"de-ch"}, {2057, u"en-gb"}, {2070, u"pt-pt"}, {3079, u"de-at"},
    {3081, u"en-au"}, {3082, u"es-es"}, {4105, u"en-ca"}, {1028, u"zh-tw"}, {2060, u"fr-be"},
    {3084, u"fr-ca"}, {4108, u"fr-ch"}, {2067, u"nl-be"}, {1048, u"ro-ro"}, {1051, u"sk-sk"},
    {1060, u"sl-si"}, {1061, u"et-ee"}, {1062, u"lv-lv"}, {1063, u"lt-lt"}, {1050, u"hr-hr"},
};

Variant fnGetLocale(Interpreter &in, A &) { return Variant::lng(in.locale); }

// SetLocale(id or name): the locale before; 0 or "" is the system's. An
// unknown locale is an invalid argument.
Variant fnSetLocale(Interpreter &in, A &a)
{
    const Variant v = primitive(a[0]);
    int32_t id = -1;
    if (v.isString()) {
        const String name = lower(v.asString());
        if (name.empty())
            id = 0;
        for (const LocaleName &l : kLocales)
            if (name == l.name)
                id = l.id;
    } else {
        const int32_t n = toLong(v);
        if (n == 0)
            id = 0;
        for (const LocaleName &l : kLocales)
            if (n == l.id)
                id = l.id;
    }
    if (id < 0)
        raise(err::InvalidCall);
    const int32_t before = in.locale;
    in.locale = id == 0 ? 1033 : id;
    return Variant::lng(before);
}

Variant fnGetObject(Interpreter &, A &a)
{
    raise(err::CannotCreate, a.empty() ? String() : str(a[0]));
}

Variant fnScriptEngine(Interpreter &, A &) { return Variant::str(u"VBScript"); }
Variant fnScriptEngineMajorVersion(Interpreter &, A &) { return Variant::lng(5); }
Variant fnScriptEngineMinorVersion(Interpreter &, A &) { return Variant::lng(8); }
Variant fnScriptEngineBuildVersion(Interpreter &, A &) { return Variant::lng(16384); }

// FormatPercent: the number times 100 in FormatNumber's form, with "%".
Variant fnFormatPercent(Interpreter &in, A &a)
{
    A b = a;
    b[0] = Variant::dbl(formatted(a[0]) * 100);
    String text = fnFormatNumber(in, b).asString();
    // A negative number in parentheses keeps its sign inside them: "(5%)".
    if (!text.empty() && text.back() == u')') {
        text.pop_back();
        text += u"%)";
    } else {
        text += u'%';
    }
    return Variant::str(std::move(text));
}

// FormatCurrency: FormatNumber's form (the system keeps no currency sign).
Variant fnFormatCurrency(Interpreter &in, A &a) { return fnFormatNumber(in, a); }

constexpr Builtin kBuiltins[] = {
    {u"Abs", 1, 1, fnAbs},
    {u"Array", 0, 1 << 20, fnArray},
    {u"Asc", 1, 1, fnAsc},
    {u"AscW", 1, 1, fnAscW},
    {u"Atn", 1, 1, fnAtn},
    {u"CBool", 1, 1, fnCBool},
    {u"CByte", 1, 1, fnCByte, Builtin::Use::ValueOnly},
    {u"CCur", 1, 1, fnCCur, Builtin::Use::ValueOnly},
    {u"CDate", 1, 1, fnCDate, Builtin::Use::ValueOnly},
    {u"CDbl", 1, 1, fnCDbl, Builtin::Use::ValueOnly},
    {u"Chr", 1, 1, fnChr},
    {u"ChrW", 1, 1, fnChrW},
    {u"CInt", 1, 1, fnCInt, Builtin::Use::ValueOnly},
    {u"CLng", 1, 1, fnCLng, Builtin::Use::ValueOnly},
    {u"Cos", 1, 1, fnCos},
    {u"CreateObject", 1, 2, fnCreateObject},
    {u"CSng", 1, 1, fnCSng, Builtin::Use::ValueOnly},
    {u"CStr", 1, 1, fnCStr},
    {u"Date", 0, 0, fnDate},
    {u"DateAdd", 3, 3, fnDateAdd},
    {u"DateDiff", 3, 5, fnDateDiff},
    {u"DatePart", 2, 4, fnDatePart},
    {u"DateSerial", 3, 3, fnDateSerial},
    {u"DateValue", 1, 1, fnDateValue},
    {u"Day", 1, 1, fnDay},
    {u"Escape", 1, 1, fnEscape},
    {u"Eval", 1, 1, fnEval},
    {u"Execute", 1, 1, fnExecute},
    {u"ExecuteGlobal", 1, 1, fnExecuteGlobal},
    {u"Exp", 1, 1, fnExp},
    {u"Filter", 2, 4, fnFilter},
    {u"Fix", 1, 1, fnFix},
    {u"FormatDateTime", 1, 2, fnFormatDateTime},
    {u"FormatCurrency", 1, 5, fnFormatCurrency},
    {u"FormatNumber", 1, 5, fnFormatNumber},
    {u"FormatPercent", 1, 5, fnFormatPercent},
    {u"GetLocale", 0, 0, fnGetLocale},
    {u"GetObject", 0, 2, fnGetObject},
    {u"GetRef", 1, 1, fnGetRef},
    {u"Hex", 1, 1, fnHex},
    {u"Hour", 1, 1, fnHour},
    {u"InputBox", 1, 7, fnInputBox},
    {u"InStr", 2, 4, fnInStr},
    {u"InStrRev", 2, 4, fnInStrRev},
    {u"Int", 1, 1, fnInt},
    {u"IsArray", 1, 1, fnIsArray},
    {u"IsDate", 1, 1, fnIsDate},
    {u"IsEmpty", 1, 1, fnIsEmpty},
    {u"IsNull", 1, 1, fnIsNull},
    {u"IsNumeric", 1, 1, fnIsNumeric},
    {u"IsObject", 1, 1, fnIsObject},
    {u"Join", 1, 2, fnJoin},
    {u"LBound", 1, 2, fnLBound},
    {u"LCase", 1, 1, fnLCase},
    {u"Left", 2, 2, fnLeft},
    {u"Len", 1, 1, fnLen},
    {u"Log", 1, 1, fnLog},
    {u"LTrim", 1, 1, fnLTrim},
    {u"Mid", 2, 3, fnMid},
    {u"Minute", 1, 1, fnMinute},
    {u"Month", 1, 1, fnMonth},
    {u"MonthName", 1, 2, fnMonthName},
    {u"MsgBox", 1, 5, fnMsgBox},
    {u"Now", 0, 0, fnNow},
    {u"Oct", 1, 1, fnOct},
    {u"Randomize", 0, 1, fnRandomize, Builtin::Use::StatementOnly},
    {u"Replace", 3, 6, fnReplace},
    {u"RGB", 3, 3, fnRGB},
    {u"Right", 2, 2, fnRight},
    {u"Rnd", 0, 1, fnRnd},
    {u"Round", 1, 2, fnRound},
    {u"RTrim", 1, 1, fnRTrim},
    {u"ScriptEngine", 0, 0, fnScriptEngine},
    {u"ScriptEngineBuildVersion", 0, 0, fnScriptEngineBuildVersion},
    {u"ScriptEngineMajorVersion", 0, 0, fnScriptEngineMajorVersion},
    {u"ScriptEngineMinorVersion", 0, 0, fnScriptEngineMinorVersion},
    {u"Second", 1, 1, fnSecond},
    {u"SetLocale", 1, 1, fnSetLocale},
    {u"Sgn", 1, 1, fnSgn},
    {u"Sin", 1, 1, fnSin},
    {u"Space", 1, 1, fnSpace},
    {u"Split", 1, 4, fnSplit},
    {u"Sqr", 1, 1, fnSqr},
    {u"StrComp", 2, 3, fnStrComp},
    {u"String", 2, 2, fnString},
    {u"StrReverse", 1, 1, fnStrReverse},
    {u"Tan", 1, 1, fnTan},
    {u"Time", 0, 0, fnTime},
    {u"Timer", 0, 0, fnTimer},
    {u"TimeSerial", 3, 3, fnTimeSerial},
    {u"TimeValue", 1, 1, fnTimeValue},
    {u"Trim", 1, 1, fnTrim},
    {u"TypeName", 1, 1, fnTypeName},
    {u"UBound", 1, 2, fnUBound},
    {u"UCase", 1, 1, fnUCase},
    {u"Unescape", 1, 1, fnUnescape},
    {u"VarType", 1, 1, fnVarType},
    {u"Weekday", 1, 2, fnWeekday},
    {u"WeekdayName", 1, 3, fnWeekdayName},
    {u"Year", 1, 1, fnYear},
};

// The language's constants are Integers, except those of colours, the ones
// too large for an Integer and vbMsgBoxHelpButton, which are Longs.
struct Constant {
    const char16_t *name;
    int32_t value;
    bool isLong = false;
};

constexpr Constant kNumberConstants[] = {
    {u"vbOKOnly", 0},
    {u"vbOKCancel", 1},
    {u"vbAbortRetryIgnore", 2},
    {u"vbYesNoCancel", 3},
    {u"vbYesNo", 4},
    {u"vbRetryCancel", 5},
    {u"vbCritical", 16},
    {u"vbQuestion", 32},
    {u"vbExclamation", 48},
    {u"vbInformation", 64},
    {u"vbDefaultButton1", 0},
    {u"vbDefaultButton2", 256},
    {u"vbDefaultButton3", 512},
    {u"vbDefaultButton4", 768},
    {u"vbApplicationModal", 0},
    {u"vbSystemModal", 4096},
    {u"vbMsgBoxHelpButton", 16384, true},
    {u"vbMsgBoxSetForeground", 65536},
    {u"vbMsgBoxRight", 524288},
    {u"vbMsgBoxRtlReading", 1048576},
    {u"vbOK", 1},
    {u"vbCancel", 2},
    {u"vbAbort", 3},
    {u"vbRetry", 4},
    {u"vbIgnore", 5},
    {u"vbYes", 6},
    {u"vbNo", 7},
    {u"vbBinaryCompare", 0},
    {u"vbTextCompare", 1},
    {u"vbDatabaseCompare", 2},
    {u"vbUseSystemDayOfWeek", 0},
    {u"vbSunday", 1},
    {u"vbMonday", 2},
    {u"vbTuesday", 3},
    {u"vbWednesday", 4},
    {u"vbThursday", 5},
    {u"vbFriday", 6},
    {u"vbSaturday", 7},
    {u"vbUseSystem", 0},
    {u"vbFirstJan1", 1},
    {u"vbFirstFourDays", 2},
    {u"vbFirstFullWeek", 3},
    {u"vbGeneralDate", 0},
    {u"vbLongDate", 1},
    {u"vbShortDate", 2},
    {u"vbLongTime", 3},
    {u"vbShortTime", 4},
    {u"vbEmpty", 0},
    {u"vbNull", 1},
    {u"vbInteger", 2},
    {u"vbLong", 3},
    {u"vbSingle", 4},
    {u"vbDouble", 5},
    {u"vbCurrency", 6},
    {u"vbDate", 7},
    {u"vbString", 8},
    {u"vbObject", 9},
    {u"vbError", 10},
    {u"vbBoolean", 11},
    {u"vbVariant", 12},
    {u"vbDataObject", 13},
    {u"vbDecimal", 14},
    {u"vbByte", 17},
    {u"vbArray", 8192},
    {u"vbTrue", -1},
    {u"vbFalse", 0},
    {u"vbUseDefault", -2},
    {u"vbObjectError", int32_t(0x80040000u)},
    {u"vbBlack", 0x000000, true},
    {u"vbRed", 0x0000FF, true},
    {u"vbGreen", 0x00FF00, true},
    {u"vbYellow", 0x00FFFF, true},
    {u"vbBlue", 0xFF0000, true},
    {u"vbMagenta", 0xFF00FF, true},
    {u"vbCyan", 0xFFFF00, true},
    {u"vbWhite", 0xFFFFFF, true},
};

struct TextConstant {
    const char16_t *name;
    const char16_t *value;
};

constexpr TextConstant kTextConstants[] = {
    {u"vbCr", u"\r"},        {u"vbLf", u"\n"},          {u"vbCrLf", u"\r\n"},
    {u"vbNewLine", u"\r\n"}, {u"vbTab", u"\t"},         {u"vbNullString", u""},
    {u"vbFormFeed", u"\f"},  {u"vbVerticalTab", u"\v"}, {u"vbBack", u"\b"},
};

constexpr const char16_t *kNullChar = u"vbNullChar"; // a text of one zero character

// Names are looked up ignoring case, one entry each: two entries of one name
// (in one table or across them) would leave one of them unreachable.
constexpr bool sameName(const char16_t *a, const char16_t *b)
{
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    return *a == *b;
}

constexpr bool namesUnique()
{
    constexpr size_t count =
        std::size(kBuiltins) + std::size(kNumberConstants) + std::size(kTextConstants) + 1;
    std::array<const char16_t *, count> names{};
    size_t n = 0;
    for (const Builtin &b : kBuiltins)
        names[n++] = b.name;
    for (const Constant &c : kNumberConstants)
        names[n++] = c.name;
    for (const TextConstant &c : kTextConstants)
        names[n++] = c.name;
    names[n++] = kNullChar;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (sameName(names[i], names[j]))
                return false;
    return true;
}

static_assert(namesUnique(), "built-in functions and constants need names unique ignoring case");

} // namespace

const Builtin *findBuiltin(const String &l)
{
    static const std::unordered_map<String, const Builtin *> table = [] {
        std::unordered_map<String, const Builtin *> t;
        for (const Builtin &b : kBuiltins)
            t.emplace(lower(b.name), &b);
        return t;
    }();
    auto it = table.find(l);
    return it == table.end() ? nullptr : it->second;
}

// The table holds plain values: the Variants made from them belong to the
// script that asked (their counts of references are not shared).
bool findConstant(const String &l, Variant &out)
{
    struct Entry {
        const Constant *number = nullptr;
        const TextConstant *text = nullptr;
    };
    static const std::unordered_map<String, Entry> table = [] {
        std::unordered_map<String, Entry> t;
        for (const Constant &c : kNumberConstants)
            t.emplace(lower(c.name), Entry{&c, nullptr});
        for (const TextConstant &c : kTextConstants)
            t.emplace(lower(c.name), Entry{nullptr, &c});
        t.emplace(lower(kNullChar), Entry{});
        return t;
    }();
    auto it = table.find(l);
    if (it == table.end())
        return false;
    if (const Constant *c = it->second.number)
        out = !c->isLong && c->value >= INT16_MIN && c->value <= INT16_MAX
                  ? Variant::integer(int16_t(c->value))
                  : Variant::lng(c->value);
    else if (it->second.text)
        out = Variant::str(it->second.text->value);
    else
        out = Variant::str(String(1, u'\0'));
    return true;
}

} // namespace vb
