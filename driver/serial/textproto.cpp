// The text protocol: command lines ended by CR, the instrument's echo, the
// answer and the prompt "OK:  "; unit addressing on a shared COM port.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/strings.h"
#include "driver/driver.h"
#include "driver/host.h"
#include "driver/serial/serial.h"

namespace drv::serial {

namespace {

// The three-letter query and set codes of the serial parameters.
constexpr const char *kQueryCodes[] = {"?ll", "?cg", "?ul", "?tl", "?os", "?hv", "?wr",
                                       "?fg", "?ga", "?ec", "?cs", "?ns", "?ac"};
constexpr const char *kSetCodes[] = {"!ll", "!cg", "!ul", "!tl", "!os", "!hv", "!wr",
                                     "!fg", "!ga", "!ec", "!cs", "!ns", "!ac"};
constexpr int kParameterCount = 13;

std::function<int()> reader(DrvPortRecord &p)
{
    return [&p] { return serialReadByte(p); };
}

bool blocked(DrvPortRecord &p) { return p.ErrorFlag != 0; }

size_t echoOffset(DrvPortRecord &p, std::string_view query) { return p.IrLink ? 0 : query.size(); }

// Sends the query and reads its reply up to the colon.
ReplyEnd queryReply(std::string_view query, DrvPortRecord &p, int limit, std::string &text)
{
    serialSendLine(query, p);
    if (blocked(p))
        return ReplyEnd::Timeout;
    return readReply(reader(p), limit, text);
}

} // namespace

ReplyEnd readReply(const std::function<int()> &next, int limit, std::string &text)
{
    text.clear();
    while (static_cast<int>(text.size()) < limit) {
        int b = next();
        if (b < 0)
            return ReplyEnd::Timeout;
        if (b == ':') {
            next();
            next();
            return ReplyEnd::Colon;
        }
        text.push_back(static_cast<char>(b));
    }
    return ReplyEnd::TooLong;
}

bool endsInOk(std::string_view text) { return base::endsWithNoCase(text, "OK"); }

namespace {

// The number at offset, read as scanf reads "%d" or "%X": blanks first, a
// sign, then digits; nothing when no digit follows.
std::optional<int64_t> parseAt(std::string_view text, size_t offset, int base)
{
    if (offset > text.size())
        return std::nullopt;
    size_t i = offset;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (base == 16 && i + 1 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * static_cast<uint64_t>(base) +
            static_cast<uint64_t>(d); // wraps like the C library's 32-bit result below
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // The instrument's numbers are 32-bit; longer texts wrap as they did.
    const int64_t value = base == 16 ? static_cast<int64_t>(static_cast<uint32_t>(v))
                                     : static_cast<int64_t>(static_cast<int32_t>(v));
    return negative ? -value : value;
}

} // namespace

std::optional<int64_t> parseDecimalAt(std::string_view text, size_t offset)
{
    return parseAt(text, offset, 10);
}
std::optional<int64_t> parseHexAt(std::string_view text, size_t offset)
{
    return parseAt(text, offset, 16);
}

// Selects this port's instrument on a shared COM port.
void sendUnitAddress(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    if (!s.unitAddressing || p.ErrorFlag)
        return;
    serialWriteRaw("!ou0\r", p);
    char text[40];
    std::snprintf(text, sizeof text, "#%d\r!ou1\r", p.PhysIndex);
    serialWriteRaw(text, p);
    serialWaitPrompt(p);
    serialWriteRaw("\r", p);
    serialWaitPrompt(p);
}

void serialSendLine(std::string_view text, DrvPortRecord &p)
{
    if (blocked(p))
        return;
    sendUnitAddress(p);
    if (blocked(p))
        return;
    serialFlushInput(p);
    std::string line(text);
    line += '\r';
    serialWriteRaw(line, p);
}

int serialCommand(std::string_view text, DrvPortRecord &p)
{
    serialSendLine(text, p);
    serialWaitPrompt(p);
    return p.ErrorFlag ? -1 : 0;
}

// Reads until the prompt tail "K:  " (at most 128 bytes) or a time-out.
bool serialWaitPrompt(DrvPortRecord &p)
{
    if (blocked(p))
        return false;
    char tail[4] = {0, 0, 0, 0};
    for (int i = 0; i < 128; ++i) {
        int b = serialReadByte(p);
        if (b < 0)
            return false;
        std::memmove(tail, tail + 1, 3);
        tail[3] = static_cast<char>(b);
        if (std::memcmp(tail, "K:  ", 4) == 0)
            return true;
    }
    return false;
}

int64_t serialSetInt(std::string_view text, int64_t value, DrvPortRecord &p)
{
    char line[80];
    std::snprintf(line, sizeof line, "%.*s %d", static_cast<int>(text.size()), text.data(),
                  static_cast<int>(value));
    serialSendLine(line, p);
    serialWaitPrompt(p);
    return value;
}

int64_t setPadded(std::string_view text, int64_t value, DrvPortRecord &p)
{
    char line[80];
    std::snprintf(line, sizeof line, "%.*s%05ld", static_cast<int>(text.size()), text.data(),
                  static_cast<long>(static_cast<int32_t>(value)));
    serialSendLine(line, p);
    serialWaitPrompt(p);
    return value;
}

// A decimal answer of at most limit characters after the echo; -1 when the
// instrument does not end with its prompt.
static int64_t queryDecimal(std::string_view text, DrvPortRecord &p, int limit)
{
    std::string reply;
    ReplyEnd end = queryReply(text, p, limit, reply);
    if (end == ReplyEnd::TooLong)
        serialFlushInput(p);
    if (end != ReplyEnd::Colon || !endsInOk(reply))
        return -1;
    return parseDecimalAt(reply, echoOffset(p, text)).value_or(-1);
}

int64_t serialQueryInt(std::string_view text, DrvPortRecord &p)
{
    return queryDecimal(text, p, 40);
}

int64_t queryNumber(std::string_view text, DrvPortRecord &p) { return queryDecimal(text, p, 20); }

int queryNumbers(std::string_view text, DrvPortRecord &p, std::span<int64_t> out)
{
    std::string reply;
    ReplyEnd end = queryReply(text, p, 40, reply);
    if (end == ReplyEnd::TooLong)
        serialFlushInput(p);
    if (end != ReplyEnd::Colon || !endsInOk(reply) || p.ErrorFlag)
        return -1;
    size_t pos = echoOffset(p, text);
    for (int64_t &v : out) {
        std::optional<int64_t> n = parseDecimalAt(reply, pos);
        if (!n)
            return -1;
        v = *n;
        while (pos < reply.size() && std::isspace(static_cast<unsigned char>(reply[pos])))
            ++pos;
        if (pos < reply.size() && (reply[pos] == '-' || reply[pos] == '+'))
            ++pos;
        while (pos < reply.size() && std::isdigit(static_cast<unsigned char>(reply[pos])))
            ++pos;
    }
    return 1;
}

std::optional<std::string> serialQueryText(std::string_view text, DrvPortRecord &p)
{
    std::string reply;
    ReplyEnd end = queryReply(text, p, 40, reply);
    if (end == ReplyEnd::TooLong)
        serialFlushInput(p);
    if (end != ReplyEnd::Colon || !endsInOk(reply))
        return std::nullopt;
    const size_t off = echoOffset(p, text);
    return off <= reply.size() ? reply.substr(off) : std::string();
}

std::optional<std::string> queryLine(std::string_view text, DrvPortRecord &p)
{
    serialSendLine(text, p);
    if (blocked(p))
        return std::nullopt;
    std::string line;
    for (;;) {
        int b = serialReadByte(p);
        if (b < 0)
            return std::nullopt;
        if (b == '\r')
            break;
        if (line.size() < 40)
            line.push_back(static_cast<char>(b));
    }
    serialWaitPrompt(p);
    if (p.ErrorFlag)
        return std::nullopt;
    return line;
}

namespace {

// Reads until the text ends in "OK" (at least 4 characters) and drops the
// colon and blank after it; false when limit characters pass first.
bool readUntilOk(DrvPortRecord &p, int limit, std::string &text)
{
    text.clear();
    for (;;) {
        int b = serialReadByte(p);
        if (b < 0)
            return false;
        text.push_back(static_cast<char>(b));
        if (text.size() >= 4 && endsInOk(text)) {
            serialReadByte(p);
            serialReadByte(p);
            return true;
        }
        if (static_cast<int>(text.size()) > limit) {
            serialFlushInput(p);
            return false;
        }
    }
}

} // namespace

int64_t serialQueryError(DrvPortRecord &p)
{
    serialSendLine("?sr", p);
    std::string text;
    if (blocked(p) || !readUntilOk(p, 19, text))
        return -1;
    if (text.find("ERROR") != std::string::npos)
        return -1;
    return parseHexAt(text, p.IrLink ? 0 : 3).value_or(-1);
}

int serialNumberQuery(DrvPortRecord &p, int64_t &high, int64_t &low)
{
    serialSendLine("ser", p);
    if (blocked(p))
        return -1;
    if (!p.IrLink) {
        if (serialReadByte(p) < 0)
            return -1;
        serialReadByte(p);
        serialReadByte(p);
    }
    std::string text;
    if (!readUntilOk(p, 29, text) || text.find("ERROR") != std::string::npos)
        return -1;
    std::optional<int64_t> h = parseHexAt(text, 0);
    size_t dash = text.find('-');
    if (!h || dash == std::string::npos)
        return -1;
    std::optional<int64_t> l = parseHexAt(text, dash + 1);
    if (!l)
        return -1;
    high = *h;
    low = *l;
    return 1;
}

int64_t hexQuery(DrvPortRecord &p, std::string_view text)
{
    serialSendLine(text, p);
    std::string reply;
    if (blocked(p))
        return -1;
    ReplyEnd end = readReply(reader(p), 65, reply);
    if (end == ReplyEnd::TooLong) {
        serialFlushInput(p);
        return 200;
    }
    if (end != ReplyEnd::Colon)
        return -1;
    if (!endsInOk(reply))
        return 300;
    if (reply.size() < 17)
        return -1;
    return parseHexAt(reply, reply.size() - 17).value_or(-1);
}

int64_t getFromVelkrin(int index, DrvPortRecord &p)
{
    if (index < 0 || index >= kParameterCount)
        return -1;
    const std::string_view query = kQueryCodes[index];
    serialSendLine(query, p);
    if (blocked(p))
        return -1;
    if (!p.IrLink) {
        for (char expected : query) {
            int b = serialReadByte(p);
            if (b < 0 || (b & 0x80) || b != static_cast<unsigned char>(expected))
                return -1;
        }
    }
    std::string reply;
    ReplyEnd end = readReply(reader(p), 66, reply);
    if (end == ReplyEnd::TooLong) {
        serialFlushInput(p);
        return -1;
    }
    if (end != ReplyEnd::Colon || !endsInOk(reply))
        return -1;
    return parseHexAt(reply, p.IrLink ? 3 : 0).value_or(-1);
}

int64_t getVelkrinDac(int index, DrvPortRecord &p)
{
    int64_t v = getFromVelkrin(index, p);
    if (v == -1)
        v = getFromVelkrin(index, p);
    if (v == -1) {
        p.ErrorFlag = 1;
        return 0;
    }
    return v;
}

void setVelkrinDac(int index, int64_t value, DrvPortRecord &p)
{
    if (index < 0 || index >= kParameterCount)
        return;
    char line[40];
    std::snprintf(line, sizeof line, "%3s%03d", kSetCodes[index], static_cast<int>(value));
    serialSendLine(line, p);
    serialWaitPrompt(p);
}

int64_t queryHex(std::string_view text, DrvPortRecord &p)
{
    std::string reply;
    ReplyEnd end = queryReply(text, p, 40, reply);
    if (end == ReplyEnd::TooLong)
        serialFlushInput(p);
    if (end != ReplyEnd::Colon || !endsInOk(reply))
        return -1;
    return parseHexAt(reply, echoOffset(p, text)).value_or(-1);
}

// The clock reply: numbers that each follow a '+', blank, ':' or line feed.
bool getInstrumentDateTime(std::string_view text, DrvPortRecord &p, InstrumentClock &c)
{
    std::optional<std::string> line = queryLine(text, p);
    if (!line)
        return false;
    int values[8] = {};
    size_t pos = 0;
    for (int k = 0; k < 8; ++k) {
        pos = line->find_first_of("+ :\n", pos);
        if (pos == std::string::npos)
            return false;
        ++pos;
        std::optional<int64_t> v = parseDecimalAt(*line, pos);
        if (!v)
            return false;
        values[k] = static_cast<int>(*v);
    }
    c.year = values[0] <= 90 ? 2000 + values[0] : 1900 + values[0];
    c.month = values[1];
    c.day = values[2];
    c.hour = values[4];
    c.minute = values[5];
    c.second = values[6];
    c.hundredths = values[7];
    return true;
}

int setInstrumentDateTime(std::string_view text, DrvPortRecord &p, const InstrumentClock &c)
{
    int yy = c.year - 2000;
    if (c.year <= 2000)
        yy += 100;
    char line[80];
    std::snprintf(line, sizeof line, "%.*s%02d:%02d:%02d:00:%02d:%02d:%02d:%02d",
                  static_cast<int>(text.size()), text.data(), yy, c.month, c.day, c.hour, c.minute,
                  c.second, c.hundredths);
    return serialCommand(line, p);
}

int syncInstrumentClock(DrvPortRecord &p)
{
    host::WallTime now = host::wallTime();
    InstrumentClock c{.year = now.year,
                      .month = now.month,
                      .day = now.day,
                      .hour = now.hour,
                      .minute = now.minute,
                      .second = now.second,
                      .hundredths = 0};
    return setInstrumentDateTime("!st", p, c);
}

void adcOn(Driver &, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    DrvSpecRecord *spec = p.Spectrum;
    if (spec && spec->InstrumentHistogram && hasTrait(p, HistogramModes)) {
        serialCommand(spec->AcqMode == 2 || spec->AcqMode == 3 ? "adcm" : "adcs", p);
    } else if (hasTrait(p, StreamsEvents)) {
        serialCommand("adcd", p);
        s.eventMask = 128;
    } else {
        s.eventMask = 0;
    }
    serialCommand("adcon", p);
}

void adcOff(DrvPortRecord &p)
{
    if (p.FreeRun)
        return;
    serialCommand("adcoff", p);
    if (hasTrait(p, HistogramModes))
        serialCommand("adcs", p);
}

void stopWithReset(DrvPortRecord &p)
{
    serialCommand("adcoff", p);
    if (hasTrait(p, HistogramModes)) {
        serialCommand("adcs", p);
        serialCommand("adcm", p);
    }
}

} // namespace drv::serial
