// The .spc reader (see parse.h): the line reader over large chunks, the
// header lines, the count lines (plain runs through countlines.h, anything
// else value by value) and the blocks that follow the first.
#include "core/spc/parse.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/calibration.h"
#include "core/files/readbuf.h"
#include "core/log.h"
#include "core/roi.h"
#include "core/spc/countlines.h"
#include "core/spc/threadkept.h"

namespace core::spc {

namespace {

// Header lines are read as the 255-character lines of the stored format.
constexpr size_t kMaxHeaderLine = 255;
// Most channels (length x sub-spectra) a file may ask the spectrum to take.
constexpr int64_t kMaxTotalChannels = int64_t(1) << 26;

// Header values lose the blanks and tabs around them.
std::string_view trim(std::string_view s) { return base::trimmed(s, " \t"); }

int64_t intOr(std::string_view text, int64_t fallback)
{
    int64_t v = 0;
    return base::parseInt(trim(text), v) ? v : fallback;
}

// A number as base::parseDouble reads it. The forms the writer writes
// ("100.500", "5.0000000000E-001": at most 18 digits, a value below 2^53
// when the point is taken away, and a power of ten up to 22 either way) are
// one exact integer multiplied or divided by an exact power of ten, which
// rounds once, as the general reader's result does; anything else goes to
// the general reader.
bool readDouble(std::string_view text, double &out)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *p = text.data();
    const char *const end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits, ++fraction)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    int exponent = 0;
    bool plain = digits > 0 && digits <= 18;
    if (plain && p < end && (*p == 'E' || *p == 'e')) {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int expDigits = 0;
        for (; p < end && static_cast<unsigned>(*p - '0') < 10 && expDigits < 6; ++p, ++expDigits)
            exponent = exponent * 10 + (*p - '0');
        plain = expDigits > 0;
        exponent = down ? -exponent : exponent;
    }
    const int power = exponent - fraction;
    if (!plain || p != end || mantissa > (uint64_t(1) << 53) || power < -22 || power > 22)
        return base::parseDouble(text, out);
    double v = static_cast<double>(mantissa);
    v = power < 0 ? v / kPowers[-power] : v * kPowers[power];
    out = negative ? -v : v;
    return true;
}

double doubleOr(std::string_view text, double fallback)
{
    double v = 0;
    return readDouble(trim(text), v) ? v : fallback;
}

int32_t int32Or(std::string_view text, int32_t fallback)
{
    const int64_t v = intOr(text, fallback);
    return v < INT32_MIN || v > INT32_MAX ? fallback : static_cast<int32_t>(v);
}

bool isCountStart(std::string_view line)
{
    if (line.empty())
        return false;
    const char c = line[0];
    if (c == ',' || (c >= '0' && c <= '9'))
        return true;
    // The writer writes signed counts: a negative first count is a count too.
    return c == '-' && line.size() > 1 && line[1] >= '0' && line[1] <= '9';
}

bool startsWithLetter(std::string_view s)
{
    s = trim(s);
    return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The values of "A=" to "D=" in an upper-case coefficient text, read in one
// pass: each where its tag first appears, up to the next blank (0 where the
// tag is missing).
struct Coefficients {
    double value[4] = {};
    bool seen[4] = {};
};

Coefficients coefficientsOf(std::string_view text)
{
    Coefficients c;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned k = static_cast<unsigned>(text[i] - 'A');
        if (k > 3 || text[i + 1] != '=' || c.seen[k])
            continue;
        c.seen[k] = true;
        const std::string_view rest = text.substr(i + 2);
        c.value[k] = doubleOr(rest.substr(0, rest.find(' ')), 0);
    }
    return c;
}

// Lines of a stream read in large chunks into one buffer: a line is a view
// into the buffer, valid until the next call. Lines longer than kMaxLine keep
// their first kMaxLine characters.
class LineReader {
public:
    // sizeHint: the stream's expected size; a file of up to about a megabyte
    // is read with one call.
    LineReader(std::istream &in, uint64_t sizeHint)
        : in(in), file(dynamic_cast<files::FileReadBuf *>(in.rdbuf()) != nullptr ||
                       dynamic_cast<std::filebuf *>(in.rdbuf()) != nullptr)
    {
        const size_t want =
            static_cast<size_t>(std::clamp<uint64_t>(sizeHint + 1, kChunk, kChunk + kMaxLine));
        Spare *kept = spares.get();
        if (kept && kept->buffer && kept->capacity >= want) {
            buffer = std::move(kept->buffer);
            capacity = kept->capacity;
        } else {
            buffer = std::make_unique_for_overwrite<char[]>(want);
            capacity = want;
        }
    }
    ~LineReader()
    {
        Spare *kept = spares.get();
        if (kept && (!kept->buffer || kept->capacity <= capacity)) {
            kept->buffer = std::move(buffer);
            kept->capacity = capacity;
        }
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line without its line end; false at the end of the stream.
    bool next(std::string_view &text, uint64_t &position)
    {
        cutLine = false;
        ended = false;
        for (;;) {
            const char *from = buffer.get() + begin;
            const size_t size = end - begin;
            if (const void *nl = size ? std::memchr(from, '\n', size) : nullptr) {
                const size_t n = static_cast<size_t>(static_cast<const char *>(nl) - from);
                text = cut(std::string_view(from, n));
                begin += n + 1;
                position += n + 1;
                ended = true;
                return true;
            }
            if (size == capacity && capacity < kChunk + kMaxLine) {
                // A line longer than the buffer: the buffer grows (up to the
                // longest line kept and a chunk).
                const size_t grown = std::min(capacity * 2, kChunk + kMaxLine);
                auto bigger = std::make_unique_for_overwrite<char[]>(grown);
                std::memcpy(bigger.get(), buffer.get() + begin, size);
                buffer = std::move(bigger);
                capacity = grown;
                begin = 0;
                end = size;
            }
            if (size >= kMaxLine) {
                // An over-long line: keep its start, skip the rest.
                cutLine = true;
                longLine.assign(from, kMaxLine);
                position += size;
                begin = end = 0;
                for (;;) {
                    if (!fill()) {
                        text = cut(longLine);
                        return true;
                    }
                    const void *nl2 = std::memchr(buffer.get(), '\n', end);
                    if (nl2) {
                        const size_t n =
                            static_cast<size_t>(static_cast<const char *>(nl2) - buffer.get());
                        begin = n + 1;
                        position += n + 1;
                        text = cut(longLine);
                        ended = true;
                        return true;
                    }
                    position += end;
                    begin = end = 0;
                }
            }
            if (!fill()) {
                if (begin == end)
                    return false;
                text = cut(std::string_view(buffer.get() + begin, end - begin));
                position += end - begin;
                begin = end;
                return true;
            }
        }
    }

    // Nothing left to read.
    bool done() const { return atEnd && begin == end; }
    // The last line next() gave was longer than kMaxLine and lost its end.
    bool wasCut() const { return cutLine; }
    // The last line next() gave ended with a line end (not with the stream).
    bool hadLineEnd() const { return ended; }

    // The bytes read ahead and not yet taken as lines.
    std::string_view buffered() const { return {buffer.get() + begin, end - begin}; }
    // Takes the first n bytes of buffered() (whole lines) as read.
    void take(size_t n, uint64_t &position)
    {
        begin += n;
        position += n;
    }
    // Reads more behind buffered(); false when nothing could be added (the
    // end of the stream, or a buffer full of one line).
    bool more()
    {
        if (begin == 0 && end == capacity)
            return false;
        return fill();
    }

private:
    static constexpr size_t kChunk = 1 << 16;

    // The largest buffer of the readers of this thread (at most
    // kChunk + kMaxLine bytes), kept for the next one, so that a load
    // allocates little more than its results (loads of large files otherwise
    // grow and trim the heap every time).
    struct Spare {
        std::unique_ptr<char[]> buffer;
        size_t capacity = 0;
    };
    // (Not a thread-local object: one with a destructor would keep the
    // library from being unloaded while its thread lives.)
    static constinit inline ThreadKept<Spare> spares;

    static std::string_view cut(std::string_view s)
    {
        if (!s.empty() && s.back() == '\r')
            s.remove_suffix(1);
        return s;
    }

    // Moves what is left to the front and reads more behind it.
    bool fill()
    {
        if (atEnd)
            return false;
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const std::streamsize want = static_cast<std::streamsize>(capacity - end);
        const std::streamsize n = in.rdbuf()->sgetn(buffer.get() + end, want);
        if (n <= 0) {
            atEnd = true;
            in.setstate(std::ios::eofbit);
            return false;
        }
        end += static_cast<size_t>(n);
        if (file && n < want) {
            // A file answers less than was asked only at its end (it reads
            // until the system reports the end): no further call is needed.
            atEnd = true;
            in.setstate(std::ios::eofbit);
        }
        return true;
    }

    std::istream &in;
    const bool file;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t begin = 0, end = 0;
    bool atEnd = false;
    bool cutLine = false;
    bool ended = false;
    std::string longLine;
};

class Parser {
public:
    Parser(std::istream &in, const SpcContext &context, SpcContent &out)
        : in(in), reader(in, context.fileSize), ctx(context), out(out)
    {
    }

    // Applies the headers to rec after clearing it as a load clears it; with
    // clearRois false the ROI entries are cleared only when a ROI line names
    // them (the others are left as they were).
    void run(TSpectrumRecord &rec, bool clearRois);

private:
    struct Header {
        bool any = false;     // at least one line read
        bool keyword = false; // at least one line of the format's keywords
        bool lengthSeen = false;
        int64_t length = 0;
        bool countLine = false; // the header ended at a count line
        bool compressed = false;
        int64_t compressedLength = 0;
        uint64_t compressedPos = 0;
    };

    bool readLine(std::string_view &line);
    Header readHeader(TSpectrumRecord &rec);
    void applyLine(TSpectrumRecord &rec, std::string_view line, Header &h);
    void roiLine(TSpectrumRecord &rec, std::string_view up);
    bool readCounts(int32_t length, int32_t subSpectra);
    void readPlainLines(int32_t *values, int32_t &c, int32_t length);
    void takeCountLine(std::string_view text);
    bool countField(int32_t &value, int64_t sub, int32_t channel);
    void refuse(std::string_view field, int64_t sub, int32_t channel, const char *what);
    std::string lineNumberOf(uint64_t at);

    std::istream &in;
    LineReader reader;
    const SpcContext &ctx;
    SpcContent &out;
    uint64_t position = 0;              // byte position behind the last line read
    uint64_t lastLineAt = 0;            // byte position of the last line read
    uint64_t lineAt = 0;                // of the current count line
    bool lineCut = false;               // the current count line lost its end
    bool lineEnded = false;             // the current count line ended with a line end
    std::optional<std::string> pending; // a header line met while reading counts
    std::string held;                   // the pending line while it is the current one
    std::string_view line;              // the current count line
    size_t offset = 0;                  // next value in it
    bool haveLine = false;
    int32_t first = 0, last = 0;                   // sub-spectra of the block
    uint64_t roiNamed[(kRoiSlots + 63) / 64] = {}; // ROI entries named (cleared then)
};

bool Parser::readLine(std::string_view &text)
{
    lastLineAt = position;
    return reader.next(text, position);
}

// The line just read becomes the current count line.
void Parser::takeCountLine(std::string_view text)
{
    line = text;
    offset = 0;
    haveLine = true;
    lineAt = lastLineAt;
    lineCut = reader.wasCut();
    lineEnded = reader.hadLineEnd();
}

Parser::Header Parser::readHeader(TSpectrumRecord &rec)
{
    Header h;
    std::string_view text;
    for (;;) {
        if (pending) {
            held = std::move(*pending);
            pending.reset();
            text = held;
        } else if (!readLine(text)) {
            break;
        }
        h.any = true;
        if (isCountStart(text)) {
            h.countLine = true;
            takeCountLine(text);
            break;
        }
        applyLine(rec, text.substr(0, kMaxHeaderLine), h);
        if (h.compressed)
            break;
    }
    return h;
}

// The keywords of header lines. No keyword is the start of another, so a
// line matches one at most and the first letter picks the few to compare.
enum class Key {
    None, Name, XUnit, YUnit, Length, SubSpcNum, StartSub, StopSub, Comment, RealTime,
    LiveTime, DeadTime, StartTime, StopTime, CalibPoint, FwhmPoint, CalibCoeff, FwhmCoeff,
    EffCoeff, Roi, SpecText, Compressed
};

Key keyOf(std::string_view up)
{
    auto is = [&](std::string_view keyword) { return up.starts_with(keyword); };
    switch (up.empty() ? '\0' : up[0]) {
    case 'C':
        return is("COMMENT")            ? Key::Comment
               : is("CALIBPOINT")       ? Key::CalibPoint
               : is("CALIBCOEFF")       ? Key::CalibCoeff
               : is("COMPRESSEDLENGTH") ? Key::Compressed
                                        : Key::None;
    case 'D':
        return is("DEADTIME") ? Key::DeadTime : Key::None;
    case 'E':
        return is("EFFCOEFF") ? Key::EffCoeff : Key::None;
    case 'F':
        return is("FWHMCPOINT") ? Key::FwhmPoint : is("FWHMCCOEFF") ? Key::FwhmCoeff : Key::None;
    case 'L':
        return is("LENGTH")                        ? Key::Length
               : is("LIVETIME") || is("LIFETIME") ? Key::LiveTime
                                                  : Key::None;
    case 'R':
        return is("REALTIME") ? Key::RealTime : is("ROI") ? Key::Roi : Key::None;
    case 'S':
        return is("SPECTRUM NAME") || is("SPECTRUMNAME") ? Key::Name
               : is("SPECTRUMTEXT")                      ? Key::SpecText
               : is("SUBSPCNUM")                         ? Key::SubSpcNum
               : is("STARTSUBSPC")                       ? Key::StartSub
               : is("STOPSUBSPC")                        ? Key::StopSub
               : is("STARTTIME")                         ? Key::StartTime
               : is("STOPTIME")                          ? Key::StopTime
                                                         : Key::None;
    case 'X':
        return is("XUNIT") ? Key::XUnit : Key::None;
    case 'Y':
        return is("YUNIT") ? Key::YUnit : Key::None;
    default:
        return Key::None;
    }
}

// Copies n bytes to `to` with the ASCII letters in upper case (other bytes,
// those of UTF-8 sequences too, as they are), eight at a time.
void upperAscii(const char *from, char *to, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x = 0;
        std::memcpy(&x, from + i, 8);
        const uint64_t low7 = x & 0x7F7F7F7F7F7F7F7FULL;
        const uint64_t fromA = low7 + 0x1F1F1F1F1F1F1F1FULL; // top bit: at or past 'a'
        const uint64_t pastZ = low7 + 0x0505050505050505ULL; // top bit: past 'z'
        const uint64_t lower = (fromA ^ pastZ) & ~x & 0x8080808080808080ULL;
        x ^= lower >> 2; // 0x80 >> 2: the bit between the cases
        std::memcpy(to + i, &x, 8);
    }
    for (; i < n; ++i) {
        const char c = from[i];
        to[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

void Parser::applyLine(TSpectrumRecord &rec, std::string_view text, Header &h)
{
    // The line in upper case (header lines are at most kMaxHeaderLine long).
    char upperLine[kMaxHeaderLine];
    const size_t n = std::min(text.size(), kMaxHeaderLine);
    upperAscii(text.data(), upperLine, n);
    const std::string_view up(upperLine, n);
    // A line that begins with a keyword of the format shows a header of it.
    const Key key = keyOf(up);
    if (key == Key::None)
        return;
    h.keyword = true;
    text = text.substr(0, n);
    const size_t colon = up.find(':');
    // Texts as written, numbers from the upper-case line: both start behind
    // the first ':' and the character after it.
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : text.substr(std::min(colon + 2, n));
    const std::string_view number =
        colon == std::string_view::npos ? std::string_view() : up.substr(std::min(colon + 2, n));
    auto time = [&](double &field) {
        double v = 0;
        if (const size_t comma = number.find(','); comma == std::string_view::npos) {
            v = doubleOr(number, 0);
        } else {
            char t[kMaxHeaderLine];
            std::memcpy(t, number.data(), number.size());
            t[comma] = '.';
            v = doubleOr(std::string_view(t, number.size()), 0);
        }
        field = base::nearestMillisecond(v);
    };

    switch (key) {
    case Key::None:
        break;
    case Key::Name:
        base::putShortString(rec.SpectrumName, value);
        out.name = true;
        break;
    case Key::XUnit:
        base::putShortString(rec.XUnit, value);
        out.xUnit = true;
        break;
    case Key::YUnit:
        base::putShortString(rec.YUnit, value);
        out.yUnit = true;
        break;
    case Key::Length: {
        int64_t v = 0;
        h.length = base::parseInt(trim(number), v) ? v : 0;
        h.lengthSeen = true;
        break;
    }
    case Key::SubSpcNum:
        rec.SubSpectra = int32Or(number, 1);
        break;
    case Key::StartSub:
        first = int32Or(number, 0);
        break;
    case Key::StopSub:
        last = int32Or(number, 0);
        break;
    case Key::Comment:
        base::putShortString(rec.Comment, trim(value).substr(0, cal::kCommentMax));
        out.comment = true;
        break;
    case Key::RealTime:
        time(rec.RealTime);
        out.realTime = true;
        break;
    case Key::LiveTime:
        time(rec.LiveTime);
        out.liveTime = true;
        break;
    case Key::DeadTime:
        time(rec.DeadTime);
        out.deadTime = true;
        break;
    case Key::StartTime:
    case Key::StopTime: {
        const size_t blank = number.find(' ');
        if (blank == std::string_view::npos)
            return;
        double date = 0, clockTime = 0, stamp = 0;
        if (base::parseDate(number.substr(0, blank), date) &&
            base::parseTime(number.substr(blank + 1), clockTime))
            stamp = date + clockTime;
        else
            stamp = ctx.now ? ctx.now() : 0;
        if (key == Key::StartTime) {
            rec.StartDateTime = stamp;
            out.startTime = true;
        } else {
            rec.StopDateTime = stamp;
            out.stopTime = true;
        }
        break;
    }
    case Key::CalibPoint:
    case Key::FwhmPoint: {
        if (colon == std::string_view::npos)
            return;
        const int64_t point = intOr(up.substr(10, colon - std::min<size_t>(colon, 10)), 0);
        if (point < 1 || point > 50)
            return;
        const std::string_view v = trim(number);
        const size_t blank = v.find(' ');
        double channel = 0, energy = 0;
        if (blank == std::string_view::npos || !readDouble(v.substr(0, blank), channel) ||
            !readDouble(trim(v.substr(blank + 1)), energy))
            return;
        if (key == Key::CalibPoint) {
            rec.CalibChannel[point - 1] = channel;
            rec.CalibEnergy[point - 1] = energy;
        } else {
            rec.FWHMChannel[point - 1] = channel;
            rec.FWHMValue[point - 1] = energy;
        }
        break;
    }
    case Key::CalibCoeff: {
        double *c = rec.EnergyCoeff;
        const Coefficients read = coefficientsOf(number);
        if (!read.seen[3]) {
            // The older three-term form: quadratic, linear, constant.
            c[3] = 0;
            c[2] = read.value[0];
            c[1] = read.value[1];
            c[0] = read.value[2];
        } else {
            c[3] = read.value[0];
            c[2] = read.value[1];
            c[1] = read.value[2];
            c[0] = read.value[3];
        }
        out.energyCalibration = true;
        break;
    }
    case Key::FwhmCoeff: {
        double *c = rec.FWHMCoeff;
        const Coefficients read = coefficientsOf(number);
        c[3] = read.value[0];
        c[2] = read.value[1];
        c[1] = read.value[2];
        c[0] = read.value[3];
        break;
    }
    case Key::EffCoeff: {
        if (colon == std::string_view::npos)
            return;
        std::string_view rest = trim(up.substr(colon + 1));
        for (int k = 0; k < 12 && !rest.empty(); ++k) {
            const size_t blank = rest.find(' ');
            double v = 0;
            if (!readDouble(rest.substr(0, blank), v)) {
                writeLog("QUMAINT32", "Error reading efficiency values");
                out.efficiencyError = true;
                break;
            }
            (k % 2 == 0 ? rec.EfficiencyEnergy : rec.EfficiencyValue)[k / 2] = v;
            rest = blank == std::string_view::npos ? std::string_view() : trim(rest.substr(blank));
        }
        break;
    }
    case Key::Roi:
        roiLine(rec, up);
        break;
    case Key::SpecText: {
        const size_t blank = value.find(' ');
        const int32_t window = int32Or(value.substr(0, blank), 0);
        const std::string_view specText =
            blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
        const std::string_view before(reinterpret_cast<const char *>(rec.SpecText + 1),
                                      rec.SpecText[0]);
        if (window != rec.SpecTextWindow || specText != before)
            rec.SpecTextChanged = 1;
        rec.SpecTextWindow = window;
        base::putShortString(rec.SpecText, specText);
        break;
    }
    case Key::Compressed:
        h.compressed = true;
        h.compressedLength = intOr(number, -1);
        h.compressedPos = position;
        break;
    }
}

void Parser::roiLine(TSpectrumRecord &rec, std::string_view up)
{
    std::string_view s = up;
    s.remove_prefix(3);
    int64_t entry = 0;
    const size_t colon = s.find(':');
    if (colon != std::string_view::npos) {
        entry = intOr(s.substr(0, colon), 1);
        s.remove_prefix(colon + 1);
    }
    auto skipBlanks = [&] {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
    };
    auto field = [&]() -> std::string_view {
        skipBlanks();
        const size_t blank = s.find(' ');
        std::string_view f = s.substr(0, blank);
        s.remove_prefix(blank == std::string_view::npos ? s.size() : blank);
        return f;
    };
    const int32_t left = int32Or(field(), 0);
    const int32_t right = int32Or(field(), 0);
    const std::string_view colourText = field();
    uint64_t colourValue = 0;
    uint32_t colour =
        base::parseHex(colourText, colourValue) ? static_cast<uint32_t>(colourValue) : 0;
    std::string_view roiText;
    bool hasText = false;
    if (!s.empty()) {
        // s starts at the blank behind the colour; the character after it is
        // the marker.
        s.remove_prefix(1);
        if (!s.empty()) {
            if (s.front() == 'H')
                colour |= 0x80000000u;
            s.remove_prefix(1);
            skipBlanks();
            roiText = s;
            hasText = !roiText.empty();
        }
    }
    if (entry < 0 || entry > roi::kMaxRoi)
        return;
    TROIEntry &e = rec.ROI[entry];
    if (uint64_t &named = roiNamed[entry / 64]; !(named >> (entry % 64) & 1)) {
        // The first line of an entry finds it as a load clears it.
        named |= uint64_t(1) << (entry % 64);
        clearRoi(e);
    }
    e.Left = left;
    e.Right = right;
    e.Colour = static_cast<int32_t>(colour & 0x7FFFFFFFu);
    e.Marked = (colour & 0x80000000u) ? 1 : 0;
    if (hasText)
        base::putShortString(e.Text, roiText);
    out.roiLines.push_back(static_cast<int>(entry));
}

// The line number of the byte position at, counted from the start of the
// stream (read again for it: only a refusal asks); the byte position where
// the stream cannot be read again.
std::string Parser::lineNumberOf(uint64_t at)
{
    in.clear();
    in.seekg(0);
    if (!in)
        return "byte " + std::to_string(at);
    uint64_t lineNumber = 1, read = 0;
    char chunk[65536];
    while (read < at) {
        in.read(chunk, static_cast<std::streamsize>(std::min<uint64_t>(sizeof chunk, at - read)));
        const auto n = static_cast<size_t>(in.gcount());
        if (n == 0)
            break;
        lineNumber += static_cast<uint64_t>(std::count(chunk, chunk + n, '\n'));
        read += n;
    }
    return "line " + std::to_string(lineNumber);
}

// Refuses the file at a field of the current count line: the result is -1
// and the reason names the line, the count that was due and the field.
void Parser::refuse(std::string_view field, int64_t sub, int32_t channel, const char *what)
{
    constexpr size_t kShown = 40;
    std::string shown(field.substr(0, kShown));
    for (char &ch : shown)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = '?';
    out.result = -1;
    out.reason = lineNumberOf(lineAt) + ": count " + std::to_string(channel) + " of sub-spectrum " +
                 std::to_string(sub) + " reads \"" + shown +
                 (field.size() > kShown ? "...\"" : "\"") + ", " + what;
}

// The next field of the current count line as a count: a whole number from
// -2147483648 to 2147483647, with an optional sign and blanks or tabs around
// it. Anything else (an empty field, a fraction, an exponent, letters, a
// value beyond 32 bits) refuses the file: false.
bool Parser::countField(int32_t &value, int64_t sub, int32_t channel)
{
    const size_t comma = line.find(',', offset);
    const std::string_view field = line.substr(
        offset, comma == std::string_view::npos ? std::string_view::npos : comma - offset);
    offset = comma == std::string_view::npos ? line.size() : comma + 1;
    if (lineCut) {
        refuse(field, sub, channel, "on a line longer than the reader takes");
        return false;
    }
    std::string_view digits = trim(field);
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus)
        digits.remove_prefix(1);
    const char *const end = digits.data() + digits.size();
    const auto [stop, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() && !plus) {
        refuse(field, sub, channel, "an empty field where a count is due");
        return false;
    }
    if (ec == std::errc::result_out_of_range && stop == end) {
        refuse(field, sub, channel, "beyond what a count holds (-2147483648 to 2147483647)");
        return false;
    }
    if (ec != std::errc() || stop != end || (plus && digits.front() == '-')) {
        refuse(field, sub, channel, "which is no count (a whole number)");
        return false;
    }
    return true;
}

// Takes as many whole plain count lines as the reader holds or can read.
void Parser::readPlainLines(int32_t *values, int32_t &c, int32_t length)
{
    while (c < length) {
        const PlainLines taken = plainLines(reader.buffered(), values, c, length);
        reader.take(taken.used, position);
        if (!taken.atBufferEnd || c >= length || !reader.more())
            return;
    }
}

// Reads the counts of the block's sub-spectra. Each field is a count or the
// file is refused (false, out.result -1): the reader never guesses a value
// nor loses its place. Empty lines are skipped; a file that ends before the
// counts due is refused the same way.
bool Parser::readCounts(int32_t length, int32_t subSpectra)
{
    for (int64_t sub = first; sub <= last; ++sub) {
        SpcRun *run = nullptr;
        int32_t *values = nullptr;
        if (sub >= 0 && sub < subSpectra) {
            if (ctx.countsTo) {
                values = ctx.countsTo(static_cast<int32_t>(sub));
            } else {
                out.runs.push_back({static_cast<int32_t>(sub), 0, {}});
                run = &out.runs.back();
                run->values.resize(static_cast<size_t>(length));
                values = run->values.data();
            }
        }
        int32_t c = 0;
        while (c < length) {
            if (!haveLine || offset >= line.size()) {
                haveLine = false;
                readPlainLines(values, c, length);
                if (c >= length)
                    break;
                // The next count line.
                std::string_view text;
                if (!readLine(text))
                    break;
                if (text.empty())
                    continue;
                takeCountLine(text);
            }
            // Plain counts as the writer writes them ("-12,345,"), straight
            // from the line; any other field is read as countField reads it.
            const char *p = line.data() + offset;
            const char *const end = line.data() + line.size();
            while (c < length && p < end && !lineCut) {
                const char *q = p;
                const bool negative = *q == '-';
                if (negative)
                    ++q;
                const char *const digits = q;
                uint64_t v = 0;
                while (q < end && static_cast<unsigned>(*q - '0') < 10) {
                    v = v * 10 + static_cast<uint64_t>(*q - '0');
                    ++q;
                }
                if (q == digits || q - digits > 10 || (q < end && *q != ','))
                    break;
                const int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
                if (value > INT32_MAX || value < INT32_MIN)
                    break;
                if (values)
                    values[c] = static_cast<int32_t>(value);
                ++c;
                p = q < end ? q + 1 : q;
            }
            offset = static_cast<size_t>(p - line.data());
            if (c < length && offset < line.size()) {
                int32_t v = 0;
                if (!countField(v, sub, c))
                    return false;
                if (values)
                    values[c] = v;
                ++c;
            }
        }
        if (c < length) {
            // The file ended early. A sub-spectrum the spectrum has that the
            // file does not fill refuses the file: its last count may be cut
            // ("143" read as 14) and the rest are missing. (A damaged header
            // may name sub-spectra far beyond those of the spectrum: counts
            // of those are not due.)
            const int64_t due = std::min<int64_t>(last, int64_t(subSpectra) - 1);
            if (sub <= due) {
                out.result = -1;
                out.reason = lineNumberOf(position > 0 ? position - 1 : 0) +
                             ": the file ends after " + std::to_string(c) + " of the " +
                             std::to_string(length) + " counts of sub-spectrum " +
                             std::to_string(sub) +
                             ": it holds fewer counts than its header names (cut short)";
                return false;
            }
            return true;
        }
    }
    // The writer ends every count with ',' or a line end: a last count that
    // ends the file without either may be cut ("143" read as 14).
    if (haveLine && offset >= line.size() && !lineEnded && !lineCut) {
        const std::string_view rest = trim(line);
        if (!rest.empty() && rest.back() != ',') {
            const size_t comma = rest.find_last_of(',');
            const std::string_view lastCount =
                rest.substr(comma == std::string_view::npos ? 0 : comma + 1);
            out.result = -1;
            out.reason = lineNumberOf(lineAt) + ": the last count \"" +
                         std::string(lastCount.substr(0, 20)) +
                         "\" ends the file without ',' or a line end behind it (cut short)";
            return false;
        }
    }
    // Whatever is left of the last count line: a header that continues it
    // (the older form of an appended block) or surplus values.
    if (haveLine && offset < line.size()) {
        const std::string_view rest(line.substr(offset));
        if (startsWithLetter(rest))
            pending = std::string(trim(rest));
    }
    haveLine = false;
    return true;
}

void clearFields(TSpectrumRecord &r, bool clearRois)
{
    r.SpectrumName[0] = r.XUnit[0] = r.YUnit[0] = r.Comment[0] = 0;
    r.Length = r.SubSpectra = 0;
    r.RealTime = r.LiveTime = r.DeadTime = 0;
    r.StartDateTime = r.StopDateTime = 0;
    std::fill(std::begin(r.EnergyCoeff), std::end(r.EnergyCoeff), 0.0);
    std::fill(std::begin(r.FWHMCoeff), std::end(r.FWHMCoeff), 0.0);
    std::fill(std::begin(r.Services), std::end(r.Services), 0);
    std::fill(std::begin(r.EfficiencyEnergy), std::end(r.EfficiencyEnergy), 0.0);
    std::fill(std::begin(r.EfficiencyValue), std::end(r.EfficiencyValue), 0.0);
    if (clearRois)
        for (TROIEntry &e : r.ROI)
            clearRoi(e);
    std::fill(std::begin(r.CalibChannel), std::end(r.CalibChannel), 0.0);
    std::fill(std::begin(r.CalibEnergy), std::end(r.CalibEnergy), 0.0);
    std::fill(std::begin(r.FWHMChannel), std::end(r.FWHMChannel), 0.0);
    std::fill(std::begin(r.FWHMValue), std::end(r.FWHMValue), 0.0);
}

void Parser::run(TSpectrumRecord &rec, bool clearRois)
{
    clearFields(rec, clearRois);
    const Header h = readHeader(rec);
    // A file whose first header has no line of the format (another format's
    // header, a text) is refused before the spectrum is touched: its lines
    // that begin with a digit are no counts of a spectrum.
    if (!h.keyword) {
        out.result = 2;
        out.reason = "no header line of the format: not a spectrum file of this kind";
        return;
    }
    if (rec.SpectrumName[0] == 0)
        base::putShortString(rec.SpectrumName, ctx.fileBaseName);
    const int64_t length = h.lengthSeen ? h.length : ctx.currentLength;
    const int64_t subSpectra = std::max<int32_t>(rec.SubSpectra, 1);
    rec.SubSpectra = static_cast<int32_t>(subSpectra);
    if (length < 1 || length > ctx.maxLength || length * subSpectra > kMaxTotalChannels) {
        out.result = 1;
        out.reason = "length " + std::to_string(length) + " x " + std::to_string(subSpectra) +
                     " sub-spectra does not fit the spectrum";
        return;
    }
    out.length = static_cast<int32_t>(length);
    out.subSpectra = static_cast<int32_t>(subSpectra);
    rec.Length = out.length;
    if (ctx.accept && !ctx.accept(out.length, out.subSpectra)) {
        out.result = 1;
        out.reason = "the spectrum did not take length " + std::to_string(length) + " x " +
                     std::to_string(subSpectra) + " sub-spectra";
        return;
    }

    if (h.compressed) {
        out.isCompressed = true;
        const uint64_t available =
            ctx.fileSize > h.compressedPos ? ctx.fileSize - h.compressedPos : 0;
        if (h.compressedLength <= 0 || uint64_t(h.compressedLength) > available) {
            out.result = -1;
            out.reason = "compressed block of " + std::to_string(h.compressedLength) +
                         " bytes at byte " + std::to_string(h.compressedPos) + " exceeds the file";
            return;
        }
        // One value takes at most an escape and three bytes: a longer block
        // holds nothing the spectrum can use.
        const int64_t need = int64_t(length) * (1 + 3);
        out.compressed.resize(static_cast<size_t>(std::min(h.compressedLength, need)));
        in.clear();
        in.seekg(static_cast<std::streamoff>(h.compressedPos));
        in.read(reinterpret_cast<char *>(out.compressed.data()),
                static_cast<std::streamsize>(out.compressed.size()));
        if (!in || in.gcount() != static_cast<std::streamsize>(out.compressed.size())) {
            out.compressed.clear();
            out.result = -1;
            out.reason = "compressed block cut short";
            return;
        }
        out.result = 0;
        return;
    }
    if (!h.countLine) {
        out.result = 2;
        out.reason = "no count line";
        return;
    }
    // A refused file gives no counts at all.
    if (!readCounts(out.length, out.subSpectra)) {
        out.runs.clear();
        return;
    }
    out.result = 0;
    // Further blocks of the same size add their sub-spectra.
    for (;;) {
        if (!pending && reader.done())
            break;
        // A block begins with a line of the header: count lines that follow
        // a whole block are surplus, not counts of another block.
        const Header next = readHeader(rec);
        if (!next.keyword || !next.countLine)
            break;
        const int64_t nextLength = next.lengthSeen ? next.length : out.length;
        if (nextLength != out.length || std::max<int32_t>(rec.SubSpectra, 1) != out.subSpectra)
            break;
        if (!readCounts(out.length, out.subSpectra)) {
            out.runs.clear();
            return;
        }
    }
    rec.Length = out.length;
    rec.SubSpectra = out.subSpectra;
}

} // namespace

void clearRoi(TROIEntry &e)
{
    e.Left = e.Right = e.Colour = 0;
    e.Marked = 0;
    std::fill(std::begin(e.GaussParams), std::end(e.GaussParams), 0.0);
    e.Text[0] = 0;
}

bool roiCleared(const TROIEntry &e)
{
    uint64_t gauss = 0;
    for (const double g : e.GaussParams)
        gauss |= std::bit_cast<uint64_t>(g);
    return (e.Left | e.Right | e.Colour | e.Marked | e.Text[0]) == 0 && gauss == 0;
}

SpcContent parseSpc(std::istream &in, const TSpectrumRecord &start, const SpcContext &context)
{
    SpcContent out;
    out.record = std::make_unique<TSpectrumRecord>(start);
    Parser(in, context, out).run(*out.record, true);
    return out;
}

SpcContent parseSpcInto(std::istream &in, TSpectrumRecord &scratch, const SpcContext &context)
{
    SpcContent out;
    Parser(in, context, out).run(scratch, false);
    return out;
}

} // namespace core::spc
