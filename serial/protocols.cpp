#include "serial/protocols.h"

#include "base/numtext.h"
#include "base/strings.h"
#include "platform/trace.h"
#include "serial/ports.h"
#include "serial/receive.h"

namespace comm {

namespace {

using base::upper;

bool blocked(int port) { return portState(port) == -1; }

// Takes acknowledgement slot 0 (slot 1 moves up); 0 when none waits.
char takeAck(int port)
{
    char c = 0;
    withPort(port, [&](PortData &d) {
        if (d.ack[0].empty())
            return;
        c = d.ack[0][0];
        d.ack[0] = std::move(d.ack[1]);
        d.ack[1].clear();
    });
    if (c != 0)
        logLine("WINCOMM", "Read ARLLineInt:" + std::to_string(static_cast<unsigned char>(c)));
    return c;
}

// The ARL frame writer shared by the ARL and GESIS sends: 0 written, -1 not.
int writeArlFrame(int port, const std::string &frame, bool arl)
{
    if (arl)
        logLine("QUMACOMM", "Try sending=" + frame);
    if (sendText(port, frame) > 0)
        return 0;
    logLine("QUMACOMM", "Send not ok: " + frame);
    return -1;
}

// Waits for the changer's acknowledgement of a frame: 0 ACK, 1 NAK (the
// port is reset), -1 nothing within 10 s.
int waitArlAck(int port, std::string_view text)
{
    const int64_t start = nowMs();
    char got = 0;
    waitFor([&] { return (got = takeAck(port)) == ACK || got == NAK || secondsSince(start) > 10; },
            12000);
    if (got == ACK)
        return 0;
    if (got == NAK) {
        logLine("QUMACOMM", "SendARLStringCOM: NAK received Line=" + std::string(text));
        resetPort(port);
        return 1;
    }
    return -1;
}

int arlSend(int port, std::string_view text, const std::string &frame)
{
    // An acknowledgement left over from an earlier exchange would answer
    // this frame; only what arrives after it is written counts.
    withPort(port, [](PortData &d) {
        d.ack[0].clear();
        d.ack[1].clear();
    });
    int result = -1;
    bool written = false;
    for (int i = 0; i < 3 && !written; ++i)
        written = writeArlFrame(port, frame, true) == 0;
    if (written) {
        int attempt = 1;
        for (;;) {
            result = waitArlAck(port, text);
            if (result == 0)
                break;
            ++attempt;
            writeArlFrame(port, frame, true);
            if (attempt >= 3)
                break;
        }
    }
    logLine("QUMACOMM", "Sendres=" + std::to_string(result));
    return result;
}

// GESIS: waits for ACK or NAK in message slot 0.
int gesisWait(int port)
{
    logLine("QUMACOMM", "SendGESISStringCOM: Wait for answer");
    const int64_t start = nowMs();
    int result = -1;
    std::string answer;
    waitFor(
        [&] {
            if (readArl(port, answer)) {
                if (answer.size() == 1 && answer[0] == ACK)
                    result = 0;
                else if (answer.size() == 1 && answer[0] == NAK)
                    result = 1;
            }
            return result >= 0 || secondsSince(start) > 10;
        },
        12000);
    if (result == 0)
        logLine("QUMACOMM", "SendGESISStringCOM: Wait for answer ok");
    else if (result == 1)
        logLine("QUMACOMM", "SendGESISStringCOM: NAK received");
    logLine("QUMACOMM", "SendGESISStringCOM: leaving Wait for answer");
    return result;
}

} // namespace

int sendText(int port, std::string_view text) { return writeBytes(port, text); }

bool takeLine(int port, std::string &line)
{
    bool got = false;
    withPort(port, [&](PortData &d) {
        if (d.queue.empty())
            return;
        line = std::move(d.queue.front());
        d.queue.pop_front();
        got = true;
    });
    return got;
}

int sendArl(int port, std::string_view text)
{
    if (blocked(port))
        return -1;
    logLine("QUMACOMM", "Try sending: " + std::string(text));
    const std::optional<std::string> frame = arlFrame(text);
    if (!frame) {
        // A message longer than a frame holds is refused, never cut.
        logLine("QUMACOMM", "Sending failed: " + std::string(text.substr(0, 200)));
        return -1;
    }
    bool mine = false;
    const int64_t start = nowMs();
    waitFor(
        [&] {
            withPort(port, [&](PortData &d) {
                if (!d.sending)
                    d.sending = mine = true;
            });
            return mine || secondsSince(start) > 60;
        },
        62000);
    if (!mine) {
        logLine("QUMACOMM", "Sending failed: " + std::string(text));
        return -1;
    }
    const int result = arlSend(port, text, *frame);
    withPort(port, [](PortData &d) { d.sending = false; });
    logLine("QUMACOMM", "Sending done: " + std::string(text));
    return result;
}

bool readArl(int port, std::string &text)
{
    text.clear();
    bool got = false;
    withPort(port, [&](PortData &d) {
        if (d.message[0].empty())
            return;
        text = std::move(d.message[0]);
        d.message[0] = std::move(d.message[1]);
        d.message[1].clear();
        got = true;
    });
    if (got)
        logLine("WINCOMM", "Read ARLLine:" + text);
    return got;
}

int sendGesis(int port, std::string_view text)
{
    if (blocked(port))
        return -1;
    logLine("QUMACOMM", "GESISSEND: try sending" + std::string(text));
    const std::optional<std::string> frame = arlFrame(text);
    if (!frame) {
        logLine("QUMACOMM", "GESISSEND: send unseccessfull");
        return -1;
    }
    int result = -1;
    for (int enq = 0; enq < 3; ++enq) {
        if (sendText(port, std::string(1, ENQ)) <= 0)
            return -1;
        result = gesisWait(port);
        if (result != 1)
            break;
    }
    if (result != 0) {
        logLine("QUMACOMM", "GESISSEND: not ready to send");
        return result;
    }
    logLine("QUMACOMM", "GESISSEND: Ready to send");
    int attempt = 0;
    bool written = false;
    while (attempt < 3 && !written) {
        ++attempt;
        logLine("QUMACOMM", "GESISSEND: try sending....");
        written = writeArlFrame(port, *frame, false) == 0;
    }
    if (!written) {
        logLine("QUMACOMM", "GESISSEND: send unseccessfull");
        return -1;
    }
    logLine("QUMACOMM", "GESISSEND: send ok, wait for confirm");
    for (;;) {
        result = gesisWait(port);
        if (result == 0 || attempt >= 3)
            break;
        ++attempt;
        writeArlFrame(port, *frame, false);
    }
    if (result == 0)
        logLine("QUMACOMM", "GESISSEND: confirm ok");
    return result;
}

int sendSig(int port, std::string_view text)
{
    const std::string line = std::string(text) + CR;
    int result = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The answer slot is emptied too: an acknowledgement left from the
        // last exchange would otherwise pass for the answer to this one.
        withPort(port, [](PortData &d) {
            d.sig.word1 = 0;
            d.sig.word2 = 0;
            d.sigAnswer.clear();
        });
        int sent = 0;
        for (char c : line)
            sent += writeBytes(port, std::string_view(&c, 1));
        if (sent < 2)
            break; // also the bare line end of a status poll: not awaited
        if (!text.empty() && text.front() == '#') {
            result = 0;
            break;
        }
        // The drive's answer: ACK or NAK in the answer slot within 11 s.
        const int64_t start = nowMs();
        int got = -1;
        waitFor(
            [&] {
                withPort(port, [&](PortData &d) {
                    if (d.sigAnswer.empty())
                        return;
                    if (d.sigAnswer[0] == ACK) {
                        got = 0;
                    } else if (d.sigAnswer[0] == NAK) {
                        got = 1;
                        d.sigAnswer.clear();
                    }
                });
                return got >= 0 || secondsSince(start) >= 11;
            },
            12000);
        if (got == 1)
            logLine("COM", "Wait for Answer: NAK received");
        result = got;
        if (result != 1)
            break;
    }
    if (result == -1)
        logLine("COM", "SIG answer timeout; Num=" + std::to_string(port));
    return result;
}

bool readSig(int port, std::string &text)
{
    text.clear();
    bool got = false;
    withPort(port, [&](PortData &d) {
        if (d.sigAnswer.empty())
            return;
        text = std::move(d.sigAnswer);
        d.sigAnswer.clear();
        got = true;
    });
    return got;
}

int sigStatus(int port, uint16_t &word1, uint16_t &word2, int32_t &value)
{
    int invalid = 1;
    if (!withPort(port, [&](PortData &d) {
            word1 = d.sig.word1;
            word2 = d.sig.word2;
            value = d.sig.value;
            invalid = d.sig.invalid ? 1 : 0;
        })) {
        word1 = word2 = 0;
        value = 0;
    }
    return invalid;
}

int sendFhz621(int port, std::string_view text, std::string &framed)
{
    if (blocked(port))
        return 0;
    const std::string checked = upper(text);
    framed = fhz621Frame(text);
    if (sendText(port, framed) < 2) {
        logLine("COM", "FHZ621 sending failed; Num=" + std::to_string(port));
        return -1;
    }
    if (fhz621Unanswered(checked))
        return 0;
    // One deadline of 3 s for the meter's ACK, BEL (its answer) or NAK.
    const int64_t start = nowMs();
    int result = -2;
    waitFor(
        [&] {
            withPort(port, [&](PortData &d) {
                if (d.queue.empty() || d.queue.front().empty())
                    return;
                const char first = d.queue.front()[0];
                if (first == ACK) {
                    result = 0;
                    d.queue.pop_front();
                } else if (first == BEL) {
                    result = 0;
                } else if (first == NAK) {
                    result = 1;
                    d.queue.pop_front();
                }
            });
            return result != -2 || secondsSince(start) >= 3;
        },
        3500);
    if (result == 1)
        logLine("COM", "FHZ621 NAK received; Num=" + std::to_string(port));
    if (result == -2) {
        logLine("COM", "FHZ621 answer timeout; Num=" + std::to_string(port));
        result = -1;
    }
    return result;
}

bool readFhz621(int port, std::string &text)
{
    std::string line;
    if (!takeLine(port, line))
        return false;
    std::optional<std::string> answer = fhz621Answer(line);
    if (!answer)
        return false;
    text = std::move(*answer);
    return true;
}

int sendBcl40(int port, std::string_view text)
{
    if (blocked(port))
        return 0;
    const std::optional<std::string> frame = bcl40Frame(text);
    if (!frame)
        return 0; // longer than the reader takes: refused
    return sendText(port, *frame);
}

std::string fh40gCommand(int port, int type, std::string_view value)
{
    platform::SendDebugMessage("QUMACOMM DoFH40GCommand: Num= " + std::to_string(port));
    purge(port);
    withPort(port, [](PortData &d) {
        d.queue.clear();
        d.line.clear();
    });
    const std::string p = std::to_string(port);
    // The answer wait: the meter's next line within 2 s; '>' prompt (2),
    // '#' answer (1), anything else or nothing -1.
    auto answerWait = [&](std::string &answer) {
        const int64_t start = nowMs();
        int result = -1;
        bool got = false;
        waitFor(
            [&] {
                const std::string bytes = readWaiting(port);
                withPort(port, [&](PortData &d) {
                    feedFh40g(d, bytes);
                    if (d.queue.empty())
                        return;
                    answer = d.queue.front().substr(0, 255);
                    d.queue.pop_front();
                    got = true;
                });
                return got || secondsSince(start) >= 2;
            },
            2500);
        if (got && !answer.empty())
            result = answer[0] == '>' ? 2 : answer[0] == '#' ? 1 : -1;
        return result;
    };
    const std::optional<std::string> command = comm::fh40gCommand(type, value);
    std::string answer;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        platform::SendDebugMessage("QUMACOMM DoFH40GCommand: Comm" + p +
                                   "iLoopCount= " + std::to_string(attempt));
        answer.clear();
        sendText(port, "H");
        const int res = answerWait(answer);
        platform::SendDebugMessage("QUMACOMM DoFH40GCommand Init: Comm" + p +
                                   "Res= " + std::to_string(res));
        platform::SendDebugMessage("QUMACOMM DoFH40GCommand Init: Comm" + p + "Answer= " + answer);
        if (res == 2) {
            if (!command) {
                // A type the meter has no command for: nothing is sent.
                answer = "Error->FH40G: Unknown Command !";
                break;
            }
            sendText(port, *command);
            std::string reply;
            answerWait(reply);
            if (type == 1)
                platform::SendDebugMessage("DoFH40GCommand ReadDoseRate: Comm" + p +
                                           "Answer= " + reply);
            if (!reply.empty() && reply[0] == '#') {
                answer = reply;
                break;
            }
            answer = "Error->FH40G: Unknown Command !";
        } else {
            answer = "Error->FH40G: Unable to establish Communication!";
            platform::SendDebugMessage("Comm" + p + answer);
        }
    }
    if (answer.find("Error") == std::string::npos) {
        logLine("QUMACOMM", "UnparseFH40GString: strResult= " + answer);
        answer = fh40gInterpret(type, answer);
    }
    return answer;
}

int spsCommand(int port, std::string_view command, int number, std::string &data)
{
    withPort(port, [](PortData &d) { d.queue.clear(); });
    const SpsLine line = spsLine(command, number, data);
    int result = -1;
    std::string text;
    if (!line.ok) {
        data = line.text;
        return -1;
    }
    bool valid = false;
    for (int attempt = 0; attempt < 3 && !valid; ++attempt) {
        if (sendText(port, line.text + CR) <= 0 || blocked(port)) {
            text = std::string(kSpsCommError);
            break;
        }
        std::string answer;
        const int64_t start = nowMs();
        bool got = false;
        waitFor([&] { return (got = readSps(port, answer)) || secondsSince(start) > 1; }, 2500);
        const std::optional<std::string> value = got ? spsAnswer(answer) : std::nullopt;
        if (value) {
            text = *value;
            valid = true;
        } else {
            text = std::string(kSpsUnknown);
        }
    }
    if (text.find("Error") == std::string::npos) {
        const SpsResult r = spsResult(command, data, text);
        result = r.result;
        text = r.text;
    }
    data = text;
    return result;
}

bool readSps(int port, std::string &text)
{
    bool got = false;
    withPort(port, [&](PortData &d) {
        if (d.queue.empty())
            return;
        text = std::move(d.queue.front());
        d.queue.front().clear();
        got = true;
    });
    return got;
}

bool readFandJ(int port, std::string &text)
{
    bool got = false;
    withPort(port, [&](PortData &d) {
        if (d.queue.empty())
            return;
        if (std::optional<std::string> word = fandjReading(d.queue.front())) {
            text = std::move(*word);
            d.queue.front().clear();
            got = true;
        }
    });
    return got;
}

bool readGps(int port, std::string &text)
{
    text.clear();
    withPort(port, [&](PortData &d) { text = d.gpsSentence; });
    return !text.empty();
}

} // namespace comm
