#pragma once
// The line dialogue with the Trovenik handheld as the transfer program
// speaks it: a command goes out byte by byte with CR behind it, the answer
// comes back byte by byte as lines and ends with the prompt " OK:  " (or
// with an "ERROR: unknown command" line, or after 3 s without a byte).
//
// Every wait lets the window handle its events (the pump), so that Quit and
// the cancel buttons act during a transfer; deadlines follow the monotonic
// clock of platform::clock().
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace transfer {

inline constexpr const char *kPrompt = " OK:  ";
inline constexpr const char *kUnknownCommand = "ERROR: unknown command";
inline constexpr int kAnswerTimeoutMs = 3000;

// The byte channel to the handheld (the core library's SendVelkrin and
// ReceiveVelkrin on the handheld's port).
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    virtual void send(uint8_t byte) = 0;
    // One waiting byte; false when none waits.
    virtual bool receive(uint8_t &byte) = 0;
};

// The handheld as the transfer session reaches it: the core library's
// entries for it (CoreLink) with its byte channel; a stand-in in tests.
class Handheld : public ByteChannel {
public:
    // The serial text as read.
    virtual std::string serialNumber() const = 0;
    virtual int64_t storedSpectra() const = 0;
    // Reads every stored spectrum into folder as ".spc" and ".N42" files;
    // 0 when done.
    virtual int32_t loadAllSpectra(const std::string &folder) = 0;
};

// Set by the window: Quit sets cancel (every loop and send stops), the
// cancel button of a log transfer sets logCancel.
struct CancelFlags {
    bool cancel = false;
    bool logCancel = false;
};

class Dialogue {
public:
    enum class Read { Line, Complete };

    Dialogue(ByteChannel &channel, CancelFlags &flags, std::function<void()> pump);

    // Sends the command and CR; nothing once cancelled.
    void send(std::string_view command);
    // Sends even after a cancel: for putting back what the program changed
    // in the instrument.
    void sendAlways(std::string_view command);

    // Reads one answer line into line (without CR and LF, blanks kept).
    // Line: a non-empty line was read. Complete: the answer has ended, at the
    // prompt (line then holds its text from before the call), at an error
    // line (error := true; the rest of the answer up to its prompt is read
    // and dropped), after 3 s without a byte (traced "Timeout") or on the
    // cancel flag.
    Read readLine(std::string &line, bool &error);
    // Reads lines until the answer is complete; false when it ended with an
    // error line.
    bool readToEnd();
    // Drops every byte that waits.
    void discardWaiting();
    // Waits ms milliseconds, handling events, unless cancelled.
    void wait(int ms);

    bool cancelled() const { return flags.cancel; }
    CancelFlags &cancelFlags() { return flags; }
    // Called after every line read (the window shows its record counter).
    std::function<void()> lineRead;

private:
    void sendBytes(std::string_view command);

    ByteChannel &channel;
    CancelFlags &flags;
    std::function<void()> pump;
};

} // namespace transfer
