#pragma once
// Simulated serial instruments on pseudo-terminals, one thread each on the
// master side; the library opens the slave side as it opens a COM device,
// so the real port code is what they exercise. Each answers byte for byte
// as its instrument does, and can be told to refuse (NAK), to lose answers,
// to stay busy or to fall silent.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace comm::sim {

enum class Kind { Plain, Gps, Arl, Sig, Scale, Gesis, Fh40g, Bcl40, FandJ, Sps, Fhz621 };

// The kind named in the settings ("GPS", "FH40G", ...; any case); false when unknown.
bool kindOf(const std::string &name, Kind &kind);

class Instrument {
public:
    explicit Instrument(Kind kind);
    ~Instrument();
    Instrument(const Instrument &) = delete;
    Instrument &operator=(const Instrument &) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string &devicePath() const { return slavePath_; }
    Kind kind() const { return kind_; }

    // What the instrument received: lines, frames or commands without their
    // framing (ARL/GESIS payloads, FHZ621 texts, SIG frames, "<ENQ>" for an
    // ENQ), in order.
    std::vector<std::string> received();
    // Waits (real time, bounded) until at least n items were received.
    bool waitReceived(size_t n, int timeoutMs);
    // Waits until the instrument has sent everything it was asked to.
    // Raw bytes to the port (GPS sentences, ARL requests, scale frames).
    void sendRaw(const std::string &bytes);
    // ARL: a message of the changer as one frame.
    void sendArlMessage(const std::string &payload);
    // Acknowledgements the instrument received for its own frames (ARL).
    std::string acknowledgements();

    // Faults: no answer at all; NAK for the next n commands; the next n
    // answers lost.
    void setSilent(bool silent);
    void nakNext(int n);
    void loseNext(int n);
    // SIG: the number of status polls a move reports "working"; FHZ621: the
    // number of "C?" a counter measurement runs (-1: for ever).
    void setWorkingPolls(int polls);
    // Plain instrument: the answer line to a received line ("*IDN?" is
    // answered from the start).
    void setAnswer(const std::string &line, const std::string &answer);
    // Sentences or frames sent by itself every periodMs (GPS, scale, F&J);
    // 0 stops them.
    void setPeriod(int periodMs);
    // FH 40 G / FHZ621 dose rate in µSv/h.
    void setDoseRate(double rate);

private:
    void run();
    void handle(char c);
    void onLine(const std::string &line);
    void onArlFrame(const std::string &frame);
    void onFhz621(const std::string &text);
    void onSig(const std::string &frame);
    void onFh40g(char c);
    void periodic();
    void write(const std::string &bytes);
    bool answerNow(); // consumes a lost answer or a NAK; false: stay silent
    void record(const std::string &item);

    Kind kind_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_ = -1; // eventfd that ends the thread's wait early
    void wakeThread();

    std::mutex mutex_;
    std::condition_variable got_;
    std::vector<std::string> received_;
    std::string acks_;
    std::map<std::string, std::string> answers_;
    bool silent_ = false;
    int nak_ = 0;
    int lose_ = 0;
    int workingPolls_ = 2;
    int periodMs_ = 0;
    double doseRate_ = 0.12;
    int64_t lastPeriodic_ = 0;

    // Protocol state (instrument thread only).
    std::string in_;
    bool fh40gPrompted_ = false;
    uint16_t sigState_ = 0x000B;
    int32_t sigPosition_ = 0;
    int sigPollsLeft_ = 0;
    int counterTime_ = 10;
    int counterPolls_ = 0;
    std::string name_ = "SIM01";
};

// Starts the instruments that the machine settings ask for (section
// "Simulation" of the library's key: "COM<n>" = kind name) and points their
// COM numbers at them; stops them again.
void startConfigured();
void stopConfigured();

} // namespace comm::sim
