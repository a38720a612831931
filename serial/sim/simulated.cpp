#include "serial/sim/simulated.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/numtext.h"
#include "serial/frames.h"

namespace comm::sim {

namespace {

int64_t realMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string fhz621Answer(const std::string &text)
{
    std::string f = fhz621Frame(text);
    return f;
}

std::string hexStatus(uint16_t st, uint16_t si, int32_t p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%04X%04X%08X", st, si, static_cast<uint32_t>(p));
    return b;
}

const char *const kKindNames[] = {"PLAIN", "GPS",   "ARL",   "SIG", "SCALE", "GESIS",
                                  "FH40G", "BCL40", "FANDJ", "SPS", "FHZ621"};

} // namespace

bool kindOf(const std::string &name, Kind &kind)
{
    std::string u = name;
    for (char &c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (size_t i = 0; i < std::size(kKindNames); ++i)
        if (u == kKindNames[i]) {
            kind = static_cast<Kind>(i);
            return true;
        }
    return false;
}

Instrument::Instrument(Kind kind) : kind_(kind)
{
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    // The slave stays open here so that the terminal keeps its settings
    // between the library's openings.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (kind_ == Kind::Gps || kind_ == Kind::Scale || kind_ == Kind::FandJ)
        periodMs_ = 1000;
    // The first periodic reading comes one period after the instrument is
    // switched on, as a real one's does: a caller that sets another period
    // (or none) right after making it gets no reading of the default one.
    lastPeriodic_ = realMs();
    if (kind_ == Kind::Plain)
        answers_["*IDN?"] = "SIMULATED SERIAL INSTRUMENT";
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

Instrument::~Instrument()
{
    stop_ = true;
    wakeThread();
    if (thread_.joinable())
        thread_.join();
    if (wake_ >= 0)
        ::close(wake_);
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

std::vector<std::string> Instrument::received()
{
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

bool Instrument::waitReceived(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> g(mutex_);
    return got_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                         [&] { return received_.size() >= n; });
}

std::string Instrument::acknowledgements()
{
    std::lock_guard<std::mutex> g(mutex_);
    return acks_;
}

void Instrument::setSilent(bool silent)
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        silent_ = silent;
    }
    wakeThread();
}

void Instrument::nakNext(int n)
{
    std::lock_guard<std::mutex> g(mutex_);
    nak_ = n;
}

void Instrument::loseNext(int n)
{
    std::lock_guard<std::mutex> g(mutex_);
    lose_ = n;
}

void Instrument::setWorkingPolls(int polls)
{
    std::lock_guard<std::mutex> g(mutex_);
    workingPolls_ = polls;
}

void Instrument::setAnswer(const std::string &line, const std::string &answer)
{
    std::lock_guard<std::mutex> g(mutex_);
    answers_[line] = answer;
}

void Instrument::setPeriod(int periodMs)
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        periodMs_ = periodMs;
    }
    wakeThread();
}

void Instrument::wakeThread()
{
    if (wake_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void Instrument::setDoseRate(double rate)
{
    std::lock_guard<std::mutex> g(mutex_);
    doseRate_ = rate;
}

void Instrument::sendRaw(const std::string &bytes) { write(bytes); }

void Instrument::sendArlMessage(const std::string &payload)
{
    if (std::optional<std::string> f = arlFrame(payload))
        write(*f);
}

void Instrument::write(const std::string &bytes)
{
    size_t done = 0;
    for (int tries = 0; done < bytes.size() && tries < 200; ++tries) {
        const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += size_t(w);
        } else {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

void Instrument::record(const std::string &item)
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        received_.push_back(item);
    }
    got_.notify_all();
}

// 0: answer; else the instrument stays silent this time. A NAK to send is
// told by nakPending().
bool Instrument::answerNow()
{
    std::lock_guard<std::mutex> g(mutex_);
    if (silent_)
        return false;
    if (lose_ > 0) {
        --lose_;
        return false;
    }
    return true;
}

void Instrument::run()
{
    char buf[256];
    while (!stop_) {
        // Waits for input, for the next periodic output, or for a wake-up
        // (a new period, silence ended, the end); without a period, or while
        // silent, it waits for input only.
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (periodMs_ > 0 && !silent_)
                timeoutMs =
                    static_cast<int>(std::max<int64_t>(0, lastPeriodic_ + periodMs_ - realMs()));
        }
        if (wake_ < 0)
            timeoutMs = 20;
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(p, wake_ >= 0 ? 2 : 1, timeoutMs) > 0) {
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i)
                    handle(buf[i]);
            }
            if (wake_ >= 0 && (p[1].revents & POLLIN)) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
            }
        }
        periodic();
    }
}

void Instrument::periodic()
{
    int period;
    bool silent;
    {
        std::lock_guard<std::mutex> g(mutex_);
        period = periodMs_;
        silent = silent_;
    }
    if (period <= 0 || silent || realMs() - lastPeriodic_ < period)
        return;
    lastPeriodic_ = realMs();
    switch (kind_) {
    case Kind::Gps:
        write("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
        break;
    case Kind::Scale:
        write(std::string(1, STX) + "+  12.5 kg      " + EOT);
        break;
    case Kind::FandJ:
        write("LPM->  12.5 l/min\r\n");
        break;
    default:
        break;
    }
}

void Instrument::handle(char c)
{
    switch (kind_) {
    case Kind::Plain:
    case Kind::Sps:
    case Kind::Sig:
        if (c == LF)
            return;
        if (c == CR) {
            const std::string line = std::move(in_);
            in_.clear();
            if (kind_ == Kind::Sig)
                onSig(line);
            else
                onLine(line);
            return;
        }
        in_ += c;
        return;
    case Kind::Arl:
    case Kind::Gesis:
        if (c == ACK || c == NAK) {
            std::lock_guard<std::mutex> g(mutex_);
            acks_ += c;
            return;
        }
        if (c == ENQ && in_.empty()) {
            record("<ENQ>");
            if (answerNow()) {
                std::lock_guard<std::mutex> g(mutex_);
                const bool nak = nak_ > 0 && nak_--;
                write(std::string(1, nak ? NAK : ACK));
            }
            return;
        }
        if (c == STX)
            in_.clear();
        in_ += c;
        if (c == ETX) {
            const std::string frame = std::move(in_);
            in_.clear();
            onArlFrame(frame);
        }
        return;
    case Kind::Fhz621:
        if (c == BEL)
            in_.clear();
        in_ += c;
        if (c == ETX) {
            const std::string frame = std::move(in_);
            in_.clear();
            if (frame.size() < 6 || fhz621Frame(frame.substr(3, frame.size() - 6)) != frame) {
                write(std::string(1, NAK) + ETX);
                return;
            }
            onFhz621(frame.substr(3, frame.size() - 6));
        }
        return;
    case Kind::Fh40g:
        onFh40g(c);
        return;
    case Kind::Bcl40:
        if (c == STX) {
            in_.clear();
            return;
        }
        if (c == LF) {
            const std::string text =
                in_.substr(0, in_.empty() ? 0 : in_.size() - (in_.back() == CR ? 1 : 0));
            in_.clear();
            record(text);
            if (answerNow())
                write(std::string(1, STX) + "1 X 4711\r\n");
            return;
        }
        in_ += c;
        return;
    case Kind::Gps:
        // The receivers take only the GPS wake-up, which ends with DLE ETX.
        in_ += c;
        if (in_.size() >= 2 && in_[in_.size() - 2] == 0x10 && c == ETX) {
            record(in_);
            in_.clear();
        }
        return;
    default:
        in_.clear();
        return;
    }
}

void Instrument::onLine(const std::string &line)
{
    record(line);
    if (!answerNow())
        return;
    if (kind_ == Kind::Plain) {
        std::string answer;
        {
            std::lock_guard<std::mutex> g(mutex_);
            auto it = answers_.find(line);
            if (it == answers_.end())
                return;
            answer = it->second;
        }
        write(answer + "\r\n");
        return;
    }
    // S7 PLC: nine characters, the value after '!'.
    std::string answer;
    if (line.find("resa") != std::string::npos)
        answer = "resa!0000";
    else if (line.rfind("a00", 0) == 0)
        answer = line.substr(0, 4) + "!0100";
    else if (line.rfind("aa0", 0) == 0) {
        const size_t blank = line.find(' ');
        std::string data = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        data.resize(4, ' ');
        answer = data + "-DONE";
    } else if (line.size() == 4 && (line[0] == 'i' || line[0] == 's' || line[0] == 'r'))
        answer = line + "!1111";
    else
        answer = "???      ";
    write(answer + "\r");
}

void Instrument::onArlFrame(const std::string &frame)
{
    const ArlReceived r = arlCheck(frame);
    if (r.check == ArlCheck::Valid)
        record(r.text);
    if (!answerNow())
        return;
    bool nak;
    {
        std::lock_guard<std::mutex> g(mutex_);
        nak = r.check != ArlCheck::Valid || (nak_ > 0 && nak_--);
    }
    write(std::string(1, nak ? NAK : ACK));
}

void Instrument::onFhz621(const std::string &text)
{
    record(text);
    if (!answerNow())
        return;
    bool nak;
    double rate;
    {
        std::lock_guard<std::mutex> g(mutex_);
        nak = nak_ > 0 && nak_--;
        rate = doseRate_;
    }
    if (nak) {
        write(std::string(1, NAK) + ETX);
        return;
    }
    char value[64];
    if (text == "RD") {
        base::cSnprintf(value, sizeof value, "RD %.3f", rate);
        write(fhz621Answer(value));
    } else if (text.rfind("CT", 0) == 0) {
        counterTime_ = std::atoi(text.c_str() + 2);
    } else if (text == "CP") {
        std::snprintf(value, sizeof value, "CP %d", counterTime_);
        write(fhz621Answer(value));
    } else if (text == "CG") {
        std::lock_guard<std::mutex> g(mutex_);
        counterPolls_ = workingPolls_;
    } else if (text == "C?") {
        write(fhz621Answer(counterPolls_ != 0 ? "C? 0" : "C? 1"));
        if (counterPolls_ > 0)
            --counterPolls_;
    } else if (text == "CD") {
        base::cSnprintf(value, sizeof value, "CD %.3f", rate * 2);
        write(fhz621Answer(value));
    } else {
        write(std::string(1, ACK) + ETX);
    }
}

void Instrument::onSig(const std::string &frame)
{
    record(frame);
    if (!frame.empty() && frame[0] == '#')
        return; // commands of their own, not acknowledged
    if (!answerNow())
        return;
    bool nak;
    int working;
    {
        std::lock_guard<std::mutex> g(mutex_);
        nak = nak_ > 0 && nak_--;
        working = workingPolls_;
    }
    if (nak) {
        write(std::string(1, NAK) + CR);
        return;
    }
    if (frame.size() == 16 && frame.compare(0, 4, "000A") == 0) {
        sigPosition_ = static_cast<int32_t>(std::stoul(frame.substr(8), nullptr, 16));
        sigPollsLeft_ = working;
    }
    uint16_t st = 0x000B; // READY, INITOK, STAND
    if (sigPollsLeft_ != 0) {
        st = 0x0022; // working
        if (sigPollsLeft_ > 0 && frame.empty())
            --sigPollsLeft_;
    }
    write(std::string(1, ACK) + hexStatus(st, 0, sigPosition_) + CR);
}

void Instrument::onFh40g(char c)
{
    if (!fh40gPrompted_) {
        if (c == 'H') {
            record("H");
            if (answerNow()) {
                write(">");
                fh40gPrompted_ = true;
            }
        }
        return;
    }
    if (c != LF) {
        in_ += c;
        return;
    }
    const std::string cmd = std::move(in_);
    in_.clear();
    fh40gPrompted_ = false;
    record(cmd);
    if (!answerNow())
        return;
    double rate;
    {
        std::lock_guard<std::mutex> g(mutex_);
        rate = doseRate_;
    }
    char v[64];
    std::string a;
    if (cmd == "R") {
        base::cSnprintf(v, sizeof v, "%.3E", rate);
        std::string mant(v);
        // Two exponent digits as the meter shows them: 1.200E-01.
        const size_t e = mant.find('E');
        std::string exp = mant.substr(e + 2);
        while (exp.size() > 2 && exp[0] == '0')
            exp.erase(0, 1);
        a = " " + mant.substr(0, e + 2) + exp + "  0 00";
    } else if (cmd == "DR") {
        a = "0";
    } else if (cmd == "jR" || cmd == "AR") {
        a = "10.0";
    } else if (cmd == "ZR") {
        a = "240131235959";
    } else if (cmd == "YR") {
        a = name_;
    } else if (cmd == "#R") {
        a = "40123";
    } else if (cmd == "UR") {
        a = "36";
    } else if (cmd == "M") {
        base::cSnprintf(v, sizeof v, "50.0 %.4E 0 0", rate);
        a = v;
    } else if (cmd.rfind("YW", 0) == 0) {
        name_ = cmd.substr(2);
    } else if (cmd.rfind("jW", 0) == 0 || cmd.rfind("ZW", 0) == 0 || cmd.rfind("AW", 0) == 0 ||
               cmd == "clr" || cmd == "A1" || cmd == "A0") {
    } else {
        write("?\r");
        return;
    }
    write("#" + a + "\r");
}

} // namespace comm::sim
