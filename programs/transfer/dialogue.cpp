#include "programs/transfer/dialogue.h"

#include "platform/clock.h"
#include "platform/trace.h"

#include <algorithm>

namespace transfer {

namespace {

// Longest answer line kept; the rest of a longer line is dropped.
constexpr size_t kMaxLine = 4096;
// Bytes dropped at most by one discard (an instrument that keeps sending
// cannot hold the dialogue).
constexpr int kMaxDiscard = 1 << 20;

} // namespace

Dialogue::Dialogue(ByteChannel &c, CancelFlags &f, std::function<void()> p)
    : channel(c), flags(f), pump(std::move(p))
{
}

void Dialogue::sendBytes(std::string_view command)
{
    for (char c : command)
        channel.send(static_cast<uint8_t>(c));
    channel.send('\r');
}

void Dialogue::send(std::string_view command)
{
    if (!flags.cancel)
        sendBytes(command);
}

void Dialogue::sendAlways(std::string_view command) { sendBytes(command); }

Dialogue::Read Dialogue::readLine(std::string &line, bool &error)
{
    platform::Clock &clock = platform::clock();
    const std::string previous = line;
    line.clear();
    int64_t deadline = clock.monotonicMs() + kAnswerTimeoutMs;
    bool inError = false;
    for (;;) {
        if (flags.cancel)
            return Read::Complete;
        if (clock.monotonicMs() >= deadline) {
            platform::SendDebugMessage("Timeout");
            return Read::Complete;
        }
        uint8_t byte = 0;
        if (!channel.receive(byte)) {
            if (pump)
                pump();
            clock.sleepMs(1);
            continue;
        }
        deadline = clock.monotonicMs() + kAnswerTimeoutMs;
        if (byte == '\n')
            continue;
        if (byte == '\r') {
            if (pump)
                pump();
            if (inError) {
                line.clear();
                continue;
            }
            if (line.find(kUnknownCommand) != std::string::npos) {
                // The answer goes on to its prompt: read it, so that the next
                // command's answer starts clean.
                error = true;
                inError = true;
                line.clear();
                continue;
            }
            if (!line.empty()) {
                if (lineRead)
                    lineRead();
                return Read::Line;
            }
            continue;
        }
        if (line.size() < kMaxLine)
            line += static_cast<char>(byte);
        if (line == kPrompt) {
            line = inError ? std::string() : previous;
            return Read::Complete;
        }
    }
}

bool Dialogue::readToEnd()
{
    std::string line;
    bool error = false;
    while (readLine(line, error) == Read::Line) {
    }
    return !error;
}

void Dialogue::discardWaiting()
{
    uint8_t byte = 0;
    for (int i = 0; i < kMaxDiscard && channel.receive(byte); ++i) {
    }
}

void Dialogue::wait(int ms)
{
    platform::Clock &clock = platform::clock();
    const int64_t end = clock.monotonicMs() + ms;
    for (int64_t now = clock.monotonicMs(); now < end && !flags.cancel; now = clock.monotonicMs()) {
        if (pump)
            pump();
        clock.sleepMs(static_cast<int>(std::min<int64_t>(10, end - now)));
    }
}

} // namespace transfer
