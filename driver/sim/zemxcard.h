#pragma once
// Simulated Zemx PCI cards behind the card bus: the host interface of the
// motherboard processor (status, command vector and data registers with
// their handshakes), P, X and Y memory with the card's memory map, up to four
// sub-boards with their second processors and flash, 48-bit serial numbers,
// the real-time and counter blocks, presets that stop a sub-board, spectra
// filled from the pulse-height generator while a sub-board acquires, and the
// high-voltage module of the Zemx-pro, whose output follows its DAC with a
// finite slew. Time is taken from the platform clock, so a fake clock drives
// the card in tests.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/sim/decaytrace.h"
#include "driver/sim/phagen.h"
#include "driver/zemx/zemxbus.h"

namespace drv::sim {

struct SimZemxCardConfig {
    char model = 'S';                  // 'S' standard, 'E', 'P' Zemx-pro
    std::vector<int> subBoards{0, 2};  // fitted sub-board indexes (0..3)
    std::array<uint64_t, 4> serials{}; // 48-bit serials by sub-board (0: derived)
    uint64_t motherSerial = 0;
    int hvModule = 1;                  // module type of a Zemx-pro (1: 5 kV, 2: 1500 V)
    double hvSlewVoltsPerSecond = 100; // how fast the module output follows its DAC
    // The module's output when the card is made: 0 leaves the preamplifier
    // supply and the module off; a voltage has both on and the output there
    // (a card that stayed powered while the computer runs).
    double hvStartVolts = 0;
    int timeUnitWords = 9;             // B12: one real-time unit is B12 + 1 ms
    int defaultLength = 4096;          // spectrum length of a new card
    bool failOpen = false;             // the device cannot be opened
    bool failInit = false;             // the initialisation request fails
    bool needsReset = false;           // no program runs until the card is reset
    bool revision4 = false;            // board revision 4 (motherboard word 26 bit 0)
    double traceDecaySamples = 250;    // decay constant of the simulated pulse trace
    double traceAmplitude = 40000;     // height of that pulse
    bool decayTraces = false;          // traces with the set-up's decays (setDecayShape)
    // The card stays powered while the computer runs: the parameter words of
    // its sub-boards outlive the program in this file (empty: they do not).
    std::string memoryFile;
};

// One card. Every request is served under the card's own mutex, so the
// card may be used from several threads (the driver serialises per card).
class SimZemxCard {
public:
    SimZemxCard(SimZemxCardConfig config, uint64_t seed);
    ~SimZemxCard();
    SimZemxCard(const SimZemxCard &) = delete;
    SimZemxCard &operator=(const SimZemxCard &) = delete;

    bool control(uint32_t code, const void *in, size_t inBytes, void *out, size_t outBytes);

    // Direct access for tests and set-up (no host-interface traffic).
    uint32_t peek(char space, uint32_t address);
    void poke(char space, uint32_t address, uint32_t value);
    std::array<uint32_t, 64> flash(int subBoard);
    // Present output voltage of the high-voltage module.
    double hvVolts();
    // Highest output voltage the module has reached since the card was made.
    double hvPeakVolts();
    // Called (under the card's mutex) whenever the module output has moved.
    void setHvObserver(std::function<void(double volts)> observer);
    // Makes HCVR report a pending command (a hung card) or clears that.
    void setCommandStuck(bool stuck);
    // Stops the card program's time tick (X:13) until the card is reset.
    void setProgramHung(bool hung);
    int resets() const { return resets_; }
    // Trace modes with the decays of the automatic set-up: once given a
    // shape, the sub-board's traces show the pulser's or the detector's
    // decay (as PULSE_ON, the pole-zero words, OFFSET and the trigger
    // setting say) instead of the plain pulse above. Traces can also stop
    // coming (the trace ready word then never comes).
    void setDecayShape(int subBoard, DecayShape shape);
    void setTracesEnabled(bool on);
    // Requests served so far, and a host-interface fault: after `after`
    // more requests the next `count` fail; the interface drops its queued
    // words when it recovers.
    uint64_t requests();
    void scheduleFault(uint64_t after, int count);
    // The latest host commands the motherboard processor was given (its
    // command vector register), oldest first; the last 4096 are kept.
    std::vector<uint32_t> hostCommands();
    const SimZemxCardConfig &config() const { return config_; }

    static constexpr uint32_t kSpecBase = 0x100000;
    static constexpr uint32_t kSpecPitch = 0x40000;

private:
    static constexpr uint32_t kInitialGainIndex = 30;
    double coarseGainFactor(int s) const;
    // The high-voltage module of a Zemx-pro as the last run left it.
    struct KeptHv {
        double dac = 0;
        int power = 0, enabled = 0;
    };
    std::optional<KeptHv> loadMemory();
    void saveMemory() const;

    struct SubDsp {
        uint32_t data = 0;
        std::deque<uint32_t> out;
        std::array<uint32_t, 9> proc1{};
        std::array<uint32_t, 64> flash{};
        std::unique_ptr<PulseHeightGenerator> gen;
        double genGain = 1; // fine gain the generator was made for
        int64_t remainderMs = 0;
        int64_t dwellLeftMs = 0; // rest of the present dwell (multi-spectrum)
        uint64_t fast = 0, slow = 0, deadMs = 0;
    };

    uint32_t read(char space, uint32_t address);
    void write(char space, uint32_t address, uint32_t value);
    uint32_t readRegister(uint32_t index);
    void writeRegister(uint32_t index, uint32_t value);
    void writeData(uint32_t value);
    uint32_t pop();
    void command(uint32_t word);
    void subCommand(int s, uint32_t word);
    void restartProgram();
    void resetCard();
    void advance();
    void advanceSub(int s, int64_t ms);
    bool stepRing(int s, uint32_t length);
    void fillTrace(int s);
    uint32_t memoryWords() const;
    uint32_t ringBase(int s) const;
    void refreshHvWords();
    void takeHvWords();
    bool fitted(int s) const;
    double fineGain(int s) const;
    // Output of the high-voltage module now (0 while it is off).
    double moduleVolts() const;
    void storeCounter(int s, int lowWord, int highWord, uint64_t value);
    void advanceTrace(int s, int64_t ms);
    bool faulted();

    std::mutex mutex_;
    SimZemxCardConfig config_;
    uint64_t seed_;
    // The card's X memory: 8 MB of words that start at zero. Taken from
    // calloc, whose fresh pages are zero without being written, so that a
    // card costs nothing until its memory is used.
    class Words {
    public:
        explicit Words(size_t n)
            : data_(static_cast<uint32_t *>(std::calloc(n, sizeof(uint32_t)))), size_(n)
        {
            if (!data_)
                throw std::bad_alloc();
        }
        uint32_t &operator[](size_t i) { return data_.get()[i]; }
        const uint32_t &operator[](size_t i) const { return data_.get()[i]; }
        size_t size() const { return size_; }
        uint32_t *begin() { return data_.get(); }

    private:
        struct Free {
            void operator()(uint32_t *p) const { std::free(p); }
        };
        std::unique_ptr<uint32_t[], Free> data_;
        size_t size_;
    };
    std::vector<uint32_t> p_;
    Words x_;
    std::map<uint32_t, uint32_t> xHigh_, y_;
    std::array<SubDsp, 4> subs_;
    uint32_t control_ = 0;
    bool programRunning_ = true;
    bool stuck_ = false;
    bool hung_ = false;
    uint32_t traceNoise_ = 0;
    int busyReads_ = 0;
    int resets_ = 0;
    std::deque<uint32_t> hostCommands_;
    std::deque<uint32_t> in_, out_;
    struct Pending {
        char space = 0;
        uint32_t address = 0;
        uint32_t remaining = 0;
    } pending_;
    int64_t lastMs_ = 0;
    // High-voltage module (DAC units).
    bool hvPower_ = false, hvEnable_ = false;
    double hvRequestedDac_ = 0, hvDac_ = 0, hvPeak_ = 0;
    std::function<void(double)> hvObserver_;
    // Trace modes.
    std::array<DecayShape, 4> decay_{};
    std::array<bool, 4> shaped_{};
    std::array<int64_t, 4> traceMs_{};
    bool tracesEnabled_ = true;
    uint64_t traceSeed_ = 0;
    uint64_t requests_ = 0, faultAt_ = 0;
    int faultCount_ = 0;
};

class SimZemxBus final : public zemx::ZemxBus {
public:
    explicit SimZemxBus(std::vector<SimZemxCardConfig> cards, uint64_t seed = 1);
    int interfaceCount() override { return static_cast<int>(cards_.size()); }
    int open(int index) override;
    bool control(int handle, uint32_t code, const void *in, size_t inBytes, void *out,
                 size_t outBytes) override;
    SimZemxCard &card(int index) { return *cards_.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<SimZemxCard>> cards_;
};

// Cards as the machine settings describe them: value "ZemxCards" of the
// section "Simulation", cards separated by ';', each "<model>:<sub-boards>"
// such as "S:0,2;P:0". Without the value: one Zemx standard card with
// sub-boards 0 and 2 and one Zemx-pro card with sub-board 0.
std::vector<SimZemxCardConfig> zemxCardsFromSettings();
// Parses the text of "ZemxCards" (empty text: the default above).
std::vector<SimZemxCardConfig> parseZemxCards(const std::string &text);

} // namespace drv::sim
