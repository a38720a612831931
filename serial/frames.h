#pragma once
// Frames the library writes to its serial instruments and readers of what
// they answer. Everything here is a pure function over bytes (texts are
// CP1252 byte strings), so the port code and the tests share one decoder and
// every received length is checked before a field is read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "include/qumamessages.h"

namespace comm {

inline constexpr char STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, BEL = 7, LF = 10, CR = 13,
                      NAK = 21, CAN = 24;

// ---- ARL and GESIS sample changers -------------------------------------
// STX, four-digit length (payload + 5), payload, three-digit byte sum modulo
// 256 of everything before it, ETX.
inline constexpr size_t kArlFrameMax = 1000;
inline constexpr size_t kArlPayloadMax = kArlFrameMax - 9;

// The frame of a payload; nothing when the payload is longer than
// kArlPayloadMax.
std::optional<std::string> arlFrame(std::string_view payload);

enum class ArlCheck { Valid, BadChecksum, BadLength };
struct ArlReceived {
    ArlCheck check;
    // Valid and BadChecksum: the payload; BadLength: the whole frame.
    std::string text;
};
// Checks a received frame (STX through ETX).
ArlReceived arlCheck(std::string_view frame);

// ---- FHZ621 dose-rate meter ----------------------------------------------
// BEL, "00", text, two upper-case hex digits of the byte sum, ETX.
std::string fhz621Frame(std::string_view text);
// An answer line (without ETX) without its frame characters: the leading
// BEL and "00" and the two checksum characters; nothing when the line is
// shorter than 4 characters.
std::optional<std::string> fhz621Answer(std::string_view line);
// Commands after which no answer is awaited ("CG", "CT..." in any case).
bool fhz621Unanswered(std::string_view text);

// ---- BCL40 barcode reader -------------------------------------------------
inline constexpr size_t kBcl40TextMax = 97;
// STX, text, CR, LF; nothing when the text is longer than kBcl40TextMax.
std::optional<std::string> bcl40Frame(std::string_view text);
// The code of a received line (up to its CR): the line must hold STX, no
// CAN, and a digit as second character; the first character and the first
// two blank-separated words go. Nothing for any other line.
std::optional<std::string> bcl40Code(std::string_view line);

// ---- SIG drive --------------------------------------------------------------
inline constexpr size_t kSigLineMax = 20;
struct SigStatus {
    uint16_t word1 = 0;
    uint16_t word2 = 0;
    int32_t value = 0;
    bool invalid = true;
};
// A status line: the acknowledgement character and 16 hex digits (word 1,
// word 2, value; a value of 0xFFFF or more is read from its first four
// digits). Any other line gives zeros and invalid.
SigStatus sigStatus(std::string_view line);

// ---- FH 40 G dose-rate meter -------------------------------------------------
// The bytes sent after the prompt for a command type (value: the text
// written by types 21-24); nothing for a type the meter does not know.
std::optional<std::string> fh40gCommand(int type, std::string_view value);
std::string fh40gStatusText(std::string_view code);
std::string fh40gUnitText(char code);
// The answer of a command type (starting with '#') as the caller sees it.
std::string fh40gInterpret(int type, std::string_view answer);

// ---- S7 PLC ----------------------------------------------------------------
struct SpsLine {
    bool ok;
    std::string text; // ok: the line with its LF; else the error text
};
SpsLine spsLine(std::string_view command, int number, std::string_view data);
// The four value characters of a valid answer (exactly 9 characters, no
// "???"); nothing for any other answer.
std::optional<std::string> spsAnswer(std::string_view answer);
struct SpsResult {
    int result; // 1 success, -1 failure
    std::string text;
};
// Turns the four value characters into the caller's result for a command.
SpsResult spsResult(std::string_view command, std::string_view data, std::string_view value);

inline constexpr std::string_view kSpsCommError = "Error: Siemens SPS S7 -> Communication Error!";
inline constexpr std::string_view kSpsUnknown = "Error->SPS: Unknown Command !";

// ---- F&J instrument ----------------------------------------------------------
// The first word after "LPM-> " of a line; nothing when the mark is missing.
std::optional<std::string> fandjReading(std::string_view line);

// ---- Scale ---------------------------------------------------------------------
// The weight of a frame (between STX and EOT) of 16, 18 or 20 characters;
// an unreadable number gives 9999 with the frame's sign. Nothing for another
// length.
std::optional<double> scaleWeight(std::string_view line);

// ---- GPS NMEA --------------------------------------------------------------------
struct GpsFix {
    double latitude = 0;  // ddmm.mmmm
    double longitude = 0; // dddmm.mmmm
    int quality = 0;
    char northSouth = 0;
    char eastWest = 0;
};
// The fix of a "$GPGGA" sentence; nothing when the sentence is not one or a
// field does not read.
std::optional<GpsFix> ggaFix(std::string_view sentence);

// ---- Open request -------------------------------------------------------------------
struct OpenRequest {
    int port = 0;
    int deviceType = 0;
    int baudCode = 0;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};
uint32_t openWParam(const OpenRequest &r);
uint32_t openLParam(const OpenRequest &r);
OpenRequest decodeOpen(uint32_t wParam, uint32_t lParam);
// Baud rate of a code: 1..kBaudCodes for 1200..115200, any other code 2400.
inline constexpr int kBaudCodes = 10;
int baudOfCode(int code);

} // namespace comm
