// Readers of measurement results into procedure variables.
#include "interpreter/results.h"

#include "base/numtext.h"
#include "base/strings.h"
#include "interpreter/textops.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace kordel {
namespace {

bool startsFolded(std::string_view s, std::size_t at, std::string_view key)
{
    return at <= s.size() && base::startsWithNoCase(s.substr(at), key);
}

// Non-empty lines of a text file (CR LF or LF ends).
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            out.push_back(line);
    }
    return out;
}

// Keys of one nuclide's results, written with the nuclide's number.
constexpr std::string_view kNuclideKeys[] = {
    "GROS=",     "BACK=",        "NWG=", "ERRORREL=", "CENTROIDERROR=", "ERROR=", "NETCOUNTS=",
    "CENTROID=", "CENTROID(C)=", "ACT=", "ACT(C)=",   "DELTAACT=",      "NET=",   "NETG=",
};
// Summary keys, written without a number.
constexpr std::string_view kSummaryKeys[] = {
    "NETSUM=",           "TOTALBQ=",       "TOTALBQERROR=", "ERRORSUM=",
    "AVRDELTAACTIVITY=", "MAXNUCLIDDATE=", "MINACQTIME=",
};
// Data keys of the current nuclide, found on any line.
constexpr std::string_view kDataKeys[] = {"NUCLIDDATE=", "HLT=", "EFFICIENCY=", "LIMIT="};

std::string stem(std::string_view key) { return "$" + std::string(key.substr(0, key.size() - 1)); }

bool decimalInteger(std::string_view s, int64_t &v)
{
    if (s.empty())
        return false;
    const char *b = s.data(), *e = s.data() + s.size();
    if (*b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

// Splits off the next word at a single blank; the rest loses its leading
// blanks.
std::string_view nextWord(std::string_view &rest)
{
    const std::size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return word;
}

bool digits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool keyValue(std::string_view line, std::string_view key, std::string &value)
{
    if (key.empty())
        return false;
    for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
        if ((at > 0 && line[at - 1] != ' ') || !startsFolded(line, at, key))
            continue;
        std::string_view rest = line.substr(at + key.size());
        if (!rest.empty() && rest.front() == '"') {
            // to the quote that ends the line or stands before a blank
            for (std::size_t q = 1; q < rest.size(); ++q) {
                if (rest[q] == '"' && (q + 1 == rest.size() || rest[q + 1] == ' ')) {
                    value = std::string(rest.substr(1, q - 1));
                    return true;
                }
            }
            value = std::string(rest.substr(1));
            return true;
        }
        value = std::string(rest.substr(0, rest.find(' ')));
        return true;
    }
    return false;
}

std::vector<VariableWrite> sampleResultWrites(std::string_view fileText)
{
    std::vector<VariableWrite> out;
    int counter = 0;
    std::string previous;
    bool corrected = false;
    int64_t netSum = 0;
    std::string v;
    for (std::string_view line : lines(fileText)) {
        if (keyValue(line, "NUCLID=", v)) {
            if (v != previous || corrected) {
                ++counter;
                previous = v;
                out.push_back({"$NUCLID" + std::to_string(counter), v});
            }
            for (std::string_view key : kNuclideKeys) {
                if (!keyValue(line, key, v))
                    continue;
                out.push_back({stem(key) + std::to_string(counter), v});
                int64_t n = 0;
                if (key == "NETCOUNTS=" && decimalInteger(v, n))
                    netSum += n;
                if (key == "CENTROID(C)=" || key == "ACT(C)=")
                    corrected = true;
            }
        }
        for (std::string_view key : kSummaryKeys)
            if (keyValue(line, key, v))
                out.push_back({stem(key), v});
        for (std::string_view key : kDataKeys)
            if (keyValue(line, key, v))
                out.push_back({stem(key) + std::to_string(counter), v});
    }
    out.push_back({"$NUCLIDNUM", std::to_string(counter)});
    out.push_back({"$NETSUMCOUNTS", std::to_string(netSum)});
    return out;
}

std::vector<VariableWrite> trovenikResultWrites(std::string_view fileText)
{
    std::vector<VariableWrite> out;
    int counter = 0;
    for (std::string_view line : lines(fileText)) {
        std::string_view rest = line;
        const std::string_view percentage = nextWord(rest);
        nextWord(rest);
        nextWord(rest);
        const std::string_view type = nextWord(rest);
        const std::string_view name = rest;
        if (percentage.empty() || type.empty() || name.empty())
            continue;
        ++counter;
        std::string number(percentage);
        std::erase(number, '(');
        std::erase(number, ')');
        double p = 0;
        if (!readNumber(number, p))
            p = 0;
        p = std::min(p, 100.0);
        const std::string k = std::to_string(counter);
        out.push_back({"$NUCLID" + k, std::string(name)});
        out.push_back({"$NUCTYPE" + k, std::string(type)});
        out.push_back({"$NUCPERC" + k, base::safeFormat("%.0f", {p})});
    }
    return out;
}

ProcError dergaPieces(std::string_view text, int today, std::vector<std::string> &pieces)
{
    std::string t(text);
    std::replace(t.begin(), t.end(), '\t', ' ');
    std::vector<std::string> p = splitPieces(t, " ", PieceTrim::Leading);
    if (p.size() < 2)
        return {31, std::string(text)};
    // hhmmss.cc
    const std::string &time = p[1];
    if (time.size() < 9 || time[6] != '.' || !digits(std::string_view(time).substr(0, 6)) ||
        !digits(std::string_view(time).substr(7, 2)))
        return {31, time};
    const int h = (time[0] - '0') * 10 + (time[1] - '0');
    const int m = (time[2] - '0') * 10 + (time[3] - '0');
    const int s = (time[4] - '0') * 10 + (time[5] - '0');
    const int cs = (time[7] - '0') * 10 + (time[8] - '0');
    if (h > 23 || m > 59 || s > 59)
        return {31, time};
    const double seconds = h * 3600.0 + m * 60.0 + s + cs / 100.0;
    p[1] = numberText(today + seconds / 86400.0);
    pieces = std::move(p);
    return {};
}

std::string sippingLine(int hours, int minutes, int seconds, std::string_view time, int number,
                        double float1, double float2, double float3, double value1, double value2,
                        double float4)
{
    return base::safeFormat(
        "%.2d:%.2d:%.2d,%s,%d,%.f,%.f,%.f,%.0f,%.0f,%.f",
        {hours, minutes, seconds, time, number, float1, float2, float3, value1, value2, float4});
}

} // namespace kordel
