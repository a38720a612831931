// The argument scanner and reader of the commands, the word splitter and the
// number text.
#include <cmath>
#include <limits>

#include "base/numtext.h"
#include "interpreter/handler.h"
#include "interpreter/text.h"

namespace kordel {

namespace text {
bool isFloat(std::string_view s, double *value)
{
    const std::string_view t = trimmed(s);
    if (t.empty() || t.front() == '$')
        return false;
    double v = 0;
    if (!base::parseDouble(t, v) || !std::isfinite(v))
        return false;
    if (value)
        *value = v;
    return true;
}
} // namespace text

namespace {

// The word splitter over a view: the word goes to `word`, `rest` moves on.
bool nextToken(std::string_view &rest, std::string &word)
{
    std::string_view s = rest;
    if (s.empty())
        return false;
    size_t consumed = 0;
    if (s.front() == '"') {
        // Runs to the quote that ends the text or stands before a blank.
        size_t end = std::string_view::npos;
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] == '"' && (i + 1 == s.size() || s[i + 1] == ' ')) {
                end = i;
                break;
            }
        if (end == std::string_view::npos) {
            word.assign(s.substr(1));
            consumed = s.size();
        } else {
            word.assign(s.substr(1, end - 1));
            consumed = end + 1;
        }
    } else {
        const size_t end = s.find(' ');
        if (end == std::string_view::npos) {
            word.assign(s);
            consumed = s.size();
        } else {
            word.assign(s.substr(0, end));
            consumed = end;
        }
    }
    while (consumed < s.size() && s[consumed] == ' ')
        ++consumed;
    rest = s.substr(consumed);
    return true;
}

} // namespace

bool getNextToken(std::string &textLine, std::string &word)
{
    std::string_view rest(textLine);
    if (!nextToken(rest, word))
        return false;
    textLine.erase(0, textLine.size() - rest.size());
    return true;
}

namespace {

enum class Code { None, Int32, Int64, Float, Double, Text, Char };

Code codeOf(std::string_view c)
{
    if (c == "%D" || c == "%LD")
        return Code::Int32;
    if (c == "%ED")
        return Code::Int64;
    if (c == "%F")
        return Code::Float;
    if (c == "%LF")
        return Code::Double;
    if (c == "%S" || c == "%CS")
        return Code::Text;
    if (c == "%C")
        return Code::Char;
    return Code::None;
}

// Stores a number into any numeric destination; false for text destinations.
template <typename T>
bool storeNumber(const ScanTarget &target, T v)
{
    if (auto p = std::get_if<int32_t *>(&target)) {
        if constexpr (std::is_floating_point_v<T>) {
            // Compared as double: a float bound would be 2^31, one past the range.
            const double d = static_cast<double>(v);
            if (!(d >= INT32_MIN && d <= INT32_MAX))
                return false;
        } else if (v < INT32_MIN || v > INT32_MAX) {
            return false;
        }
        **p = static_cast<int32_t>(v);
    } else if (auto p64 = std::get_if<int64_t *>(&target)) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!(v >= -9.2e18 && v <= 9.2e18))
                return false;
        }
        **p64 = static_cast<int64_t>(v);
    } else if (auto pf = std::get_if<float *>(&target)) {
        **pf = static_cast<float>(v);
    } else if (auto pd = std::get_if<double *>(&target)) {
        **pd = static_cast<double>(v);
    } else {
        return false;
    }
    return true;
}

bool convert(Code code, const std::string &word, const ScanTarget &target)
{
    switch (code) {
    case Code::Int32: {
        int32_t v = 0;
        return base::parseInt32(word, v) && storeNumber(target, v);
    }
    case Code::Int64: {
        int64_t v = 0;
        return base::parseInt(word, v) && storeNumber(target, v);
    }
    case Code::Float: {
        double v = 0;
        if (!text::isFloat(word, &v) || std::fabs(v) > std::numeric_limits<float>::max())
            return false;
        return storeNumber(target, static_cast<float>(v));
    }
    case Code::Double: {
        double v = 0;
        return text::isFloat(word, &v) && storeNumber(target, v);
    }
    case Code::Text:
        if (auto p = std::get_if<std::string *>(&target)) {
            **p = word.substr(0, 255);
            return true;
        }
        return false;
    case Code::Char:
        if (auto p = std::get_if<char *>(&target)) {
            **p = word.empty() ? '\0' : word.front();
            return true;
        }
        if (auto ps = std::get_if<std::string *>(&target)) {
            **ps = word.substr(0, 1);
            return true;
        }
        return false;
    case Code::None:
        break;
    }
    return false;
}

} // namespace

int scanArguments(std::string_view argText, std::string_view format,
                  std::span<const ScanTarget> targets)
{
    // Conversion codes are cut at single blanks of the format.
    std::string_view codes = format;
    auto nextCode = [&codes]() {
        const size_t blank = codes.find(' ');
        const std::string_view c = codes.substr(0, blank);
        codes = blank == std::string_view::npos ? std::string_view() : codes.substr(blank + 1);
        return c;
    };
    std::string_view rest = argText;
    std::string word;
    int stored = 0;
    Code previous = Code::None;
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string_view codeText = nextCode();
        const bool haveWord = nextToken(rest, word);
        if (!haveWord || codeText.empty())
            continue;
        char upperCode[4] = {};
        Code code = Code::None;
        if (codeText.size() <= 3) {
            for (size_t k = 0; k < codeText.size(); ++k)
                upperCode[k] = text::upper(codeText[k]);
            code = codeOf(std::string_view(upperCode, codeText.size()));
        }
        if (code == Code::None)
            code = previous; // an unknown code repeats the conversion before it
        if (code == Code::None)
            continue;
        previous = code;
        if (!convert(code, word, targets[i]))
            break;
        ++stored;
    }
    return stored;
}

namespace {

Code readerCode(char code)
{
    switch (code) {
    case 'd':
        return Code::Int32;
    case 'l':
        return Code::Double;
    case 'f':
        return Code::Float;
    case 's':
        return Code::Text;
    default:
        return Code::Char;
    }
}

} // namespace

// One value: the next word converted as the code says. A missing word leaves
// the reading where it is; a word that does not convert ends it.
bool ArgumentReader::next(char code, ScanTarget target)
{
    std::string word;
    if (stopped || !nextToken(rest, word))
        return false;
    if (!convert(readerCode(code), word, target)) {
        stopped = true;
        return false;
    }
    ++count;
    return true;
}

void ArgumentReader::fail() const { raiseError(21, whole); }

void ArgumentReader::require(int needed) const
{
    if (count < needed)
        fail();
}

template <typename T>
T ArgumentReader::check(char code)
{
    T value{};
    if (!next(code, &value))
        fail();
    return value;
}

template <typename T>
T ArgumentReader::opt(char code, T fallback)
{
    T value{};
    return next(code, &value) ? value : fallback;
}

int32_t ArgumentReader::checkInteger() { return check<int32_t>('d'); }
int32_t ArgumentReader::optInteger(int32_t fallback) { return opt<int32_t>('d', fallback); }
double ArgumentReader::checkNumber() { return check<double>('l'); }
double ArgumentReader::optNumber(double fallback) { return opt<double>('l', fallback); }
float ArgumentReader::checkFloat() { return check<float>('f'); }
float ArgumentReader::optFloat(float fallback) { return opt<float>('f', fallback); }
std::string ArgumentReader::checkString() { return check<std::string>('s'); }
std::string ArgumentReader::optString(std::string fallback)
{
    return opt<std::string>('s', std::move(fallback));
}
char ArgumentReader::checkChar() { return check<char>('c'); }
char ArgumentReader::optChar(char fallback) { return opt<char>('c', fallback); }

std::string insertDollar(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 1);
    out += '$';
    out += name;
    return out;
}

} // namespace kordel
