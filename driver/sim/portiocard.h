#pragma once
// Simulated analyser cards on the I/O ports, behind the port-I/O device.
// Three kinds: the card at 0x300 ('A'), the card with analogue registers
// at 0x300 ('I') and the second kind at 0x30C ('T'). Each answers the card
// selects (0x30E, 0x30C), the control and status registers, the mode
// register, an interval timer of three 16-bit counters and an event FIFO
// read as words at 0x300 (bit 15 set: empty), filled with events from the
// pulse-height generator while the converter runs: the card 'A' from its
// control code C (a start writes A, then C) until code B (a stop writes B,
// then A), the card 'I' all the time, the second kind while its run bits are
// set. Counters 0 and 1 run on the 1 MHz bus clock; counter 2 counts the
// converter's dead time (four counts per microsecond on the second kind).
// Every bus access takes a microsecond of bus time, so counters move between
// consecutive reads even on a stopped clock.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "driver/sim/phagen.h"
#include "driver/transport/portio.h"

namespace drv {
struct InitConfig;
}

namespace drv::sim {

class SimPortIoCard {
public:
    // index: the select value the card answers; letter 'A', 'I' or 'T'.
    SimPortIoCard(int index, char letter, GeneratorSettings settings);

    int index() const { return index_; }
    char letter() const { return letter_; }
    bool secondKind() const { return letter_ == 'T'; }
    bool hasAnalogue() const { return letter_ != 'A'; }
    // The cards whose analogue registers drive their detector's high voltage
    // and amplifier gain (the I card, and the second kind with its code
    // written bit-reversed and its own gain register).
    bool hasAnalogueStage() const { return letter_ == 'I' || letter_ == 'T'; }
    // DAC code of the detector's working voltage.
    int workingHvCode() const;
    // The DAC code that the HV register holds.
    int hvCode() const;
    static constexpr int kHvRegister = 0;
    // The card at 0x300 without analogue registers runs between its codes C and B.
    bool startsByControlCodes() const { return letter_ == 'A'; }

    uint32_t read(int address, int width, int64_t busUs, int64_t nowMs);
    void write(int address, int width, uint32_t value, int64_t busUs, int64_t nowMs);

    // Test access.
    uint8_t analogue(int k) const { return analogue_[static_cast<size_t>(k & 15)]; }
    void setAnalogue(int k, uint8_t v) { analogue_[static_cast<size_t>(k & 15)] = v; }
    uint8_t control() const { return control_; }
    bool converterOn() const;
    void setGate(bool closed) { gate_ = closed; }
    void setCodeSet(int set) { codeSet_ = set & 1; }
    // Events queued as they are (in addition to the generator's).
    void queueEvents(const std::vector<uint16_t> &events);
    // Raw words for the sweep modes (read in place of the FIFO's events).
    void queueWords(const std::vector<uint16_t> &words);
    size_t fifoSize() const { return fifo_.size(); }
    // The generator's rate (counts per second); 0 stops the generator.
    void setRate(double cps);
    // Current count and reload value of counter n.
    uint16_t counter(int n) const;
    uint32_t reload(int n) const { return counters_[static_cast<size_t>(n % 3)].reload; }
    // The card's own truth: the dead time (us) its converter has run into
    // counter 2 and the generator's events that a full FIFO dropped.
    int64_t deadUsTotal() const { return deadUsTotal_; }
    int64_t eventsDropped() const { return eventsDropped_; }
    // Share of the converted events that land in the card's channels.
    double keptShare() const { return gen_.keptShare(); }

    static constexpr size_t kFifoCapacity = 32768;

private:
    struct Counter {
        int64_t count = 0x10000; // current count (1..reload in mode 2)
        uint32_t reload = 0x10000;
        int mode = 0;
        int access = 3;
        std::optional<uint16_t> latch;
        bool readHigh = false;
        bool writeHigh = false;
        uint8_t lowWritten = 0;
        void tick(int64_t n);
        uint8_t readByte();
        void writeByte(uint8_t v);
    };

    void advance(int64_t busUs, int64_t nowMs);
    // Pulse-height factor of the detector and amplifier in front of the
    // converter (1 as the card starts; sim/frontend.h).
    double frontEndGain() const;
    uint8_t hvRegisterOf(int code) const;
    void clearFifo();
    uint8_t codeA() const { return codeSet_ ? 0x04 : 0x05; }
    uint8_t codeB() const { return codeSet_ ? 0x06 : 0x07; }
    uint8_t codeC() const { return codeSet_ ? 0x07 : 0x06; }

    int index_;
    char letter_;
    GeneratorSettings detector_; // the detector's own energy scale and rate
    PulseHeightGenerator gen_;
    double genGain_ = 1; // front-end gain the generator was made for
    std::deque<uint16_t> fifo_;
    std::deque<uint16_t> words_;
    std::array<Counter, 3> counters_{};
    std::array<uint8_t, 16> analogue_{};
    uint8_t control_ = 0;
    uint8_t mode_ = 0;
    int codeSet_ = 1;
    bool gate_ = false;
    bool running_ = false; // second kind: run bits set; 'A': between codes C and B
    int64_t lastBusUs_ = 0;
    int64_t lastMs_ = -1;
    double deadUs_ = 0;
    int64_t deadUsTotal_ = 0, eventsDropped_ = 0;
};

// The bus: the cards by select value and the port-I/O device over them.
class SimPortIoBus final : public portio::Device {
public:
    SimPortIoCard &addCard(int index, char letter, GeneratorSettings settings);
    SimPortIoCard *card(int index);
    bool control(uint32_t code, std::span<uint8_t> buffer) override;

    // Failure injection: the next n lists fail.
    void failNext(int n) { failures_ = n; }
    // How many accesses reached the bus; read by other threads than the
    // driver's, which counts them.
    int64_t accesses() const { return accesses_.load(std::memory_order_relaxed); }
    int selected() const { return selected_; }

private:
    uint32_t access(uint32_t code, int address, uint32_t value);

    std::vector<std::unique_ptr<SimPortIoCard>> cards_;
    int selected_ = -1;
    int failures_ = 0;
    int64_t busUs_ = 0;
    std::atomic<int64_t> accesses_{0};
};

// Cards from the port definitions: a card at every position whose letter
// is A, I or T, answering the position's third field (else the position).
std::unique_ptr<SimPortIoBus> portIoCardsFromSettings(const InitConfig &init);

} // namespace drv::sim
