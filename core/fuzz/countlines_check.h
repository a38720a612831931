#pragma once

// The check of the libFuzzer target core_countlines_fuzz, for the ".spc"
// count lines as spectra have them: long runs of lines whose eight values
// keep their numbers of digits, so that the readers that take a run of lines
// of one shape at a fixed stride get whole runs to read, with damage
// anywhere in them. The input is not the file itself but a description of
// it (a few line shapes, how long each run is, a seed for the digits, then
// edits: a byte replaced, inserted or removed, a line end added), so that
// every input makes such a file.
//
// Checks: the reading with the widest vectors the processor has, with
// 256-bit ones and with the base 128 bits give the same counts, or the same
// refusal; and where the count text holds only digits, signs, commas and
// line ends, the counts are those of a plain reading of the lines (each
// field a whole number from -2147483648 to 2147483647), or the file is
// refused at the first field that is none, with its line, count and field,
// or as cut short where the text ends inside its counts.
// The fuzz target core_countlines_fuzz traps where they differ; the unit
// tests run the inputs it found through the same check.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/spc/countlines.h"
#include "core/spc/parse.h"

namespace countlinesfuzz {

// Reads the input front to back; zeros once it is used up.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | byte();
        return v;
    }
    bool empty() const { return at >= size; }
};

struct Shape {
    int digits[8];      // 1..9; 8 and 9 are values the fixed stride does not take
    bool crlf = true;   // line end CR LF, else LF
    bool zeros = false; // values may start with zeros
    bool signs = false; // some values are negative
    bool comma = false; // a comma behind the last value
};

inline Shape shapeFrom(Input &in)
{
    Shape s;
    const uint8_t flags = in.byte();
    s.crlf = !(flags & 1);
    s.zeros = flags & 2;
    s.signs = (flags & 0x0C) == 0x0C;
    s.comma = (flags & 0x70) == 0x70;
    // Mostly 1..7 digits (what the fixed stride takes), now and then 8 or 9.
    for (int &d : s.digits) {
        const uint8_t b = in.byte();
        d = b >= 0xF0 ? 8 + (b & 1) : 1 + b % 7;
    }
    return s;
}

// The count text: runs of lines of the shapes in turn.
inline std::string countText(Input &in, std::vector<Shape> &shapes, uint64_t seed, int lines)
{
    std::string text;
    size_t shape = 0;
    int left = 0;
    auto random = [&] {
        seed += 0x9E3779B97F4A7C15ull;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int line = 0; line < lines; ++line) {
        if (left == 0) {
            shape = (shape + 1) % shapes.size();
            left = 1 + static_cast<int>(in.byte()) * 4;
        }
        --left;
        const Shape &s = shapes[shape];
        for (int i = 0; i < 8; ++i) {
            const uint64_t r = random();
            if (s.signs && (r & 7) == 0)
                text += '-';
            for (int d = 0; d < s.digits[i]; ++d) {
                const uint64_t digit = (r >> (4 * d + 8)) % 10;
                text +=
                    char('0' + (d == 0 && !s.zeros && s.digits[i] > 1 && digit == 0 ? 1 : digit));
            }
            if (i < 7 || s.comma)
                text += ',';
        }
        text += s.crlf ? "\r\n" : "\n";
    }
    return text;
}

// Edits: a byte replaced, inserted or removed, a line end inserted.
inline void damage(Input &in, std::string &text)
{
    static const char kBytes[] = {'0', '5', '9', ',', '\r', '\n', '-', ' ', 'x', char(0xB5), 0};
    while (!in.empty() && !text.empty()) {
        const uint8_t op = in.byte();
        const size_t at = in.word(3) % text.size();
        const uint8_t b = in.byte();
        const char c = b < 0xC0 ? kBytes[b % sizeof kBytes] : char(b);
        switch (op % 4) {
        case 0:
            text[at] = c;
            break;
        case 1:
            text.insert(at, 1, c);
            break;
        case 2:
            text.erase(at, 1);
            break;
        default:
            text.insert(at, "\r\n");
            break;
        }
    }
}

inline core::spc::SpcContent read(const std::string &file, int bits)
{
    static const auto start = std::make_unique<core::TSpectrumRecord>();
    const core::spc::SpcContext ctx{.currentLength = 16,
                                    .maxLength = 1 << 20,
                                    .fileSize = file.size(),
                                    .now = [] { return 45000.5; },
                                    .fileBaseName = "fuzz.spc",
                                    .accept = {},
                                    .countsTo = {}};
    const int before = core::spc::limitVectorBits(bits);
    std::istringstream in(file);
    auto content = core::spc::parseSpc(in, *start, ctx);
    core::spc::limitVectorBits(before);
    return content;
}

// The counts of a count text of digits, signs, commas and line ends as the
// lines read one by one: one block of `length` values, starting at the
// first line that begins with a count (a comma, a digit, or a sign and a
// digit); lines before it are header lines, empty lines inside the block are
// skipped; what is left of the line that completes the block, and every line
// after it, is surplus (another block begins only with a header line). Each
// field (between commas; a comma that ends a line ends its last field) is a
// whole number a count holds, or the reading stops there. A text that ends
// before the block is whole, or whose last count ends the file without ','
// or a line end behind it, is cut short. refused then holds the reason, as
// the reader gives it.
struct Plain {
    std::vector<int32_t> counts; // empty: no count line
    std::string refused;
};

inline Plain plainReading(std::string_view text, int32_t length)
{
    struct Line {
        std::string_view text;
        bool ended; // by a line feed, not by the end of the text
    };
    std::vector<Line> lines;
    for (size_t from = 0; from < text.size();) {
        size_t nl = text.find('\n', from);
        const bool ended = nl != std::string_view::npos;
        if (!ended)
            nl = text.size();
        std::string_view line = text.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back({line, ended});
        from = nl + 1;
    }
    auto countStart = [](std::string_view l) {
        return !l.empty() && (l[0] == ',' || (l[0] >= '0' && l[0] <= '9') ||
                              (l[0] == '-' && l.size() > 1 && l[1] >= '0' && l[1] <= '9'));
    };
    // The file's line numbers: the "Length" line is the first.
    Plain out;
    size_t next = 0;
    while (next < lines.size() && !countStart(lines[next].text))
        ++next;
    if (next >= lines.size())
        return out;
    std::vector<int32_t> &values = out.counts;
    while (next < lines.size()) {
        const size_t lineNumber = next + 2;
        const Line &whole = lines[next++];
        std::string_view line = whole.text;
        while (!line.empty() && int32_t(values.size()) < length) {
            const size_t comma = line.find(',');
            const std::string_view field = line.substr(0, comma);
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
            int32_t v = 0;
            const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
            if (ec == std::errc() && end == field.data() + field.size()) {
                values.push_back(v);
                continue;
            }
            std::string shown(field.substr(0, 40));
            for (char &c : shown)
                if (static_cast<unsigned char>(c) < 0x20)
                    c = '?';
            out.refused =
                "line " + std::to_string(lineNumber) + ": count " + std::to_string(values.size()) +
                " of sub-spectrum 0 reads \"" + shown + (field.size() > 40 ? "...\"" : "\"") +
                ", " +
                (field.empty() ? "an empty field where a count is due"
                 : ec == std::errc::result_out_of_range && end == field.data() + field.size()
                     ? "beyond what a count holds (-2147483648 to 2147483647)"
                     : "which is no count (a whole number)");
            return out;
        }
        if (int32_t(values.size()) < length)
            continue;
        // The block is whole. Its last count, where it is the last byte of
        // the file, may have lost digits.
        if (line.empty() && !whole.ended && whole.text.back() != ',') {
            const size_t comma = whole.text.find_last_of(',');
            const std::string_view last =
                whole.text.substr(comma == std::string_view::npos ? 0 : comma + 1);
            out.refused = "line " + std::to_string(lineNumber) + ": the last count \"" +
                          std::string(last.substr(0, 20)) +
                          "\" ends the file without ',' or a line end behind it (cut short)";
        }
        return out;
    }
    // The text ended inside the block: the reason names the line of its
    // last byte.
    const size_t lastLine = 2 + static_cast<size_t>(std::count(text.begin(), text.end() - 1, '\n'));
    out.refused = "line " + std::to_string(lastLine) + ": the file ends after " +
                  std::to_string(values.size()) + " of the " + std::to_string(length) +
                  " counts of sub-spectrum 0: it holds fewer counts than its header names (cut " +
                  "short)";
    return out;
}

// What the fuzz target checks for one input (see above): empty where the
// readings agree, else what differs.
inline std::string disagreement(const uint8_t *data, size_t size)
{
    Input in{data, size};
    std::vector<Shape> shapes(1 + in.byte() % 4);
    for (Shape &s : shapes)
        s = shapeFrom(in);
    const int lines = 1 + static_cast<int>(in.word(2) % 6000);
    const int32_t length = 1 + static_cast<int32_t>(in.word(3) % 65536);
    const uint64_t seed = in.word(4);
    std::string counts = countText(in, shapes, seed, lines);
    damage(in, counts);
    const std::string file = "Length                : " + std::to_string(length) + "\r\n" + counts;

    const auto narrow = read(file, 128);
    for (const int bits : {256, 512}) {
        const auto wide = read(file, bits);
        const std::string what = std::to_string(bits) + "-bit reading ";
        if (wide.result != narrow.result || wide.reason != narrow.reason)
            return what + "ends \"" + wide.reason + "\", the 128-bit one \"" + narrow.reason + "\"";
        if (wide.runs.size() != narrow.runs.size())
            return what + "gives another number of runs";
        for (size_t r = 0; r < narrow.runs.size(); ++r)
            if (wide.runs[r].sub != narrow.runs[r].sub ||
                wide.runs[r].values != narrow.runs[r].values)
                return what + "gives other counts in run " + std::to_string(r);
    }
    if (counts.find_first_not_of("0123456789,-\r\n") != std::string::npos)
        return {};
    const Plain plain = plainReading(counts, length);
    if (!plain.refused.empty()) {
        if (narrow.result != -1 || narrow.reason != plain.refused)
            return "the reader ends " + std::to_string(narrow.result) + " \"" + narrow.reason +
                   "\" where the plain reading refuses \"" + plain.refused + "\"";
        return {};
    }
    if (plain.counts.empty())
        return narrow.result == 2 && narrow.runs.empty()
                   ? std::string()
                   : "the reader ends " + std::to_string(narrow.result) + " \"" + narrow.reason +
                         "\" on a text without a count line";
    if (narrow.result != 0)
        return "the reader ends " + std::to_string(narrow.result) + " \"" + narrow.reason +
               "\" where the plain reading reads the counts";
    if (narrow.runs.size() != 1)
        return "the reader gives " + std::to_string(narrow.runs.size()) + " runs, not one";
    if (narrow.runs[0].sub != 0 || narrow.runs[0].values != plain.counts)
        return "the reader's counts differ from the plain reading's";
    return {};
}

} // namespace countlinesfuzz
