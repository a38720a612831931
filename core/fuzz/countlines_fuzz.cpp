// libFuzzer target for the ".spc" count lines as spectra have them: long
// runs of lines whose eight values keep their numbers of digits, so that the
// readers that take a run of lines of one shape at a fixed stride get whole
// runs to read, with damage anywhere in them. The input is not the file
// itself but a description of it (a few line shapes, how long each run is,
// a seed for the digits, then edits: a byte replaced, inserted or removed, a
// line end added), so that every input makes such a file.
//
// Checks: the reading with the widest vectors the processor has, with
// 256-bit ones and with the base 128 bits give the same counts, or the same
// refusal; and where the count text holds only digits, signs, commas and
// line ends, the counts are those of a plain reading of the lines (each
// field a whole number from -2147483648 to 2147483647), or the file is
// refused at the first field that is none, with its line, count and field.
// Build: cmake -DQUMA_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++, then run
// core_countlines_fuzz.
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

namespace {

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

Shape shapeFrom(Input &in)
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
std::string countText(Input &in, std::vector<Shape> &shapes, uint64_t seed, int lines)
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
void damage(Input &in, std::string &text)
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

core::spc::SpcContent read(const std::string &file, int bits)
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
// lines read one by one: blocks of `length` values, each starting at a line
// that begins with a count (a comma, a digit, or a sign and a digit); lines
// before it are skipped, empty lines inside a block too; what is left of the
// last line of a block is dropped; a block the text cuts keeps what it has.
// Each field (between commas; a comma that ends a line ends its last field)
// is a whole number a count holds, or the reading stops there: refused then
// holds the reason, as the reader gives it.
struct Plain {
    std::vector<std::vector<int32_t>> blocks;
    std::string refused;
};

Plain plainReading(std::string_view text, int32_t length)
{
    std::vector<std::string_view> lines;
    for (size_t from = 0; from < text.size();) {
        size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos)
            nl = text.size();
        std::string_view line = text.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        from = nl + 1;
    }
    auto countStart = [](std::string_view l) {
        return !l.empty() && (l[0] == ',' || (l[0] >= '0' && l[0] <= '9') ||
                              (l[0] == '-' && l.size() > 1 && l[1] >= '0' && l[1] <= '9'));
    };
    Plain out;
    size_t next = 0;
    for (;;) {
        while (next < lines.size() && !countStart(lines[next]))
            ++next;
        if (next >= lines.size())
            break;
        std::vector<int32_t> values;
        while (next < lines.size() && int32_t(values.size()) < length) {
            // The file's line number: the "Length" line is the first.
            const size_t lineNumber = next + 2;
            std::string_view line = lines[next++];
            while (!line.empty() && int32_t(values.size()) < length) {
                const size_t comma = line.find(',');
                const std::string_view field = line.substr(0, comma);
                line =
                    comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
                int32_t v = 0;
                const auto [end, ec] =
                    std::from_chars(field.data(), field.data() + field.size(), v);
                if (ec == std::errc() && end == field.data() + field.size()) {
                    values.push_back(v);
                    continue;
                }
                std::string shown(field.substr(0, 40));
                for (char &c : shown)
                    if (static_cast<unsigned char>(c) < 0x20)
                        c = '?';
                out.refused =
                    "line " + std::to_string(lineNumber) + ": count " +
                    std::to_string(values.size()) + " of sub-spectrum 0 reads \"" + shown +
                    (field.size() > 40 ? "...\"" : "\"") + ", " +
                    (field.empty() ? "an empty field where a count is due"
                     : ec == std::errc::result_out_of_range && end == field.data() + field.size()
                         ? "beyond what a count holds (-2147483648 to 2147483647)"
                         : "which is no count (a whole number)");
                return out;
            }
        }
        const bool whole = int32_t(values.size()) == length;
        out.blocks.push_back(std::move(values));
        if (!whole)
            break;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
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
        if (wide.result != narrow.result || wide.reason != narrow.reason ||
            wide.runs.size() != narrow.runs.size())
            __builtin_trap();
        for (size_t r = 0; r < narrow.runs.size(); ++r)
            if (wide.runs[r].sub != narrow.runs[r].sub ||
                wide.runs[r].values != narrow.runs[r].values)
                __builtin_trap();
    }
    if (counts.find_first_not_of("0123456789,-\r\n") == std::string::npos) {
        const Plain plain = plainReading(counts, length);
        if (!plain.refused.empty()) {
            if (narrow.result != -1 || narrow.reason != plain.refused)
                __builtin_trap();
            return 0;
        }
        const auto &blocks = plain.blocks;
        if (blocks.empty() ? narrow.result != 2 : narrow.result != 0)
            __builtin_trap();
        if (narrow.runs.size() != blocks.size())
            __builtin_trap();
        for (size_t r = 0; r < blocks.size(); ++r) {
            const auto &got = narrow.runs[r].values;
            if (narrow.runs[r].sub != 0 ||
                !std::equal(got.begin(), got.end(), blocks[r].begin(), blocks[r].end()))
                __builtin_trap();
        }
    }
    return 0;
}
