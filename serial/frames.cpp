#include "serial/frames.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/numtext.h"
#include "base/strings.h"

namespace comm {

namespace {

unsigned byteSum(std::string_view s)
{
    unsigned sum = 0;
    for (unsigned char c : s)
        sum += c;
    return sum;
}

using base::upper;

std::string_view trimLeft(std::string_view s) { return base::trimmedLeft(s, " "); }

// Removes everything through the first blank; a text without a blank stays.
std::string_view dropWord(std::string_view s)
{
    const size_t blank = s.find(' ');
    return blank == std::string_view::npos ? s : s.substr(blank + 1);
}

bool readNumber(std::string_view s, double &v) { return base::parseDouble(s, v); }

bool isDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// ---- ARL ----

std::optional<std::string> arlFrame(std::string_view payload)
{
    if (payload.size() > kArlPayloadMax)
        return std::nullopt;
    char len[8];
    std::snprintf(len, sizeof len, "%04u", static_cast<unsigned>(payload.size() + 5));
    std::string f;
    f.reserve(payload.size() + 9);
    f += STX;
    f += len;
    f += payload;
    char sum[8];
    std::snprintf(sum, sizeof sum, "%03u", byteSum(f) % 256);
    f += sum;
    f += ETX;
    return f;
}

ArlReceived arlCheck(std::string_view frame)
{
    if (frame.size() < 11)
        return {ArlCheck::BadLength, std::string(frame)};
    // The fields are read digit by digit as code minus '0', as the changers
    // compute them; a non-digit simply gives a value that does not match.
    long declared = 0;
    for (size_t i = 1; i <= 4; ++i)
        declared = declared * 10 + (static_cast<unsigned char>(frame[i]) - '0');
    if (static_cast<long>(frame.size()) != declared + 4)
        return {ArlCheck::BadLength, std::string(frame)};
    const size_t sumAt = frame.size() - 4;
    long sum = 0;
    for (size_t i = sumAt; i < sumAt + 3; ++i)
        sum = sum * 10 + (static_cast<unsigned char>(frame[i]) - '0');
    std::string payload(frame.substr(5, frame.size() - 9));
    if (sum != static_cast<long>(byteSum(frame.substr(0, sumAt)) % 256))
        return {ArlCheck::BadChecksum, std::move(payload)};
    return {ArlCheck::Valid, std::move(payload)};
}

// ---- FHZ621 ----

std::string fhz621Frame(std::string_view text)
{
    std::string f;
    f += BEL;
    f += "00";
    f += text;
    char sum[4];
    std::snprintf(sum, sizeof sum, "%.2X", byteSum(f) % 256);
    f += sum;
    f += ETX;
    return f;
}

std::optional<std::string> fhz621Answer(std::string_view line)
{
    if (line.size() < 4)
        return std::nullopt;
    if (line.front() == BEL)
        line.remove_prefix(3);
    if (line.size() > 2)
        line.remove_suffix(2);
    return std::string(line);
}

bool fhz621Unanswered(std::string_view text)
{
    const std::string u = upper(text);
    return u.find("CG") != std::string::npos || u.find("CT") != std::string::npos;
}

// ---- BCL40 ----

std::optional<std::string> bcl40Frame(std::string_view text)
{
    if (text.size() > kBcl40TextMax)
        return std::nullopt;
    std::string f;
    f += STX;
    f += text;
    f += CR;
    f += LF;
    return f;
}

std::optional<std::string> bcl40Code(std::string_view line)
{
    if (line.find(STX) == std::string_view::npos || line.find(CAN) != std::string_view::npos)
        return std::nullopt;
    if (line.size() < 2 || line[1] < '0' || line[1] > '9')
        return std::nullopt;
    line.remove_prefix(1);
    return std::string(dropWord(dropWord(line)));
}

// ---- SIG ----

SigStatus sigStatus(std::string_view line)
{
    SigStatus st;
    line = line.substr(0, kSigLineMax);
    if (line.size() != 17)
        return st;
    const std::string_view digits = line.substr(1);
    uint64_t w1 = 0, w2 = 0, v = 0;
    if (!base::parseHex(digits.substr(0, 4), w1) || !base::parseHex(digits.substr(4, 4), w2) ||
        !base::parseHex(digits.substr(8, 8), v))
        return st;
    if (v >= 0xFFFF && !base::parseHex(digits.substr(8, 4), v))
        return st;
    st.word1 = static_cast<uint16_t>(w1);
    st.word2 = static_cast<uint16_t>(w2);
    st.value = static_cast<int32_t>(v);
    st.invalid = false;
    return st;
}

// ---- FH 40 G ----

std::optional<std::string> fh40gCommand(int type, std::string_view value)
{
    auto with = [&](std::string_view head) {
        std::string s(head);
        s += value;
        s += LF;
        return s;
    };
    switch (type) {
    case 1:
        return std::string("R\n");
    case 2:
        return std::string("DR\n");
    case 3:
        return std::string("jR\n");
    case 4:
        return std::string("ZR\n");
    case 5:
        return std::string("YR\n");
    case 6:
        return std::string("#R\n");
    case 7:
        return std::string("UR\n");
    case 8:
        return std::string("AR\n");
    case 21:
        return with("jW");
    case 22:
        return with("ZW");
    case 23:
        return with("YW");
    case 24:
        return with("AW");
    case 31:
        return std::string("clr\n");
    case 32:
        return std::string("A1\n");
    case 33:
        return std::string("A0\n");
    case 34:
        return std::string("M\n");
    default:
        return std::nullopt;
    }
}

std::string fh40gStatusText(std::string_view code)
{
    static constexpr std::array<std::string_view, 8> texts{
        "Probe status: OK",
        "Exterior Probe status: OK",
        "Probe status: Display Range Overflow",
        "Exterior Probe status: Display Range Overflow",
        "Probe status: Dose Rate Alert",
        "Exterior Probe status: Dose Rate Alert",
        "Probe status: Dose Rate Alert and Display Range Overflow",
        "Exterior Probe status: Dose Rate Alert and Display Range Overflow",
    };
    int32_t n = 0;
    if (!base::parseInt32(code, n) || code.find_first_of("$xX") != std::string_view::npos)
        return "Error->InterpretFH40GStatus: Cannot interpret FH40G status!";
    if (n >= 0 && n < static_cast<int32_t>(texts.size()))
        return std::string(texts[static_cast<size_t>(n)]);
    return std::to_string(n);
}

std::string fh40gUnitText(char code)
{
    static constexpr std::array<std::string_view, 6> units{"\xB5Sv/h", "\xB5Gy/h", "\xB5R/h",
                                                           "cpm",      "1/s",      "cps"};
    if (code >= '0' && code <= '5')
        return std::string(units[static_cast<size_t>(code - '0')]);
    return "Error->InterpretFH40GDimension: Cannot interpret FH40G dimension!";
}

namespace {

std::string doseRate(std::string_view content)
{
    const std::string conversion = "Error->FH40GReadDoseRate: Conversion Error!";
    if (content.size() < 6)
        return conversion;
    const std::string status = fh40gStatusText(content.substr(content.size() - 2));
    if (status.find("Error") != std::string::npos)
        return status;
    const std::string unit = fh40gUnitText(content[content.size() - 4]);
    if (unit.find("Error") != std::string::npos)
        return unit;
    const std::string_view value = trimLeft(content.substr(0, content.size() - 6));
    double v = 0;
    if (value.size() != 9 || value.find(' ') != std::string_view::npos || value[1] != '.' ||
        !readNumber(value, v))
        return conversion;
    return base::floatToStr(v) + "@" + unit + "@" + status;
}

bool validDate(int y, int m, int d)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string dateTime(std::string_view c)
{
    if (c.size() != 12)
        return "Error->FH40GReadDateTime: Illegal date/time format!";
    const std::string bad = "Error->FH40GReadDateTime: Conversion Error!";
    if (!isDigits(c))
        return bad;
    auto two = [&](size_t at) { return (c[at] - '0') * 10 + (c[at + 1] - '0'); };
    const int yy = two(0), mo = two(2), dd = two(4), hh = two(6), mi = two(8), ss = two(10);
    if (!validDate(2000 + yy, mo, dd) || hh > 23 || mi > 59 || ss > 59)
        return bad;
    char out[64];
    std::snprintf(out, sizeof out, "%02d.%02d.%02d@%02d:%02d:%02d@", dd, mo, yy, hh, mi, ss);
    return std::string(out) + "FH40GReadDateTime: Reading date / time OK!";
}

std::string svg2(std::string_view content)
{
    const std::string bad = "Error->SVG2ReadDoseRate: Conversion Error!";
    std::vector<std::string_view> f;
    size_t at = 0;
    while (at < content.size()) {
        while (at < content.size() && content[at] == ' ')
            ++at;
        const size_t end = std::min(content.find(' ', at), content.size());
        if (end > at)
            f.push_back(content.substr(at, end - at));
        at = end;
    }
    if (f.size() < 4)
        return bad;
    const std::string_view external = f[0], rate = f[1], probe = f[2], unitCode = f[3];
    std::string status = "OK";
    std::string unit = "\xB5Sv/h";
    if (rate == "0.0000E+0")
        status = "Error<>SVG2: no dose rate value";
    if (probe != "0")
        status = "SVG2: external probe detected";
    if (unitCode != "0") {
        status = "Error->SVG2: wrong dimension";
        unit = std::string(unitCode);
    }
    if (probe == "0")
        return std::string(rate) + "@" + unit + "@" + status;
    double ext = 0;
    if (!readNumber(external, ext))
        return bad;
    return std::string(ext >= 100 ? rate : external) + "@" + unit + "@" + status;
}

std::string number(std::string_view content, double divisor, std::string_view error)
{
    double v = 0;
    if (!readNumber(content, v))
        return std::string(error);
    return base::floatToStr(v / divisor);
}

} // namespace

std::string fh40gInterpret(int type, std::string_view answer)
{
    if (answer == "#")
        return "OK";
    const std::string_view content = answer.empty() ? answer : answer.substr(1);
    switch (type) {
    case 1:
        return doseRate(content);
    case 2:
        return content.empty() ? fh40gUnitText(0) : fh40gUnitText(content.front());
    case 3:
        return number(content, 1, "Error->FH40GReadDoseRateAlarmLevel: Conversion Error!");
    case 4:
        return dateTime(content);
    case 5:
        return content.size() < 7 ? std::string(content)
                                  : "Error->FH40GReadHardwareName: Illegal hardware name format!";
    case 6:
        return std::string(content);
    case 7: {
        const std::string v =
            number(content, 10, "Error->FH40GReadBatteryPower: Conversion Error!");
        return v.rfind("Error", 0) == 0 ? v : v + " V";
    }
    case 8:
        return number(content, 1, "Error->FH40GReadDoseAlarmLevel: Conversion Error!");
    case 34:
        return svg2(content);
    default:
        return std::string();
    }
}

// ---- S7 PLC ----

SpsLine spsLine(std::string_view command, int number, std::string_view data)
{
    std::string line;
    if (command.find("resa") != std::string_view::npos) {
        line = command;
    } else if (command == "a00") {
        if (number < 1 || number > 3)
            return {false, "Error: Siemens SPS S7 -> Invalid SPS Port number!"};
        line = "a00";
        line += static_cast<char>('a' + number - 1);
    } else if (command == "aa0") {
        line = "aa0" + std::to_string(number) + " " + std::string(data);
    } else {
        line = command;
        if (number >= 10 && number <= 99 && !line.empty())
            line.pop_back();
        line += std::to_string(number);
    }
    line += LF;
    return {true, line};
}

std::optional<std::string> spsAnswer(std::string_view answer)
{
    if (answer.size() != 9 || answer.find("???") != std::string_view::npos)
        return std::nullopt;
    const size_t mark = answer.find('!');
    if (mark == std::string_view::npos)
        return std::string(answer.substr(0, 4));
    return std::string(answer.substr(mark + 1, 4));
}

SpsResult spsResult(std::string_view command, std::string_view data, std::string_view value)
{
    const SpsResult failed{-1, std::string(kSpsCommError)};
    auto has = [&](std::string_view w) { return command.find(w) != std::string_view::npos; };
    if (has("a00")) {
        uint64_t v = 0;
        if (value.size() != 4 || !base::parseHex(value, v))
            return failed;
        return {1, std::to_string(v / 8)};
    }
    if (has("i00") || has("s00") || has("r00")) {
        if (value.find("0000") != std::string_view::npos)
            return {1, "0"};
        if (value.find("1111") != std::string_view::npos)
            return {1, "1"};
        return failed;
    }
    if (has("aa0")) {
        if (value.find('!') == std::string_view::npos && value.find(data) != std::string_view::npos)
            return {1, std::string(value)};
        return failed;
    }
    return {-1, std::string(value)};
}

// ---- F&J ----

std::optional<std::string> fandjReading(std::string_view line)
{
    static constexpr std::string_view mark = "LPM-> ";
    const size_t at = line.find(mark);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = trimLeft(line.substr(at + mark.size()));
    return std::string(rest.substr(0, std::min(rest.find(' '), rest.size())));
}

// ---- Scale ----

std::optional<double> scaleWeight(std::string_view line)
{
    if (line.size() != 16 && line.size() != 18 && line.size() != 20)
        return std::nullopt;
    std::string_view head = line.substr(0, 7);
    const double sign = head.front() == '-' ? -1.0 : 1.0;
    head = trimLeft(head.substr(1));
    head = head.substr(0, std::min(head.find(' '), head.size()));
    double v = 0;
    if (!readNumber(head, v))
        v = 9999;
    return v * sign;
}

// ---- GPS ----

std::optional<GpsFix> ggaFix(std::string_view sentence)
{
    if (sentence.substr(0, 6) != "$GPGGA")
        return std::nullopt;
    std::vector<std::string_view> f;
    size_t at = 0;
    while (f.size() < 7) {
        const size_t comma = sentence.find(',', at);
        f.push_back(sentence.substr(at, comma == std::string_view::npos ? std::string_view::npos
                                                                        : comma - at));
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    if (f.size() < 7)
        return std::nullopt;
    auto coordinate = [](std::string_view t, double &v) {
        while (!t.empty() && t.front() == '0')
            t.remove_prefix(1);
        if (t.empty()) {
            v = 0;
            return true;
        }
        // Only plain decimals: no sign, blank, exponent or hex form.
        for (char c : t)
            if ((c < '0' || c > '9') && c != '.')
                return false;
        return readNumber(t, v);
    };
    GpsFix fix;
    if (!coordinate(f[2], fix.latitude) || !coordinate(f[4], fix.longitude))
        return std::nullopt;
    fix.northSouth = f[3].empty() ? 0 : f[3].front();
    fix.eastWest = f[5].empty() ? 0 : f[5].front();
    fix.quality =
        !f[6].empty() && f[6].front() >= '0' && f[6].front() <= '9' ? f[6].front() - '0' : 0;
    return fix;
}

// ---- Open request ----

uint32_t openWParam(const OpenRequest &r)
{
    return (static_cast<uint32_t>(r.port) & 0xFF) | (static_cast<uint32_t>(r.deviceType) & 0xFF)
                                                        << 8;
}

uint32_t openLParam(const OpenRequest &r)
{
    return (static_cast<uint32_t>(r.baudCode) & 0xFF) |
           (static_cast<uint32_t>(static_cast<unsigned char>(r.parity)) << 8) |
           (static_cast<uint32_t>(r.dataBits) & 0xFF) << 16 |
           (static_cast<uint32_t>(r.stopBits) & 0xFF) << 24;
}

OpenRequest decodeOpen(uint32_t w, uint32_t l)
{
    OpenRequest r;
    r.port = static_cast<int>(w & 0xFF);
    r.deviceType = static_cast<int>(w >> 8 & 0xFF);
    r.baudCode = static_cast<int>(l & 0xFF);
    r.parity = static_cast<char>(l >> 8 & 0xFF);
    r.dataBits = static_cast<int>(l >> 16 & 0xFF);
    r.stopBits = static_cast<int>(l >> 24 & 0xFF);
    return r;
}

int baudOfCode(int code)
{
    static constexpr int rates[] = {1200,  2400,  4800,  9600,  14400,
                                    19200, 28800, 38400, 57600, 115200};
    static_assert(std::size(rates) == kBaudCodes);
    return code >= 1 && code <= kBaudCodes ? rates[code - 1] : 2400;
}

} // namespace comm
