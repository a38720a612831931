#include "script/vbscript/variant.h"

#include <QtCore/QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "base/datetime.h"
#include "script/vbscript/errors.h"
#include "script/vbscript/memory.h"

namespace vb {

// ---- Storage ----

void Variant::retain() noexcept
{
    switch (t) {
    case VT::String:
        ++u.s->refs;
        break;
    case VT::Array:
        ++u.a->refs;
        break;
    case VT::Object:
        if (u.o)
            ++u.o->refs;
        break;
    default:
        break;
    }
}

namespace {

// Arrays hold values and objects may: freeing one can free a chain of
// others (an array in an array in an array ..., a list of objects). The
// values freed while one is being freed wait in a list instead of nesting,
// so that a chain of any length is freed in a loop.
struct Disposal {
    bool active = false;
    std::vector<ArrBox *> arrays;
    std::vector<Dispatch *> objects;
};
thread_local Disposal disposal;

template <typename T>
[[gnu::noinline]] void dispose(T *box) noexcept
{
    Disposal &d = disposal;
    if (d.active) {
        if constexpr (std::is_same_v<T, ArrBox>)
            d.arrays.push_back(box);
        else
            d.objects.push_back(box);
        return;
    }
    d.active = true;
    if constexpr (std::is_same_v<T, ArrBox>)
        delete box;
    else
        box->lastRelease();
    while (!d.arrays.empty() || !d.objects.empty()) {
        if (!d.arrays.empty()) {
            ArrBox *a = d.arrays.back();
            d.arrays.pop_back();
            delete a;
        } else {
            Dispatch *o = d.objects.back();
            d.objects.pop_back();
            o->lastRelease();
        }
    }
    d.active = false;
}

// Out of line: release() stays small on its path without a free.
[[gnu::noinline]] void freeString(StrBox *s) noexcept { delete s; }

} // namespace

void Variant::release() noexcept
{
    switch (t) {
    case VT::String:
        if (--u.s->refs == 0)
            freeString(u.s);
        break;
    case VT::Array:
        if (--u.a->refs == 0)
            dispose(u.a);
        break;
    case VT::Object:
        if (u.o && --u.o->refs == 0)
            dispose(u.o);
        break;
    default:
        break;
    }
    t = VT::Empty;
}

namespace {

// What a text takes on the heap: its box and, beyond the few characters the
// box holds itself, its buffer (as much as it holds, with its terminator),
// each with the allocator's own words.
int64_t stringBytes(const String &s)
{
    constexpr int64_t kAllocation = 16;
    constexpr size_t kInBox = 7;
    int64_t bytes = int64_t(sizeof(StrBox)) + kAllocation;
    if (s.capacity() > kInBox)
        bytes += int64_t(s.capacity() + 1) * int64_t(sizeof(char16_t)) + kAllocation;
    return bytes;
}

} // namespace

StrBox::~StrBox() { chargeMemory(-charged); }

StrBox *Variant::newString(String s)
{
    const int64_t bytes = stringBytes(s);
    chargeMemory(bytes);
    return new StrBox{1, std::move(s), bytes};
}

String &Variant::mutableString()
{
    if (u.s->refs > 1) {
        needMemory(u.s->s.size() * sizeof(char16_t)); // before the copy is made
        StrBox *copy = newString(u.s->s);
        --u.s->refs;
        u.s = copy;
    }
    return u.s->s;
}

// The text grows by doubling while the budget has room for it (so that a
// loop of appends stays linear), and by what is appended near the budget.
// What the text holds (its capacity) counts. A new buffer is made with the
// text and the tail at once (also where the text is shared), beside the old
// one, which is still there while the text moves.
void Variant::appendString(const String &tail)
{
    constexpr int64_t unit = sizeof(char16_t);
    MemoryBudget &budget = memoryBudget();
    StrBox *box = u.s;
    const size_t needed = box->s.size() + tail.size();
    if (box->refs > 1 || needed > box->s.capacity()) {
        const int64_t left = std::max<int64_t>(budget.limit - budget.used, 0);
        if (int64_t(needed) * unit + int64_t(sizeof(StrBox)) > left)
            raise(err::OutOfMemory);
        const size_t roomy = std::min<size_t>(std::max<size_t>(2 * box->s.size(), 16),
                                              size_t((left - int64_t(sizeof(StrBox))) / unit));
        String grown;
        grown.reserve(std::max(needed, roomy));
        grown += box->s;
        grown += tail;
        if (box->refs > 1) {
            --box->refs;
            box = u.s = new StrBox{1, std::move(grown), 0};
        } else {
            box->s.swap(grown);
        }
    } else {
        box->s += tail;
    }
    const int64_t held = stringBytes(box->s);
    if (held > box->charged) {
        budget.used += held - box->charged;
        box->charged = held;
    }
}

ArrBox::~ArrBox() { chargeMemory(-charged); }

void ArrBox::account()
{
    const int64_t bytes =
        int64_t(sizeof(ArrBox) + items.size() * sizeof(Variant) + upper.size() * sizeof(int32_t));
    chargeMemory(bytes - charged);
    charged = bytes;
}

ArrBox &Variant::mutableArray()
{
    if (u.a->refs > 1) {
        needMemory(u.a->items.size() * sizeof(Variant));
        auto copy = std::make_unique<ArrBox>();
        copy->fixed = u.a->fixed;
        copy->upper = u.a->upper;
        copy->items = u.a->items;
        copy->account();
        --u.a->refs;
        u.a = copy.release();
    }
    return *u.a;
}

bool Variant::isNumeric() const
{
    switch (t) {
    case VT::Integer:
    case VT::Long:
    case VT::Single:
    case VT::Double:
    case VT::Currency:
    case VT::Date:
    case VT::Boolean:
    case VT::Byte:
        return true;
    default:
        return false;
    }
}

// ---- Text helpers ----

std::string toUtf8(const String &s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString();
}

String fromUtf8(const std::string &s) { return QString::fromStdString(s).toStdU16String(); }

String fromAscii(const char *s)
{
    String r;
    for (; s && *s; ++s)
        r.push_back(char16_t(uint8_t(*s)));
    return r;
}

// One code unit at a time, as the language maps case: the length stays
// (UCase("ß") is "ß", not "SS").
String lower(std::u16string_view s)
{
    needMemory(s.size() * sizeof(char16_t));
    String out(s);
    for (char16_t &c : out)
        c = char16_t(QChar::toLower(char32_t(c)));
    return out;
}

String upper(std::u16string_view s)
{
    needMemory(s.size() * sizeof(char16_t));
    String out(s);
    for (char16_t &c : out)
        c = char16_t(QChar::toUpper(char32_t(c)));
    return out;
}

int compareStrings(std::u16string_view a, std::u16string_view b, bool text)
{
    if (text) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char16_t x = char16_t(QChar::toLower(char32_t(a[i])));
            const char16_t y = char16_t(QChar::toLower(char32_t(b[i])));
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

double checkedDouble(double v)
{
    if (!std::isfinite(v))
        raise(err::Overflow);
    return v;
}

} // namespace

// Up to `digits` significant digits in the general form of the language:
// plainly when the number is below 10^digits and, for one below 1, when its
// zeros after the point and its digits together are at most `digits`
// ("0.00001", "0.000000000000001"); else with an exponent ("1E+15",
// "1.5E-16", "3.33333333333333E-03").
String numberText(double v, int digits)
{
    if (v == 0 || !std::isfinite(v))
        return u"0";
    char sci[64];
    const auto e = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, digits - 1);
    const std::string_view text(sci, size_t(e.ptr - sci));
    const size_t mark = text.find('e');
    int exponent = 0;
    const char *digitsAt = text.data() + mark + 1 + (text[mark + 1] == '+' ? 1 : 0);
    std::from_chars(digitsAt, text.data() + text.size(), exponent);
    std::string mantissa(text.substr(0, mark));
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0')
            mantissa.pop_back();
        if (mantissa.back() == '.')
            mantissa.pop_back();
    }
    const size_t significant =
        size_t(std::count_if(mantissa.begin(), mantissa.end(), [](char c) { return c >= '0' && c <= '9'; }));
    std::string out;
    if (exponent >= digits || (exponent < 0 && size_t(-exponent - 1) + significant > size_t(digits))) {
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out = mantissa + exp;
    } else {
        char buf[64];
        const int decimals = std::max(0, int(significant) - 1 - exponent);
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        out.assign(buf, r.ptr);
    }
    return fromAscii(out.c_str());
}

String dateText(double v)
{
    const double day = base::datePart(v);
    const double time = std::fabs(v - day);
    const base::TimeParts t = base::decodeTime(v);
    const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0;
    std::string s;
    if (day == 0 && (time != 0 || v == 0))
        s = base::formatDateTime("hh:nn:ss", v);
    else if (midnight)
        s = base::formatDateTime("dd.mm.yyyy", v);
    else
        s = base::formatDateTime("dd.mm.yyyy hh:nn:ss", v);
    return fromAscii(s.c_str());
}

namespace {

// Hex and octal texts as the language reads them: up to four digits give an
// Integer (so &HFFFF is -1), more a Long.
bool parseRadix(const String &digits, int radix, double &out)
{
    if (digits.empty() || digits.size() > (radix == 16 ? 8u : 11u))
        return false;
    uint64_t v = 0;
    for (char16_t c : digits) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (radix == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (radix == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        if (d >= radix)
            return false;
        v = v * uint64_t(radix) + uint64_t(d);
    }
    if (v > 0xFFFFFFFFull)
        return false;
    if (v <= 0xFFFF && (radix == 16 ? digits.size() <= 4 : v <= 0xFFFF))
        out = double(int16_t(uint16_t(v)));
    else
        out = double(int32_t(uint32_t(v)));
    return true;
}

} // namespace

bool parseNumber(const String &text, double &out)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    if (b == e)
        return false;
    if (e - b > 2 && text[b] == u'&') {
        const char16_t k = text[b + 1];
        if (k == u'h' || k == u'H')
            return parseRadix(text.substr(b + 2, e - b - 2), 16, out);
        if (k == u'o' || k == u'O')
            return parseRadix(text.substr(b + 2, e - b - 2), 8, out);
        return false;
    }
    std::string ascii;
    size_t i = b;
    if (text[i] == u'+' || text[i] == u'-') {
        if (text[i] == u'-')
            ascii.push_back('-');
        ++i;
    }
    int digits = 0;
    while (i < e && text[i] >= u'0' && text[i] <= u'9') {
        ascii.push_back(char(text[i++]));
        ++digits;
    }
    if (i < e && text[i] == u'.') {
        ascii.push_back('.');
        ++i;
        while (i < e && text[i] >= u'0' && text[i] <= u'9') {
            ascii.push_back(char(text[i++]));
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < e && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        ascii.push_back('e');
        ++i;
        if (i < e && (text[i] == u'+' || text[i] == u'-'))
            ascii.push_back(char(text[i++]));
        int expDigits = 0;
        while (i < e && text[i] >= u'0' && text[i] <= u'9') {
            ascii.push_back(char(text[i++]));
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != e)
        return false;
    double v = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

namespace {

int fullYear(int y, int digits) { return digits <= 2 ? (y < 30 ? 2000 + y : 1900 + y) : y; }

// The English names of the months and days, as the language prints them.
const char *const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};
const char *const kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                             "thursday", "friday", "saturday"};

// 1..12 for a month's name or its first three letters ("sept" too), 0 else.
int monthOf(const std::string &w)
{
    for (int m = 0; m < 12; ++m) {
        const std::string name = kMonths[m];
        if (w == name || (w.size() == 3 && name.compare(0, 3, w) == 0) ||
            (m == 8 && w == "sept"))
            return m + 1;
    }
    return 0;
}

bool isDayName(const std::string &w)
{
    for (const char *d : kDays)
        if (w == d || (w.size() == 3 && std::string(d).compare(0, 3, w) == 0))
            return true;
    return false;
}

struct DateNumber {
    int value;
    int digits;
};

} // namespace

// One reader of date texts for literals, CDate, DateValue, TimeValue and
// IsDate: numbers with "/", "-", "." (d.m.yyyy, the system's form; m/d/yyyy
// and m-d-yyyy, the form of the language's literals, read as d/m/yyyy when
// the month would pass 12; yyyy-mm-dd), English month names long and short
// ("September 11, 1963", "2 Jan 2000", "31-Jan-10"), a weekday's name before
// the date, a date without its year ("12/30", "Dec 30": this year), and a
// time "h:mm[:ss]" or "h" with AM / PM.
bool parseDate(std::u16string_view text, double &out)
{
    if (text.size() > 80) // no date is that long
        return false;
    std::vector<DateNumber> numbers;
    int month = 0;
    size_t monthAt = 0; // how many numbers stand before the month's name
    char16_t sep = 0;   // the first of / - . between numbers
    bool anyTime = false;
    int hour = 0, minute = 0, second = 0;
    int half = 0; // 1 AM, 2 PM
    size_t i = 0;
    auto readNumber = [&](int &v, int &digits) {
        v = 0;
        digits = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            if (++digits > 4)
                return false;
            v = v * 10 + (text[i++] - u'0');
        }
        return digits > 0;
    };
    while (i < text.size()) {
        const char16_t c = text[i];
        if (isBlank(c) || c == u',') {
            ++i;
        } else if (c >= u'0' && c <= u'9') {
            int v, digits;
            if (!readNumber(v, digits))
                return false;
            if (i < text.size() && text[i] == u':') {
                if (anyTime)
                    return false;
                anyTime = true;
                hour = v;
                ++i;
                if (!readNumber(minute, digits) || digits > 2)
                    return false;
                if (i < text.size() && text[i] == u':') {
                    ++i;
                    if (!readNumber(second, digits) || digits > 2)
                        return false;
                }
            } else {
                numbers.push_back({v, digits});
            }
        } else if (c == u'/' || c == u'-' || c == u'.') {
            if (!sep)
                sep = c;
            ++i;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            std::string w;
            while (i < text.size() && ((text[i] >= u'a' && text[i] <= u'z') ||
                                       (text[i] >= u'A' && text[i] <= u'Z')))
                w.push_back(char(text[i++] | 0x20));
            if (w == "am" || w == "pm") {
                if (half)
                    return false;
                half = w[0] == 'a' ? 1 : 2;
                if (!anyTime) { // "4 PM": the number before is the hour
                    if (numbers.empty())
                        return false;
                    anyTime = true;
                    hour = numbers.back().value;
                    numbers.pop_back();
                }
            } else if (const int m = monthOf(w)) {
                if (month)
                    return false;
                month = m;
                monthAt = numbers.size();
            } else if (!(isDayName(w) && numbers.empty() && !month)) {
                return false;
            }
        } else {
            return false;
        }
    }
    if (half) {
        if (hour > 12)
            return false;
        hour = half == 2 ? (hour == 12 ? 12 : hour + 12) : (hour == 12 ? 0 : hour);
    }
    double time = 0, date = 0;
    if (anyTime && !base::tryEncodeTime(hour, minute, second, 0, time))
        return false;
    auto isYear = [](const DateNumber &n) { return n.digits > 2 || n.value > 31; };
    const int thisYear = yearToday();
    int y = 0, m = 0, d = 0;
    if (month) {
        m = month;
        if (numbers.size() == 2) {
            // "Dec 30, 1991", "2 Jan 2000", "31-Jan-10"; a year of four
            // digits may also stand first ("1991 Dec 30").
            const bool yearFirst = isYear(numbers[0]) && !isYear(numbers[1]);
            const DateNumber &dn = yearFirst ? numbers[1] : numbers[0];
            const DateNumber &yn = yearFirst ? numbers[0] : numbers[1];
            d = dn.value;
            y = fullYear(yn.value, yn.digits);
        } else if (numbers.size() == 1) {
            if (isYear(numbers[0])) { // "Jan 2000": its first day
                y = fullYear(numbers[0].value, numbers[0].digits);
                d = 1;
            } else {
                y = thisYear;
                d = numbers[0].value;
            }
        } else {
            return false;
        }
        (void)monthAt;
    } else if (numbers.size() == 3) {
        const DateNumber &a = numbers[0], &b = numbers[1], &c = numbers[2];
        if (a.digits > 2) {
            y = a.value;
            m = b.value;
            d = c.value;
        } else if (sep == u'.') {
            d = a.value;
            m = b.value;
            y = fullYear(c.value, c.digits);
        } else {
            m = a.value;
            d = b.value;
            y = fullYear(c.value, c.digits);
            if (m > 12 && d <= 12)
                std::swap(m, d);
        }
    } else if (numbers.size() == 2 && sep != u'.' && sep != 0) {
        const DateNumber &a = numbers[0], &b = numbers[1];
        if (isYear(b)) { // "12/1991": the month's first day
            m = a.value;
            d = 1;
            y = fullYear(b.value, b.digits);
        } else { // "12/30": this year
            m = a.value;
            d = b.value;
            y = thisYear;
            if (m > 12 && d <= 12)
                std::swap(m, d);
        }
    } else if (!numbers.empty() || !anyTime) {
        return false;
    }
    if (m && !base::tryEncodeDate(y, m, d, date))
        return false;
    out = date < 0 ? date - time : date + time;
    return true;
}

// ---- Conversions ----

Variant primitive(const Variant &v)
{
    if (v.type() != VT::Object)
        return v;
    Dispatch *d = v.asObject();
    if (!d)
        raise(err::ObjectNotSet);
    Variant out;
    if (!d->defaultValue(out))
        raise(err::NoSuchMember);
    return out;
}

double toDouble(const Variant &v)
{
    switch (v.type()) {
    case VT::Empty:
        return 0;
    case VT::Null:
        raise(err::InvalidNull);
    case VT::Integer:
        return v.asInteger();
    case VT::Long:
        return v.asLong();
    case VT::Single:
        return v.asSingle();
    case VT::Double:
    case VT::Date:
        return v.asDouble();
    case VT::Currency:
        return double(v.asCurrency()) / 10000.0;
    case VT::Boolean:
        return v.asBoolean() ? -1 : 0;
    case VT::Byte:
        return v.asByte();
    case VT::String: {
        double d;
        if (!parseNumber(v.asString(), d))
            raise(err::TypeMismatch);
        return d;
    }
    case VT::Object:
        return toDouble(primitive(v));
    default:
        raise(err::TypeMismatch);
    }
}

namespace {

// Nearest integer, halves to even (the language's rounding of CInt, CLng,
// the operands of \ and Mod).
double roundEven(double d) { return std::nearbyint(d); }

template <typename T>
T roundedInteger(const Variant &v)
{
    double d;
    switch (v.type()) {
    case VT::Integer:
        d = v.asInteger();
        break;
    case VT::Long:
        d = v.asLong();
        break;
    case VT::Byte:
        d = v.asByte();
        break;
    case VT::Boolean:
        d = v.asBoolean() ? -1 : 0;
        break;
    case VT::Empty:
        d = 0;
        break;
    case VT::String: {
        double n;
        if (!parseNumber(v.asString(), n)) // "True" is no number either
            raise(err::TypeMismatch);
        d = roundEven(n);
        break;
    }
    default:
        d = roundEven(toDouble(v));
        break;
    }
    if (!(d >= double(std::numeric_limits<T>::min()) && d <= double(std::numeric_limits<T>::max())))
        raise(err::Overflow);
    return T(d);
}

} // namespace

int32_t toLong(const Variant &v)
{
    if (v.type() == VT::Long)
        return v.asLong();
    return roundedInteger<int32_t>(v);
}

int16_t toInteger(const Variant &v)
{
    if (v.type() == VT::Integer)
        return v.asInteger();
    return roundedInteger<int16_t>(v);
}

uint8_t toByte(const Variant &v) { return roundedInteger<uint8_t>(v); }

// Rounded to the nearest Single: only a value that rounds beyond the largest
// Single overflows (3.4028235E+38 is the largest itself).
float toSingle(const Variant &v)
{
    const float f = float(toDouble(v));
    if (std::isinf(f))
        raise(err::Overflow);
    return f;
}

int64_t toCurrency(const Variant &v)
{
    if (v.type() == VT::Currency)
        return v.asCurrency();
    const double d = roundEven(toDouble(v) * 10000.0);
    if (!(std::fabs(d) < 9.2233720368547758e18))
        raise(err::Overflow);
    return int64_t(d);
}

namespace {
constexpr double kFirstDate = -657434; // 01.01.100
constexpr double kLastDate = 2958466;  // 01.01.10000
} // namespace

double toDate(const Variant &v)
{
    double d;
    if (v.type() == VT::String) {
        if (!parseDate(v.asString(), d) && !parseNumber(v.asString(), d))
            raise(err::TypeMismatch);
    } else if (v.type() == VT::Date) {
        return v.asDouble();
    } else {
        d = toDouble(v);
    }
    if (!(d >= kFirstDate && d < kLastDate))
        raise(err::Overflow);
    return d;
}

namespace {

// "True", "False", "#TRUE#" and "#FALSE#" in any case: the texts that name
// a Boolean.
bool booleanWord(const String &s, bool &out)
{
    const String l = lower(s);
    if (l == u"true" || l == u"#true#" || l == u"false" || l == u"#false#") {
        out = l == u"true" || l == u"#true#";
        return true;
    }
    return false;
}

} // namespace

bool toBoolean(const Variant &v)
{
    switch (v.type()) {
    case VT::Boolean:
        return v.asBoolean();
    case VT::Empty:
        return false;
    case VT::String: {
        bool b;
        if (booleanWord(v.asString(), b))
            return b;
        double d;
        if (!parseNumber(v.asString(), d))
            raise(err::TypeMismatch);
        return d != 0;
    }
    default:
        return toDouble(v) != 0;
    }
}

namespace {

String integerText(int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return String(buf, r.ptr);
}

String currencyText(int64_t scaled)
{
    const bool neg = scaled < 0;
    const uint64_t a = neg ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    String s = integerText(int64_t(a / 10000));
    uint64_t frac = a % 10000;
    if (frac) {
        String f = integerText(int64_t(frac + 10000)).substr(1);
        while (!f.empty() && f.back() == u'0')
            f.pop_back();
        s += u"." + f;
    }
    return neg ? u"-" + s : s;
}

} // namespace

String toString(const Variant &v)
{
    switch (v.type()) {
    case VT::Empty:
        return {};
    case VT::Null:
        raise(err::InvalidNull);
    case VT::String:
        return v.asString();
    case VT::Integer:
        return integerText(v.asInteger());
    case VT::Long:
        return integerText(v.asLong());
    case VT::Byte:
        return integerText(v.asByte());
    case VT::Boolean:
        return v.asBoolean() ? u"True" : u"False";
    case VT::Single:
        return numberText(v.asSingle(), 7);
    case VT::Double:
        return numberText(v.asDouble());
    case VT::Currency:
        return currencyText(v.asCurrency());
    case VT::Date:
        return dateText(v.asDouble());
    case VT::Object:
        return toString(primitive(v));
    default:
        raise(err::TypeMismatch);
    }
}

String toConcatString(const Variant &v) { return v.isNull() ? String() : toString(v); }

const char16_t *typeName(const Variant &v)
{
    switch (v.type()) {
    case VT::Empty:
        return u"Empty";
    case VT::Null:
        return u"Null";
    case VT::Integer:
        return u"Integer";
    case VT::Long:
        return u"Long";
    case VT::Single:
        return u"Single";
    case VT::Double:
        return u"Double";
    case VT::Currency:
        return u"Currency";
    case VT::Date:
        return u"Date";
    case VT::String:
        return u"String";
    case VT::Boolean:
        return u"Boolean";
    case VT::Byte:
        return u"Byte";
    case VT::Array:
        return u"Variant()";
    case VT::Object:
        return v.asObject() ? u"Object" : u"Nothing";
    case VT::Error:
        return u"Error";
    default:
        return u"Unknown";
    }
}

// ---- Operators ----

namespace {

// Rank of a numeric operand in the arithmetic lattice.
enum Rank { RByte = 1, RInteger, RLong, RSingle, RDouble, RCurrency, RDate };

Rank rankOf(const Variant &v)
{
    switch (v.type()) {
    case VT::Byte:
        return RByte;
    case VT::Integer:
    case VT::Boolean:
    case VT::Empty:
        return RInteger;
    case VT::Long:
        return RLong;
    case VT::Single:
        return RSingle;
    case VT::Currency:
        return RCurrency;
    case VT::Date:
        return RDate;
    default:
        return RDouble; // Double, and strings read as numbers
    }
}

int64_t integralValue(const Variant &v)
{
    switch (v.type()) {
    case VT::Byte:
        return v.asByte();
    case VT::Integer:
        return v.asInteger();
    case VT::Long:
        return v.asLong();
    case VT::Boolean:
        return v.asBoolean() ? -1 : 0;
    default:
        return 0;
    }
}

// The smallest of Byte, Integer, Long (then Double) that holds v, starting
// at the operands' rank.
Variant integralResult(int64_t v, Rank rank)
{
    if (rank == RByte && v >= 0 && v <= 255)
        return Variant::byte(uint8_t(v));
    if (rank <= RInteger && v >= INT16_MIN && v <= INT16_MAX)
        return Variant::integer(int16_t(v));
    if (v >= INT32_MIN && v <= INT32_MAX)
        return Variant::lng(int32_t(v));
    return Variant::dbl(double(v));
}

Variant floatResult(double v, Rank rank)
{
    checkedDouble(v);
    // A Single result is rounded to a Single; one beyond its range is a Double.
    if (rank == RSingle && !std::isinf(float(v)))
        return Variant::single(float(v));
    return Variant::dbl(v);
}

// +, -, * over two numeric (non-string) operands.
Variant arithmetic(Op op, const Variant &a, const Variant &b)
{
    Rank ra = rankOf(a), rb = rankOf(b);
    if (a.isEmpty())
        ra = b.isEmpty() ? RInteger : rb;
    if (b.isEmpty())
        rb = ra;
    const Rank rank = std::max(ra, rb);
    if (rank <= RLong) {
        const int64_t x = integralValue(a), y = integralValue(b);
        const int64_t r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        return integralResult(r, rank);
    }
    if (rank == RDate) {
        const double r = op == Op::Add   ? toDouble(a) + toDouble(b)
                         : op == Op::Sub ? toDouble(a) - toDouble(b)
                                         : toDouble(a) * toDouble(b);
        if (op == Op::Mul || (op == Op::Sub && a.type() == VT::Date && b.type() == VT::Date))
            return Variant::dbl(checkedDouble(r));
        if (!(r >= kFirstDate && r < kLastDate))
            raise(err::Overflow);
        return Variant::date(r);
    }
    if (rank == RCurrency) {
        const Rank other = ra == RCurrency ? rb : ra;
        if (other != RSingle && other != RDouble) {
            const int64_t x = toCurrency(a), y = toCurrency(b);
            int64_t r;
            bool overflow;
            if (op == Op::Add)
                overflow = __builtin_add_overflow(x, y, &r);
            else if (op == Op::Sub)
                overflow = __builtin_sub_overflow(x, y, &r);
            else {
                const long double p = (long double)x * (long double)y / 10000.0L;
                overflow = !(p > -9.2233720368547758e18L && p < 9.2233720368547758e18L);
                r = overflow ? 0 : int64_t(std::nearbyintl(p));
            }
            if (overflow)
                raise(err::Overflow);
            return Variant::currency(r);
        }
    }
    const double x = toDouble(a), y = toDouble(b);
    const double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    // Single with Long (or Currency with Single) widens to Double.
    const bool single = rank == RSingle && ra != RLong && rb != RLong;
    return floatResult(r, single ? RSingle : RDouble);
}

Variant divide(const Variant &a, const Variant &b)
{
    const double x = toDouble(a), y = toDouble(b);
    if (y == 0)
        raise(x == 0 ? err::Overflow : err::DivisionByZero);
    const Rank ra = rankOf(a), rb = rankOf(b);
    const bool single = (ra == RSingle || rb == RSingle) && ra <= RSingle && rb <= RSingle &&
                        ra != RLong && rb != RLong && !a.isString() && !b.isString();
    return floatResult(x / y, single ? RSingle : RDouble);
}

// The operand of \, Mod and the logical operators as an integer, with the
// rank it keeps.
int64_t integerOperand(const Variant &v, Rank &rank)
{
    switch (v.type()) {
    case VT::Byte:
        rank = RByte;
        return v.asByte();
    case VT::Integer:
        rank = RInteger;
        return v.asInteger();
    case VT::Boolean:
        rank = RInteger;
        return v.asBoolean() ? -1 : 0;
    case VT::Empty:
        rank = RInteger;
        return 0;
    default:
        rank = RLong;
        return toLong(v);
    }
}

Variant integerDivision(Op op, const Variant &a, const Variant &b)
{
    Rank ra, rb;
    const int64_t x = integerOperand(a, ra), y = integerOperand(b, rb);
    if (y == 0)
        raise(err::DivisionByZero);
    const Rank rank = std::max(ra, rb);
    const int64_t r = op == Op::IntDiv ? x / y : x % y;
    if (rank == RLong && (r < INT32_MIN || r > INT32_MAX))
        raise(err::Overflow);
    return integralResult(r, rank);
}

Variant power(const Variant &a, const Variant &b)
{
    const double x = toDouble(a), y = toDouble(b);
    if ((x < 0 && y != std::floor(y)) || (x == 0 && y < 0))
        raise(err::InvalidCall);
    return Variant::dbl(checkedDouble(std::pow(x, y)));
}

bool isFalseValue(const Variant &v)
{
    return (v.type() == VT::Boolean && !v.asBoolean()) || (v.isIntegral() && integralValue(v) == 0);
}

bool isAllBits(const Variant &v)
{
    return (v.type() == VT::Boolean && v.asBoolean()) || (v.isIntegral() && integralValue(v) == -1);
}

Variant logical(Op op, const Variant &a0, const Variant &b0)
{
    const Variant a = primitive(a0), b = primitive(b0);
    if (a.isNull() || b.isNull()) {
        const Variant &other = a.isNull() ? b : a;
        if (op == Op::And && !other.isNull() && isFalseValue(other))
            return other.type() == VT::Boolean ? Variant::boolean(false)
                                               : integralResult(0, RInteger);
        if (op == Op::Or && !other.isNull() && isAllBits(other))
            return other;
        if (op == Op::Imp) {
            if (a.isNull() && !b.isNull() && isAllBits(b))
                return b;
            if (b.isNull() && !a.isNull() && isFalseValue(a))
                return Variant::boolean(true);
        }
        return Variant::null();
    }
    auto apply = [op](int64_t x, int64_t y) -> int64_t {
        switch (op) {
        case Op::And:
            return x & y;
        case Op::Or:
            return x | y;
        case Op::Xor:
            return x ^ y;
        case Op::Eqv:
            return ~(x ^ y);
        default:
            return ~x | y;
        }
    };
    if (a.type() == VT::Boolean && b.type() == VT::Boolean)
        return Variant::boolean(apply(a.asBoolean() ? -1 : 0, b.asBoolean() ? -1 : 0) != 0);
    Rank ra, rb;
    const int64_t x = integerOperand(a, ra), y = integerOperand(b, rb);
    const Rank rank = std::max(ra, rb);
    const int64_t r = apply(x, y);
    if (rank == RByte)
        return Variant::byte(uint8_t(r));
    if (rank == RInteger)
        return Variant::integer(int16_t(r));
    return Variant::lng(int32_t(r));
}

} // namespace

namespace {

// compare(); `lenient`: a string that has no value of a literal's kind is
// not converted (a number is less than it) instead of raising Type mismatch.
bool compareValues(const Variant &a0, const Variant &b0, bool hardA, bool hardB, int &out,
                   bool text, bool lenient)
{
    const Variant a = primitive(a0), b = primitive(b0);
    if (a.isNull() || b.isNull())
        return false;
    if (a.isArray() || b.isArray() || a.isMissing() || b.isMissing())
        raise(err::TypeMismatch);
    auto numeric = [&out](double x, double y) {
        out = x < y ? -1 : (x > y ? 1 : 0);
        return true;
    };
    if (a.isString() && b.isString()) {
        out = compareStrings(a.asString(), b.asString(), text);
        return true;
    }
    if (a.isEmpty() && b.isEmpty()) {
        out = 0;
        return true;
    }
    if (a.isEmpty() || b.isEmpty()) {
        if (a.isString() || b.isString())
            out = compareStrings(a.isEmpty() ? String() : a.asString(),
                                 b.isEmpty() ? String() : b.asString(), text);
        else
            numeric(a.isEmpty() ? 0 : toDouble(a), b.isEmpty() ? 0 : toDouble(b));
        return true;
    }
    if (!a.isString() && !b.isString()) {
        // A Single and a Double compare in Single precision: the Double
        // rounded to the nearest Single (CSng(0.1) = 0.1 is True).
        if ((a.type() == VT::Single && b.type() == VT::Double) ||
            (a.type() == VT::Double && b.type() == VT::Single))
            return numeric(double(float(toDouble(a))), double(float(toDouble(b))));
        return numeric(toDouble(a), toDouble(b));
    }
    // One string, one number (a Boolean is one too).
    const bool aIsString = a.isString();
    const Variant &textSide = aIsString ? a : b, &numberSide = aIsString ? b : a;
    const bool numberHard = aIsString ? hardB : hardA;
    const bool stringHard = aIsString ? hardA : hardB;
    if (numberHard && numberSide.type() == VT::Boolean) {
        // A Boolean literal meets the string as its text: "True" = True, but
        // "true" <> True and ("" = True) is False.
        const String n = toString(numberSide);
        out = aIsString ? compareStrings(textSide.asString(), n, text)
                        : compareStrings(n, textSide.asString(), text);
        return true;
    }
    if (numberHard) {
        double t;
        if (parseNumber(textSide.asString(), t)) {
            const double n = toDouble(numberSide);
            return aIsString ? numeric(t, n) : numeric(n, t);
        }
        if (!lenient)
            raise(err::TypeMismatch);
    } else if (stringHard) {
        out = compareStrings(toString(a), toString(b), text);
        return true;
    }
    out = aIsString ? 1 : -1; // a number is less than a string
    return true;
}

} // namespace

bool compare(const Variant &a, const Variant &b, bool hardA, bool hardB, int &out, bool text)
{
    return compareValues(a, b, hardA, hardB, out, text, false);
}

bool caseMatches(const Variant &subject, const Variant &value, bool hardSubject, bool hardValue)
{
    int c;
    return compareValues(subject, value, hardSubject, hardValue, c, false, true) && c == 0;
}

Variant comparison(Op op, int c)
{
    switch (op) {
    case Op::Eq:
        return Variant::boolean(c == 0);
    case Op::Ne:
        return Variant::boolean(c != 0);
    case Op::Lt:
        return Variant::boolean(c < 0);
    case Op::Gt:
        return Variant::boolean(c > 0);
    case Op::Le:
        return Variant::boolean(c <= 0);
    default:
        return Variant::boolean(c >= 0);
    }
}

Variant binary(Op op, const Variant &a0, const Variant &b0)
{
    switch (op) {
    case Op::Concat:
        if (a0.isNull() && b0.isNull())
            return Variant::null();
        {
            // Both texts read where they are: only the result is made.
            const Variant a = primitive(a0), b = primitive(b0);
            String made[2];
            std::u16string_view part[2];
            const Variant *operand[2] = {&a, &b};
            for (int k = 0; k < 2; ++k) {
                if (operand[k]->isString()) {
                    part[k] = operand[k]->asString();
                } else {
                    made[k] = toConcatString(*operand[k]);
                    part[k] = made[k];
                }
            }
            needMemory((part[0].size() + part[1].size()) * sizeof(char16_t));
            String joined;
            joined.reserve(part[0].size() + part[1].size());
            joined += part[0];
            joined += part[1];
            return Variant::str(std::move(joined));
        }
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Eqv:
    case Op::Imp:
        return logical(op, a0, b0);
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
        int c;
        if (!compare(a0, b0, false, false, c))
            return Variant::null();
        return comparison(op, c);
    }
    default:
        break;
    }
    const Variant a = primitive(a0), b = primitive(b0);
    if (a.isNull() || b.isNull())
        return Variant::null();
    if (a.isArray() || b.isArray() || a.isMissing() || b.isMissing())
        raise(err::TypeMismatch);
    switch (op) {
    case Op::Add:
        if (a.isString() && (b.isString() || b.isEmpty()))
            return Variant::str(a.asString() + (b.isString() ? b.asString() : String()));
        if (b.isString() && a.isEmpty())
            return b;
        [[fallthrough]];
    case Op::Sub:
    case Op::Mul:
        if (a.isString() || b.isString()) {
            // A string operand is read as a Double.
            const Variant x = a.isString() ? Variant::dbl(toDouble(a)) : a;
            const Variant y = b.isString() ? Variant::dbl(toDouble(b)) : b;
            return arithmetic(op, x, y);
        }
        return arithmetic(op, a, b);
    case Op::Div:
        return divide(a, b);
    case Op::IntDiv:
    case Op::Mod:
        return integerDivision(op, a, b);
    case Op::Pow:
        return power(a, b);
    default:
        raise(err::TypeMismatch);
    }
}

Variant negate(const Variant &v0)
{
    const Variant v = primitive(v0);
    switch (v.type()) {
    case VT::Null:
        return v;
    case VT::Empty:
        return Variant::integer(0);
    case VT::Boolean:
        return Variant::integer(v.asBoolean() ? 1 : 0);
    case VT::Byte:
        return Variant::integer(int16_t(-int(v.asByte())));
    case VT::Integer:
        return integralResult(-int64_t(v.asInteger()), RInteger);
    case VT::Long:
        return integralResult(-int64_t(v.asLong()), RLong);
    case VT::Single:
        return Variant::single(-v.asSingle());
    case VT::Double:
        return Variant::dbl(-v.asDouble());
    case VT::Currency:
        if (v.asCurrency() == INT64_MIN)
            raise(err::Overflow);
        return Variant::currency(-v.asCurrency());
    case VT::Date:
        return Variant::date(-v.asDouble());
    case VT::String:
        return Variant::dbl(-toDouble(v));
    default:
        raise(err::TypeMismatch);
    }
}

Variant logicalNot(const Variant &v0)
{
    const Variant v = primitive(v0);
    switch (v.type()) {
    case VT::Null:
        return v;
    case VT::Boolean:
        return Variant::boolean(!v.asBoolean());
    case VT::Byte:
        return Variant::byte(uint8_t(~v.asByte()));
    case VT::Empty:
        return Variant::integer(-1);
    case VT::Integer:
        return Variant::integer(int16_t(~v.asInteger()));
    case VT::String: {
        // A number text as a Long, a Boolean's text as the Boolean.
        double d;
        bool b;
        if (!parseNumber(v.asString(), d) && booleanWord(v.asString(), b))
            return Variant::boolean(!b);
        return Variant::lng(~toLong(v));
    }
    default:
        return Variant::lng(~toLong(v));
    }
}

} // namespace vb
