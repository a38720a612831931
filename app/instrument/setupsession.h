#pragma once
// The hardware setup without a window: the port and device identity it
// shows, the layout of its card type (the card table's setup column), and
// every reading and writing of the device settings through the core's
// exports, with the daily-log lines and debug traces that go with them.
//
// The waits an instrument needs after a change are states on the platform
// clock, never a loop that waits: an action that waits queues what follows
// it (AfterWait), and the window takes the queued steps whose time has come
// (due) and shows what they read. The HV ramp's steps (HvRamp) are paced
// the same way. The window, TSetup, is a view over this session.
#include "app/instrument/hvramp.h"
#include "app/instrument/setupcards.h"
#include "app/instrument/setupgain.h"
#include "include/cardtraits.h"
#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace instrument {

// Acquisition modes the setup tells apart.
inline constexpr int kPulseHeightMode = 1;
inline constexpr int kStabilisedMode = 13;

// The register-set operations of the digital cards.
enum class RegisterSet { Read, Save, Reset, LoadAll, SaveAll, LoadFromFile, SaveToFile };

// What follows a wait once its time is over.
enum class AfterWait : uint8_t {
    PreampShown,       // the preamp switch and the actual HV are read again
    ShutdownShown,     // the HV shutdown state is read again
    RegisterSetDone,   // a register-set operation ended (detail: the RegisterSet)
    PolarityReadBack,  // the coarse gain's sign is read back
    PolarityShown,     // the polarity is shown
    LatentShown,       // the latent stabilisation is read back
    PoleZeroEstimated, // the automatic pole zero ended (detail: its mode)
    ShapingReadBack,   // a shaping value is read back (detail: 0 time, 1 flat top, 2 baseline)
    PulserShown,       // the pulser state is read back
};
struct Wait {
    AfterWait what;
    int detail = 0;
    int64_t dueMs = 0; // platform clock, monotonic
};

class SetupSession {
public:
    // clock: the clock the waits are timed on.
    explicit SetupSession(platform::Clock &clock = platform::clock());
    SetupSession(const SetupSession &) = delete;
    SetupSession &operator=(const SetupSession &) = delete;

    // --- Identity and layout --------------------------------------------------------
    // Reads the actual port and its device identity (trace "Initialize");
    // the missing-gain-table message may be told again.
    void initialize();
    // Reads the HV module's limit and lays the card's row out for the port
    // (trace "Cardtype=<letter>"); a card the table gives no layout changes
    // nothing and answers false. A card whose instrument needs its levels
    // before they mean anything (all four at 0) gets its defaults here.
    bool layOut();
    // Reads the acquisition mode; the fine gain and stabiliser are live in
    // the stabilised mode and on cards with a stabiliser.
    void readAcquisitionMode();
    bool stabiliserLive() const;

    int port() const { return setupPort; }
    int window() const { return setupWindow; }
    int spectrum() const { return setupSpectrum; }
    int hvType() const { return setupHvType; }
    int acquisitionMode() const { return acqMode; }
    const CardLayout &layout() const { return cardRow; }
    const std::string &modelName() const { return model; }
    bool has(cards::Trait trait) const { return cards::has(cardType, trait); }
    bool stabEditable() const { return editableStabiliser; }
    // The actual port is no longer the one shown.
    bool portChanged() const;
    // The port's acquisition mode has made the fine gain and the stabiliser
    // live or dead since initialisation.
    bool modeChanged() const;
    // The card's letter, for the trace and the log only.
    char cardLetter() const { return cardType; }

    // --- Discriminators and levels --------------------------------------------------
    int valueMaximum(ValueBox box) const;
    int readValue(ValueBox box) const;
    // Writes the value and logs it ("Port %d ULD %d", ...).
    void writeValue(ValueBox box, int value);
    // Logs a typed value refused for its range ("Port %d <setting> <value>
    // refused: outside <lowest> to <highest>").
    void logRefusal(const std::string &setting, const std::string &value,
                    const std::string &lowest, const std::string &highest) const;

    // --- High voltage ---------------------------------------------------------------
    int hvMaximum() const { return hvMax; }
    int detectorLimit() const { return limit; }
    int64_t hv() const;
    // The HV controls live: the layout's fixed maximum applies, the detector
    // limit is read (never above the maximum, the maximum when unset), and a
    // card whose module reported no limit takes its default afterwards. The
    // answer is the maximum the controls are built with.
    int enableHv();
    void disableHv();
    // The limit a typed value is refused by (0: not refused): the detector's
    // limit, or the module's without one.
    int hvRefusalLimit(int volts) const;
    // A card that sets its HV at once; logged as "Port %d HV %d V".
    void setHvDirectly(int volts);
    // A voltage the dialog refused, logged with its reason.
    void logHvRefused(int volts, const std::string &reason) const;
    // One ramp step: writes the value; false when the first step reads back
    // 0 (the ramp must end).
    bool rampStep(int value, bool firstStep);
    // After the ramp: the card that needs it gets its ULD again, and the log
    // line "Port %d HV %d V" with the volts shown.
    void rampEnded(int uld, int volts);
    // Stores the entered limit, at most the maximum, and answers it.
    int setDetectorLimit(int entered);
    bool preampOn() const;
    // The detector limit the card itself holds (0: none set, which a card that
    // ramps its own module takes as a limit of 0 V).
    int64_t cardDetectorLimit() const;
    // Switches the preamp power; the card may need time (PreampShown).
    void switchPreamp(bool wasOn);
    struct Shutdown {
        bool on = false;
        bool negative = false; // the polarity
    };
    Shutdown shutdown() const;
    bool shutdownWarm() const;
    void setShutdown(bool on);
    void setShutdownPolarity(bool negative);
    int64_t hvCurrent() const; // the module's current read-back
    int64_t hvRealValue() const;
    // The high voltage the monitor shows: the measured value, or the set
    // one on a card that measures none.
    int64_t monitoredHv() const;
    // The card takes a detector limit of 0 V as "no voltage" (not as "no
    // limit"): it ramps its own module up to its limit.
    bool zeroLimitTakesNoVoltage() const;

    // --- Serial link, register sets, transfer ----------------------------------------
    struct SerialLink {
        int com = 0, baud = 0;
    };
    SerialLink serialLink() const;
    void setSerialLink(int com, int baud);
    // Reading stored register sets sets the spectrum (of every card of the
    // kind, for all) up anew: true when that erases counts.
    bool readingErasesCounts(RegisterSet op) const;
    // Read, save, reset, load all and save all on the card, each followed
    // by a pause of one second (RegisterSetDone).
    void runRegisterSet(RegisterSet op);
    // The files: the setup folder, the port the chooser lists, and the
    // library entries that load and save a file (false when none is bound).
    std::string setupDirectory() const;
    int chooserPort() const;
    bool loadRegisterFile(const std::string &file);
    bool saveRegisterFile(const std::string &file);
    bool autoTransfer() const;
    void setAutoTransfer(bool on);
    std::string serialNumber() const;

    // --- Spectrum -------------------------------------------------------------------
    // Counts the spectrum holds, or that an acquisition on the port brings.
    bool holdsCounts() const;
    // Clears the spectrum and logs "SpectrumClear %d "; the name of the file
    // its counts came from is dropped.
    void clearSpectrum();

    // --- Coarse gain and polarity ---------------------------------------------------
    // Counts the model's gain tables and reads the coarse gain and its sign;
    // false (the missing table told once) when there is none.
    bool startCoarseGain();
    int gainTableCount() const { return tableCount; }
    int gainTableIndex() const { return tableIndex; }
    int coarseGainValue() const { return coarseGain; }
    static int coarseGainSign() { return gainSign; }
    const GainTable &gainTable() const { return table; }
    // The position a choice of tables comes to (start 0: the first table
    // that holds the gain exactly, else table start and the position
    // nearest to the gain); loaded tells whether a table was loaded.
    int selectGainTable(int start, int position, bool &loaded);
    // The position shown: the gain takes its value; answers its text.
    std::optional<std::string> showPosition(int position);
    // The selector moved: writes the position's value with the sign.
    std::optional<std::string> moveCoarseGain(int position);
    // The next table (after the last the first).
    int nextGainTable() const;
    // Writes the gain with its sign and logs "Port %d Coarsegain %s".
    void writeCoarseGain(const std::string &shown);
    // The missing-gain-table message to tell (once per initialisation).
    std::optional<std::string> takeMissingTable();
    // Negates the sign and writes it; the card may need time
    // (PolarityReadBack).
    void flipPolarity();
    // Reads the sign back, logs it, and gives the card time (PolarityShown).
    void readBackPolarity();
    // After the coarse gain was read at layout: the card's time before the
    // polarity is shown (PolarityShown).
    void settleCoarseGain();

    // --- Fine gain, offset and stabiliser -------------------------------------------
    double fineGain() const;      // 0 .. 2
    double fineGainStep() const;  // of the up and down buttons
    void writeFineGain(double value);
    int64_t offset() const;
    void writeOffset(int value);
    struct Stabiliser {
        int64_t left = 0, right = 0, centroid = 0, gros = 0;
        bool latent = false;
        int64_t minimumTime = 0;
    };
    Stabiliser readStabiliser() const;
    int64_t grosSchedule() const;
    int64_t actualCentroid() const;
    bool latent() const;
    // Writes left, right, centroid, gros and minimum time in this order; a
    // field without a whole number ends the write there (false).
    bool writeStabiliser(const std::array<std::optional<int64_t>, 5> &fields);
    void logStabiliser(int left, int right, int centroid, int gros);
    // The peak window around the cursor of the window, from the integrated
    // peak there; nothing when the area is 1000 counts or less.
    struct PeakWindow {
        int64_t left = 0, right = 0, centroid = 0;
    };
    std::optional<PeakWindow> findPeakWindow() const;
    // Switches latent stabilisation; read back after half a second (LatentShown).
    void setLatent(bool on);
    // A double click in the spectrum window and the cursor channel there.
    bool doubleClicked() const;
    int64_t cursorChannel() const;

    // --- Pole zero, shaping and coincidence -----------------------------------------
    double poleZero(bool external) const;
    bool poleZeroOn(bool external) const; // the status command's answer
    void writePoleZero(bool external, double value);
    // The On switch: a card whose pole zero follows the status command
    // switches it there and keeps the value; the others write the value, or
    // -1 for off. Answers the value read back when switched on.
    double switchPoleZero(bool external, bool on, double value);
    struct Compensation {
        double decay = 0, amplitude = 0;
    };
    Compensation compensation() const;
    void setCompensationDecay(double decay);
    void setCompensationAmplitude(double amplitude);
    // The automatic estimation of the switched-on sides: 0 the internal
    // one, 1 the external one, 2 both (PoleZeroEstimated with that number,
    // after the card's time unless only the internal side is on);
    // estimateDone tells its result.
    void estimatePoleZero(bool internalOn, bool externalOn);
    bool estimateDone() const { return estimated; }
    struct Shaping {
        std::array<double, 3> values{}; // shaping time, flat top, baseline
        bool autoBaseline = false;
        bool pulser = false;
    };
    Shaping shaping() const;
    double shapingValue(int which) const;
    // Writes one value; read back after the card's time (ShapingReadBack).
    void setShaping(int which, double value);
    void setAutoBaseline(bool on);
    bool pulserOn() const;
    // Switches the test pulser; read back after two seconds (PulserShown).
    void setPulser(bool on);
    struct Coincidence {
        bool mode = false, polarity = false;
        double delay = 0, gate = 0;
    };
    Coincidence coincidence() const;
    // Writes a switch and answers what the card reads back.
    bool setCoincidenceMode(bool coincident);
    bool setCoincidencePolarity(bool negative);
    void setCoincidenceDelay(double delay);
    void setCoincidenceGate(double gate);

    // --- Battery, monitor and networked instrument ----------------------------------
    int64_t powerDownMinutes() const;
    void setPowerDownMinutes(int minutes);
    int64_t powerDownLeft() const;
    double battery(bool backup) const;
    struct Network {
        bool start = false, stop = false, dwell = false;
        double temperature = 0;
    };
    Network network() const;
    void setExternal(bool start, bool on);
    void setDwell(bool on);

    // --- Waits ----------------------------------------------------------------------
    // Queues what follows a wait of that many seconds; waitForCard only on
    // a card that needs the time, else it is due at once.
    void wait(double seconds, AfterWait what, int detail = 0);
    void waitForCard(double seconds, AfterWait what, int detail = 0);
    // Takes the waits whose time has come, in the order they are due.
    std::vector<Wait> due();
    // When the next wait is due (monotonic ms), none when nothing waits.
    std::optional<int64_t> nextDue() const;
    bool waiting() const { return !waits.empty(); }
    int64_t nowMs() const { return clock.monotonicMs(); }
    // When set, every wait is handed to it and is over at once (tests count
    // the waits instead of waiting).
    std::function<void(double seconds)> passWaits;

    // The library entry that loads a Pelkaro card's register-set file.
    using SaveLoadEntry = void (*)(const char *, int32_t, int32_t);
    void setPelkaroEntry(SaveLoadEntry entry) { pelkaroEntry = entry; }

private:
    void log(const std::string &event) const;
    // The counts of the spectrum are gone: the main window drops its file's name.
    void countsErased() const;
    void logStab(const std::string &event) const;
    bool loadGainTable(int n);
    void missingTable(int n);
    // Queues what follows as due at once (no wait).
    void follow(AfterWait what, int detail = 0);

    platform::Clock &clock;
    // Identity.
    int setupPort = 1;
    int setupWindow = 1;
    int setupSpectrum = 1;
    char cardType = 0;
    char cardFlavour = 0;
    int setupHvType = 0;
    int discriminatorMaximum = 0;
    int acqMode = 0;
    CardLayout cardRow;
    std::string model;
    bool editableStabiliser = false;
    // High voltage.
    int hvMax = 0;
    int limit = 0;
    // Coarse gain.
    int coarseGain = 0;
    int tableCount = 0;
    int tableIndex = 0;
    GainTable table;
    bool missingTold = false;
    std::optional<std::string> missingText;
    static int gainSign; // +1 at program start
    // Pole zero.
    bool estimated = false;
    // Waits, in the order they were queued.
    std::deque<Wait> waits;
    SaveLoadEntry pelkaroEntry = nullptr;
};

} // namespace instrument
