#include "serial/receive.h"

namespace comm {

namespace {

void append(std::string &buffer, char c, size_t max)
{
    if (buffer.size() < max)
        buffer += c;
}

void receivePlain(PortData &p, char c)
{
    std::string done;
    if (feedLine(p.line, c, true, done))
        pushLine(p.queue, std::move(done));
}

void receiveArl(PortData &p, char c, ReceiveEffects &fx)
{
    if (c == ACK || c == NAK) {
        (p.ack[0].empty() ? p.ack[0] : p.ack[1]) = std::string(1, c);
        fx.logs.push_back({"QUMACOMM", c == ACK ? "READARLSTRINGCOM: Received ACK"
                                                : "READARLSTRINGCOM: Received NAK"});
        return;
    }
    if (c == STX)
        p.arlBuffer.clear();
    // A frame longer than the buffer loses its excess and then fails the
    // length test, so it is refused rather than cut into a wrong message.
    append(p.arlBuffer, c, kSlotMax);
    if (c != ETX)
        return;
    fx.logs.push_back({"QUMACOMM", "READARLSTRINGCOM: Received(" + p.arlBuffer + ")"});
    ArlReceived r = arlCheck(p.arlBuffer);
    if (r.check == ArlCheck::Valid) {
        std::string &slot = p.message[0].empty() ? p.message[0] : p.message[1];
        p.reply += ACK;
        slot = std::move(r.text);
        fx.logs.push_back({"QUMACOMM", "READARLSTRINGCOM: Sending ACK"});
    } else {
        p.reply += NAK;
        fx.logs.push_back(
            {"QUMACOMM", "READARLSTRINGCOM: Message error \"" + r.text.substr(0, 200) + "\""});
        p.message[0].clear();
        p.message[1].clear();
        p.resetWanted = true;
    }
    p.arlBuffer.clear();
}

void receiveGesis(PortData &p, char c, ReceiveEffects &fx)
{
    if (c == ACK || c == NAK) {
        p.message[0] = std::string(1, c);
        if (c == NAK)
            fx.logs.push_back({"QUMACOMM", "READGESISSTRINGCOM: NAK received"});
    } else {
        fx.logs.push_back({"QUMACOMM", "READGESISSTRINGCOM: Unknown Message #" +
                                           std::to_string(static_cast<unsigned char>(c))});
    }
    p.arlBuffer.clear();
}

void receiveSig(PortData &p, char c)
{
    if (c == ACK || c == NAK) {
        p.sigAssembly = std::string(1, c);
    } else if (c == CR) {
        p.sigAnswer = p.sigAssembly;
        p.sig = sigStatus(p.sigAnswer);
    } else {
        append(p.sigAssembly, c, kSigLineMax);
    }
}

void receiveFhz621(PortData &p, char c, ReceiveEffects &fx)
{
    if (c != ETX) {
        append(p.line, c, kLineMax);
        return;
    }
    fx.logs.push_back({"COM", "FHZ621 rcv=" + p.line});
    pushLine(p.queue, std::move(p.line));
    p.line.clear();
}

void receiveBcl40(PortData &p, char c)
{
    if (c == LF) {
        p.line.clear();
    } else if (c == CR) {
        if (std::optional<std::string> code = bcl40Code(p.line))
            pushLine(p.queue, std::move(*code));
        p.line.clear();
    } else {
        append(p.line, c, kLineMax);
    }
}

// The F&J and S7 ports keep only the latest line, in entry 0.
void receiveLatest(PortData &p, char c, bool dollarRestarts)
{
    if (dollarRestarts && c == '$')
        p.line.clear();
    if (c == CR) {
        if (p.queue.empty())
            p.queue.emplace_back();
        p.queue.front() = std::move(p.line);
        p.line.clear();
    } else if (c != LF) {
        append(p.line, c, kLineMax);
    }
}

void receiveScale(PortData &p, char c, ReceiveEffects &fx)
{
    if (c == STX) {
        p.line.clear();
    } else if (c == EOT) {
        if (std::optional<double> w = scaleWeight(p.line))
            fx.weight = *w;
    } else {
        append(p.line, c, kLineMax);
    }
}

void receiveGps(PortData &p, char c, ReceiveEffects &fx)
{
    if (c == '$')
        p.line.clear();
    if (c == CR)
        return;
    if (c != LF) {
        append(p.line, c, kLineMax);
        return;
    }
    if (p.line.starts_with("$GPGGA")) {
        if (std::optional<GpsFix> fix = ggaFix(p.line)) {
            fx.gps = *fix;
            p.gpsSentence = p.line.size() > 7 ? p.line.substr(7, 255) : std::string();
        } else {
            fx.gpsUnreadable = true;
        }
    }
    p.line.clear();
}

} // namespace

bool feedLine(std::string &line, char c, bool dollarRestarts, std::string &out)
{
    if (dollarRestarts && c == '$')
        line.clear();
    if (c == CR) {
        out = std::move(line);
        line.clear();
        return true;
    }
    if (c != LF)
        append(line, c, kLineMax);
    return false;
}

void pushLine(std::deque<std::string> &queue, std::string line)
{
    queue.push_back(std::move(line));
    if (queue.size() >= kQueueLimit)
        queue.pop_front();
}

void feedFh40g(PortData &p, std::string_view bytes)
{
    for (char c : bytes) {
        if (c == '$')
            p.line.clear();
        if (c == LF)
            continue;
        if (c != CR)
            append(p.line, c, kLineMax);
        if (c == CR || c == '>') {
            pushLine(p.queue, std::move(p.line));
            p.line.clear();
        }
    }
}

void receiveBytes(PortData &p, std::string_view bytes, ReceiveEffects &fx)
{
    for (char c : bytes) {
        switch (p.deviceType) {
        case kGps:
            receiveGps(p, c, fx);
            break;
        case kPlain:
            receivePlain(p, c);
            break;
        case kArl:
            receiveArl(p, c, fx);
            break;
        case kSig:
            receiveSig(p, c);
            break;
        case kScale:
            receiveScale(p, c, fx);
            break;
        case kGesis:
            receiveGesis(p, c, fx);
            break;
        case kBcl40:
            receiveBcl40(p, c);
            break;
        case kFandJ:
            receiveLatest(p, c, true);
            break;
        case kSps:
            receiveLatest(p, c, false);
            break;
        case kFhz621:
            receiveFhz621(p, c, fx);
            break;
        default:
            return; // types whose bytes nobody reads on arrival
        }
    }
}

} // namespace comm
