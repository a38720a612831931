#pragma once
// Serial instruments: the COM layer (links, receive rings, the byte and
// event decoder), the line-oriented text protocol with its "OK:  " prompt
// and unit addressing, and the header and spectrum block transfers.
// Card types E (Jostrel), F (Trovenik), N (Velkrin), i (Quelta), R
// (Pelkaro) and S (Halvexor) use it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records.h"

namespace drv {
class Driver;
}

namespace drv::serial {

// ---------------------------------------------------------------- types

// How the family's card types differ (one row per letter in types.cpp). The
// family's code tests a trait, never a letter.
enum Trait : uint32_t {
    // Opened by the start-up pass; with the S line all of them share the C
    // line's link, told apart by unit addresses.
    SharesLink = 1u << 0,
    // Can be reached through an infrared adapter (at 9600 baud).
    IrLink = 1u << 1,
    // RTS stays on while the link is open.
    RtsOn = 1u << 2,
    // Opened without a baud code, the link probes the instrument's speed.
    ProbesSpeed = 1u << 3,
    // Answers at 38,400 baud only: a probe tries that speed once, with a
    // short time-out.
    OneSpeed = 1u << 4,
    // Every received byte belongs to the byte stream (no events on the link).
    BytesOnly = 1u << 5,
    // Events come in two bytes of 7 bits, between dead-time ticks.
    TickedEvents = 1u << 6,
    // Streams its events ("adcd"): the event ring feeds the spectrum and is
    // emptied at a start.
    StreamsEvents = 1u << 7,
    // Switches its converter ("adcon", "adcoff").
    SwitchesConverter = 1u << 8,
    // Needs a second after its converter was switched on.
    SlowConverter = 1u << 9,
    // Switches between streaming and histogramming itself ("adcs", "adcm"):
    // mode 3 makes it histogram, a stop sets it back, and only while it
    // histograms is it told to clear.
    HistogramModes = 1u << 10,
    // Told the spectrum length ("!sl") while it has no sub-spectra.
    ToldLength = 1u << 11,
    // The event stream comes back on after a spectrum block.
    ResumesEvents = 1u << 12,
    // Keeps a spectrum of its own: told to clear it ("spc").
    ClearedOnInstrument = 1u << 13,
    // Always told the time presets ("!pl", "!pr"), not only while it
    // histograms itself.
    ToldTimePresets = 1u << 14,
    // While it histograms itself, the running state and the spectrum are
    // read from it.
    RefreshedWhileHistogramming = 1u << 15,
    // Keeps its time presets: the refresh reads them back ("?pl", "?pr").
    PresetsOnInstrument = 1u << 16,
    // 203.0 switches its own histogram on and off.
    HistogramSwitch = 1u << 17,
    // Is never sent "spr" (delete the top stored spectrum): 60.10 answers 0.
    NoTopSpectrumDelete = 1u << 18,
    // Adds its serial number to the port identity (6.0).
    SerialNumbered = 1u << 19,
    // Header times in tenths of seconds (else seconds).
    TimesInTenths = 1u << 20,
    // The header's length field has a third byte.
    WideLengthField = 1u << 21,
    // The header carries the extra value.
    HeaderExtraValue = 1u << 22,
    // The header's kind byte is the spectrum kind.
    HeaderSpectrumKind = 1u << 23,
    // A passed handshake is logged.
    LogsHandshake = 1u << 24,
    // Answers its selector in DX of the length (28.0).
    SelectorInLength = 1u << 25,
};

// The command set an instrument speaks beyond the common text protocol.
enum class Protocol : uint8_t {
    Text,
    Jostrel,  // jostrel.h: its own rows first, set-up, batteries
    Halvexor, // halvexor.h: every command through the probe's handler
};

bool hasTrait(char cardType, Trait trait);
inline bool hasTrait(const DrvPortRecord &p, Trait trait) { return hasTrait(p.CardType, trait); }
Protocol protocol(const DrvPortRecord &p);
// Name of the instrument in messages.
const char *instrumentName(char cardType);

// ---------------------------------------------------------------- links

// One serial device. Reads never block; writes return once the bytes were
// handed to the device and its output queue drained.
class SerialLink {
public:
    virtual ~SerialLink() = default;
    // 8 data bits, no parity, one stop bit, no flow control, at baud.
    virtual bool configure(int baud) = 0;
    // Sets the driver's queue sizes (a request; devices may ignore it).
    virtual bool setQueues(int in, int out) = 0;
    // Bytes that wait to be read (at most max are read by read()).
    virtual int available() = 0;
    virtual int read(uint8_t *buffer, int max) = 0;
    virtual bool write(const uint8_t *bytes, int n) = 0;
    // Waits up to ms milliseconds for input; true when some is there.
    virtual bool waitReadable(int ms) = 0;
    // Modem lines.
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    virtual bool cts() = 0;
};

// Opens the device behind a path; nullptr when it does not open.
using LinkFactory = std::function<std::unique_ptr<SerialLink>(const std::string &path)>;
// Replaces how links are opened (tests with a fake link); an empty factory
// restores the termios devices.
void setLinkFactory(LinkFactory factory);
std::unique_ptr<SerialLink> openLink(const std::string &path);

// Device path of COM n: a simulated instrument registered for n, else the
// machine setting "COM<n>" of section "Serial", else /dev/ttyS<n-1>.
std::string comDevicePath(int com);
// Device path of the probe link n ("WCEUSBSH%03d"): a simulated probe, the
// setting of that name in section "Serial", else /dev/ttyACM<n>.
std::string probeDevicePath(int n);
// Registers (or, with an empty path, removes) a simulated device for a name
// such as "COM3" or "WCEUSBSH005".
void registerDevicePath(const std::string &name, const std::string &path);

// ---------------------------------------------------------------- rings

// A ring of 32-bit entries. A full ring drops new entries.
struct Ring {
    std::vector<int32_t> entries;
    int32_t count = 0;
    int32_t size = 0;
    int32_t writeIndex = 0;
    int32_t readIndex = 0;

    static constexpr int32_t kSize = 32768;
    void allocate();
    void clear() { count = writeIndex = readIndex = 0; }
    // 0 when the ring was full and the entry was dropped, else 1.
    int push(int32_t v);
    // -1 when empty.
    int32_t pop();
};

// What several ports on one COM port share: the link, both rings, the echo
// cache and the busy flag of the input pump.
struct Channel {
    std::unique_ptr<SerialLink> link;
    Ring bytes;
    Ring events;
    int32_t echo = 0;    // echo of the last byte written on an infrared link
    bool busy = false;   // the input is being pumped or the link set up
    int64_t handle = -1; // what ComHandle shows while the link is open
};

// Per-port state of a serial instrument.
struct SerialPort : PortContext {
    std::shared_ptr<Channel> channel;
    int32_t irExpected = 0;
    int32_t irFound = 0;
    int64_t irStart = 0;
    int32_t irSettle = 0;
    int32_t irAnnounced = 0;
    int32_t unitAddressing = 0;
    int32_t eventMask = 128;
    int32_t eventPending = 0;
    int32_t partialEvent = 0;
    int32_t queltaLast = -1, queltaStep = 0, queltaSum = 0;
    // Milliseconds of dead time the Quelta's ticks counted that the time
    // update has not booked yet.
    int64_t queltaDeadMs = 0;
    int32_t connected = 0;
    // The instrument's status word: 1 while it answers (a passed handshake
    // or a received byte), 0 after a read time-out or once the link closed.
    int32_t answering = 0;

    // Jostrel.
    double convRange = 0;
    double fineGain = 1.0;
    int32_t hvModuleType = 0;
    double hvDacMult = 1.4648, hvDacOffset = 0, hvAdcMult = 2.42, hvAdcOffset = 0, curAdcMult = 1.0,
           curAdcOffset = 0, curHvCoeff = 0;
    int32_t hvPolarity = 0;
    int32_t hvEnable = 0;
    int64_t slowCount = 0, fastCount = 0;
    int64_t presetUnits = 0;
    int32_t presetStart = 0;
    int32_t autoBaseline = 0;
    int32_t batteryCounter = 500;

    // Analogue settings (port-I/O style level table and HV set value).
    int32_t hvSetValue = 0;
    std::array<uint8_t, 8> levels{};

    // Halvexor probe.
    int32_t activePixel = 0;
    std::array<uint32_t, 24> probeStatus{};
};

// The port's serial state, created on first use.
SerialPort &ctx(DrvPortRecord &p);
Channel *channelOf(DrvPortRecord &p);

// Library-wide state: the time-out setting (units of 100 ms) and the
// running checksum of received bytes.
struct LibraryState {
    int32_t timeoutSetting = 10;
    uint8_t checksum = 0;
    bool batteryBoxOpen = false;
};
LibraryState &library();

// ---------------------------------------------------------------- COM layer

// Opens and configures COM n at baud code b (baud / 100). 0 ready, -1 failed,
// 1 an infrared adapter was expected and did not answer.
int initComIo(Driver &d, int com, int baud, DrvPortRecord &p);
// initComIo plus the instrument handshake, COM scan and baud probing.
int openComPortForType(Driver &d, int com, int baud, DrvPortRecord &p);
void openSerialPorts(Driver &d, int cCom, int cBaud, int share);
int reopenComPort(Driver &d, int com, int baud, DrvPortRecord &p);
void closeComPort(DrvPortRecord &p);
bool linkOpen(const DrvPortRecord &p);
bool handshake(Driver &d, DrvPortRecord &p);

// Byte level.
void pumpComInput(DrvPortRecord &p);
// Feeds one received byte through the port's decoder.
void decodeByte(DrvPortRecord &p, uint8_t b);
int serialReadByte(DrvPortRecord &p);
int readByteOrEcho(DrvPortRecord &p);
int bytesWaiting(DrvPortRecord &p);
void serialFlushInput(DrvPortRecord &p);
void resetEventRing(DrvPortRecord &p);
bool serialWriteRaw(std::string_view text, DrvPortRecord &p);
bool writeCom(uint8_t byte, DrvPortRecord &p);
bool sendBytes(const uint8_t *bytes, int n, DrvPortRecord &p);
// Waits ms milliseconds on the driver's clock (at least 2).
void waitMilliseconds(int ms);

// ---------------------------------------------------------------- text protocol

void sendUnitAddress(DrvPortRecord &p);
void serialSendLine(std::string_view text, DrvPortRecord &p);
int serialCommand(std::string_view text, DrvPortRecord &p);
bool serialWaitPrompt(DrvPortRecord &p);
int64_t serialSetInt(std::string_view text, int64_t value, DrvPortRecord &p);
int64_t setPadded(std::string_view text, int64_t value, DrvPortRecord &p);
int64_t serialQueryInt(std::string_view text, DrvPortRecord &p);
int64_t queryNumber(std::string_view text, DrvPortRecord &p);
int queryNumbers(std::string_view text, DrvPortRecord &p, std::span<int64_t> out);
std::optional<std::string> serialQueryText(std::string_view text, DrvPortRecord &p);
std::optional<std::string> queryLine(std::string_view text, DrvPortRecord &p);
int64_t serialQueryError(DrvPortRecord &p);
int serialNumberQuery(DrvPortRecord &p, int64_t &high, int64_t &low);
int64_t hexQuery(DrvPortRecord &p, std::string_view text);
int64_t getFromVelkrin(int index, DrvPortRecord &p);
int64_t getVelkrinDac(int index, DrvPortRecord &p);
void setVelkrinDac(int index, int64_t value, DrvPortRecord &p);
// Hexadecimal parameter query of a Jostrel block ("?hp", "?rp", "?mb").
int64_t queryHex(std::string_view text, DrvPortRecord &p);

// Clock of the instrument: year, month, day, hour, minute, second, hundredths.
struct InstrumentClock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
};
bool getInstrumentDateTime(std::string_view text, DrvPortRecord &p, InstrumentClock &c);
int setInstrumentDateTime(std::string_view text, DrvPortRecord &p, const InstrumentClock &c);
int syncInstrumentClock(DrvPortRecord &p);

// Acquisition control.
void adcOn(Driver &d, DrvPortRecord &p);
void adcOff(DrvPortRecord &p);
void stopWithReset(DrvPortRecord &p);

// ---------------------------------------------------------------- replies

// How a reply ended.
enum class ReplyEnd { Colon, TooLong, Timeout };
// Reads reply bytes from next() until ':' (not kept) or limit characters,
// then drops the two blanks after a colon. next() gives a byte or -1.
ReplyEnd readReply(const std::function<int()> &next, int limit, std::string &text);
// Whether text ends in "OK" (letter case ignored).
bool endsInOk(std::string_view text);
// Number parsers of the replies: the value starts at offset (after the echo).
std::optional<int64_t> parseDecimalAt(std::string_view text, size_t offset);
std::optional<int64_t> parseHexAt(std::string_view text, size_t offset);

// ---------------------------------------------------------------- transfers

// Delta code of spectrum transfers (24-bit counts).
std::vector<uint8_t> deltaEncode(std::span<const uint32_t> counts);
// Decodes up to counts.size() values; returns how many were decoded before
// the bytes ran out.
size_t deltaDecode(const std::function<int()> &next, std::span<uint32_t> counts);

// The 64-byte header block.
struct HeaderBlock {
    int32_t length = 0; // channels
    int64_t realMs = 0, liveMs = 0;
    int32_t extraValue = 0;
    uint8_t kind = 0;
    std::array<uint8_t, 12> name{};
    ClockStamp start, stop;
};
// Reads a received header. Card type letter decides the units and the
// meaning of byte 5.
HeaderBlock parseHeader(std::span<const uint8_t, 64> bytes, char cardType);
std::array<uint8_t, 64> buildHeader(const DrvSpecRecord &s);
// BCD clock helpers.
ClockStamp decodeBcdClock(const uint8_t *b);
void encodeBcdClock(const ClockStamp &c, uint8_t *b);

int getHeader(Driver &d, DrvSpecRecord &s, char kind, DrvPortRecord &p);
int getSpectrum(Driver &d, DrvSpecRecord &s, char kind, DrvPortRecord &p, bool withHeader = true);
int putHeader(DrvSpecRecord &s, DrvPortRecord &p);
int putSpectrum(DrvSpecRecord &s, DrvPortRecord &p);

} // namespace drv::serial
