#pragma once
// The Zemx family: PCI analyser cards with up to four sub-boards, each one
// port of card type 'P'. This header is private to the family (and its
// tests): the card lock, the host-interface protocol over the card bus, the
// per-port context with the images of the card's four parameter blocks, and
// the services that the family's hooks and function rows call.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/autosetup.h"
#include "driver/records.h"
#include "driver/swiregs.h"
#include "driver/zemx/paramwords.h"
#include "driver/zemx/zemxbus.h"

namespace drv {
class Driver;
}

namespace drv::zemx {

constexpr uint32_t kNoPreset = 0x7FFFFF;
constexpr int64_t kCounterBase = 0xFFFFFF; // a counter is high x 0xFFFFFF + low

// One opened card. Its lock is the only way to the card: every transfer runs
// while the lock is held, by the command thread, the tick or a ramp thread.
struct Card {
    int handle = -1;
    int index = 0;
    std::atomic<bool> busy{false};
};

// Takes the card lock without waiting (the services refuse a busy card), or
// waiting up to a time limit on the platform clock (the ramp thread).
class CardLock {
public:
    explicit CardLock(Card &card) : card_(&card) { owns_ = tryTake(); }
    CardLock(Card &card, int waitMs);
    ~CardLock() { release(); }
    CardLock(const CardLock &) = delete;
    CardLock &operator=(const CardLock &) = delete;
    bool owns() const { return owns_; }
    explicit operator bool() const { return owns_; }
    void release();

private:
    bool tryTake();
    Card *card_;
    bool owns_ = false;
};

// Host interface of a card (the caller holds the card lock). Waits count
// register reads; the results are 1 / 0 as true / false.
namespace hi {
bool readRegister(Card &c, uint32_t index, uint32_t &value);
bool writeRegister(Card &c, uint32_t index, uint32_t value);
bool readBlock(Card &c, uint32_t *buffer, uint32_t count);
bool writeBlock(Card &c, const uint32_t *buffer, uint32_t count);
bool waitHostReady(Card &c, int polls);
bool syncHstrHtrq(Card &c, int polls);
bool syncHcvrNot1(Card &c, int polls);
bool waitNotBusy(Card &c, int polls);
bool writeDspRegister(Card &c, int sub, int processor, uint32_t index, uint32_t value);
bool readDspRegister(Card &c, int sub, int processor, uint32_t index, uint32_t &value);
bool transferBlock(Card &c, bool read, char space, uint32_t address, uint32_t count,
                   uint32_t *buffer);
bool transferBlockAndWait(Card &c, bool read, char space, uint32_t address, uint32_t count,
                          uint32_t *buffer);
bool writeXBlock(Card &c, uint32_t address, const uint32_t *buffer, uint32_t count);
bool clearXBlock(Card &c, uint32_t address, uint32_t count);
bool readXWord(Card &c, uint32_t address, uint32_t &value);
bool writeXWord(Card &c, uint32_t address, uint32_t value);
bool readLocalWord(Card &c, char space, uint32_t address, uint32_t &value);
bool writeLocalWord(Card &c, char space, uint32_t address, uint32_t value);
bool readDspWord(Card &c, int processor, char space, uint32_t address, uint32_t &value);
bool releaseBusyFlag(Card &c);
bool restartDspProgram(Card &c, int cardModel);
uint64_t subboardSerial(Card &c, int sub);
uint64_t motherboardSerial(Card &c);
// Bound of the waits that the card's protocol leaves open.
constexpr int kLongWait = 100000;
} // namespace hi

// Per-port state of a Zemx sub-board.
struct ZemxPort final : PortContext {
    std::shared_ptr<Card> card;
    int SubBoard = 0;
    std::array<uint32_t, 64> MbImage{}, HwImage{}, RegImage{};
    std::array<uint32_t, 32> RtImage{}; // A0-A15, B0-B15
    int32_t SpecBase = 0, SpecPitch = 0, RingCount = 1, LastBlock = 0;
    int32_t RamType = 0, Revision4 = 0, ExtraProgram = 0, HvModuleType = 0;
    int64_t SlowCount = 0, FastCount = 0, PrevSlowCount = 0, PrevFastCount = 0;
    int64_t PresetUs = 0, PresetUnits = kNoPreset, LivePresetMs = 0;
    uint8_t FreshClear = 1;
    int64_t prevRealMs = 0;
    // The card counted when the times were last updated: the next update
    // still books the dead time up to the card's stop.
    bool countedAtUpdate = false;
    bool ratioMode = false;
    double deadFraction = 0;  // dead time below a millisecond, not booked yet
    int64_t lastUpdateMs = 0; // monotonic time of the last time update
    int deadTimeCpsHigh = 100, deadTimeCpsLow = 80;
    double ConvRange = 4096, FineGain = 1.0;
    float TimeBase = 800;
    int32_t SubMemoryWords = 0x40000;

    // Peak stabiliser.
    int64_t StabCentroid = 0, StabLeft = 0, StabRight = 0, StabMinGross = 300;
    int64_t StabMeasured = 0, StabGainCode = 0, StabLastTick = 0;
    int64_t StabWeighted = 0, StabGross = 0, StabLeftBackground = 0, StabRightBackground = 0;

    // Zemx-pro high voltage.
    double HvDacMult = 1.4648, HvDacOffset = 0, HvAdcMult = 2.42, HvAdcOffset = 0;
    double CurAdcMult = 1.0, CurAdcOffset = 0, CurHvCoeff = 0, CurBase = 0;
    int32_t HvDelay = 0, HvSetpoint = 0, HvActual = 0;
    double HvAdcFiltered = 0;
    // Values the ramp thread publishes for readers while it runs.
    std::atomic<int32_t> HvReadback{0}, HvAdcVolts{0}, HvCurrent{0}, PreampOn{0};
    std::atomic<int32_t> HvShutdownState{0}, HvShutdownEnable{0}, HvShutdownNegative{0};
    std::atomic<bool> StopRequest{false};
    std::atomic<int> rampSteps{0};
    std::thread ThreadHandle;

    ~ZemxPort() override;
};

ZemxPort *zemxPort(DrvPortRecord &p);
bool isZemx(const DrvPortRecord &p);
// The card models (CardModel): 'S' the standard board (revision-4 timing,
// the parameter registry, the batch services), 'E', and 'P' the Zemx-pro
// (high voltage, RAM type, worker thread, clock watchdog).
bool isZemxPro(const DrvPortRecord &p);
bool isZemxStandard(const DrvPortRecord &p);

// Detection (once per process; setBus starts it afresh).
struct SubBoardRecord {
    int card = 0;
    int sub = 0;
    uint64_t serial = 0;
};
int NumberOfZEMXPciPorts(Driver &d);
const std::vector<SubBoardRecord> &subBoardRecords();
void resetDetection();
// Card, sub-board and serial that detection gave a port position.
std::shared_ptr<Card> cardAt(int position, int &sub, uint64_t &serial);

// Registry bookkeeping.
std::string serialText(uint64_t serial);
void RegisterZemx(int position, uint64_t serial, char letter);
// Sets the installed mark of every card to 0, except those of `keep` (marked
// again right after).
void ResetInstalledMarks(const std::vector<uint64_t> &keep = {});
void MarkInstalled(uint64_t serial);
void DropUninstalledRegistrations();
int RegisteredPosition(uint64_t serial);
int LegacyRegisteredPosition(uint32_t low24);
bool DropLegacyRegistration(uint32_t low24);
void SaveZemxParaToRegistry(Driver &d, DrvPortRecord &p);
int LoadZemxParaFromRegistry(Driver &d, DrvPortRecord &p);

// Parameter file.
int ExportAllZemxPortHWParaToXML(Driver &d, const std::string &file);
int ExportZemxPortHWParaToXML(Driver &d, DrvPortRecord &p, const std::string &file);
int ImportAllZemxPortHWParaFromXML(Driver &d, const std::string &file);
int ImportZemxPortHWParaFromXML(Driver &d, DrvPortRecord &p, const std::string &file);
struct XmlPort {
    bool found = false;
    std::string type;
    std::array<std::string, 64> description;
    std::array<std::optional<uint32_t>, 64> value;
};
XmlPort ReadZemxPortFromXML(int id, const std::string &documentText);
// Integer value text with automatic base ("0x" hexadecimal, else decimal).
std::optional<uint32_t> parseValueText(const std::string &text);
// A file's whole content; nothing when it cannot be read.
std::optional<std::string> readWhole(const std::string &path);

// Blocks and acquisition.
extern std::atomic<bool> ZemxRestartBlocked;
bool TransferMotherBoardpara(Driver &d, DrvPortRecord &p, bool read);
bool TransferHWPara(Driver &d, DrvPortRecord &p, bool read);
bool TransferRegisterpara(Driver &d, DrvPortRecord &p, bool read);
bool TransferRTPara(Driver &d, DrvPortRecord &p, bool read);
bool InitRTpara(Driver &d, DrvPortRecord &p);
void RestartZemxMotherboard(Driver &d, DrvPortRecord &p);
int ResetZEMXBoard(Driver &d, DrvPortRecord &p);
int ReadRunningState(Driver &d, DrvPortRecord &p);
void zemxpcistartstop(Driver &d, DrvPortRecord &p, bool start);
int SetZEMXACQmode(Driver &d, DrvPortRecord &p, int mode);
int64_t ReadSpectrumContent(Driver &d, DrvPortRecord &p, uint32_t *buffer, int sub, int64_t count);
// Outside the multi-spectrum and trace programs the card counts into one
// working spectrum (the first of its ring). In sub-spectrum mode it holds the
// counts of the current sub-spectrum: the tick reads it into that block, a
// rewrite of the card writes that block back, and selecting another
// sub-spectrum (SelectZemxSubSpectrum) hands it over.
bool countsIntoCurrentSub(const DrvSpecRecord &s);
// The host block of the working spectrum: the current sub-spectrum as above,
// else the spectrum itself; nullptr without a buffer.
uint32_t *workingBlock(DrvSpecRecord &s);
// Makes sub-spectrum `sub` the current one. Where the card counts into the
// current sub-spectrum, the working spectrum's counts go into the old one
// first and the working spectrum then starts from the new one's counts, so
// that a run counts only into the sub-spectrum selected for it and nothing
// counted before is booked again. False (nothing changed) when the card
// refuses the transfers.
bool SelectZemxSubSpectrum(Driver &d, DrvPortRecord &p, int sub);
void RunStabiliser(Driver &d, DrvPortRecord &p, const std::vector<uint32_t> &difference);
// Ring of sub-spectra of the multi-spectrum modes.
bool ReadSpectrumRange(Driver &d, DrvPortRecord &p, uint32_t address, uint32_t count,
                       uint32_t *buffer);
bool ClearCardBlock(Driver &d, DrvPortRecord &p, uint32_t address, uint32_t count);
int CurrentSubOnCard(Driver &d, DrvPortRecord &p);
int CurrentSubByPointer(Driver &d, DrvPortRecord &p);
int ReadSpectrumMultiSub(Driver &d, DrvPortRecord &p);
int ReadSpectrum16kBlocks(Driver &d, DrvPortRecord &p);
// Host spectrum back into the card (with or without the real-time block).
bool RewriteSpectrum(Driver &d, DrvPortRecord &p);
bool RewriteSpectrumOnly(Driver &d, DrvPortRecord &p);
bool WriteSubToCard(Driver &d, DrvPortRecord &p, int sub);
bool RestoreZemxTimes(Driver &d, DrvPortRecord &p);
int64_t SetZemxDwelltime(Driver &d, DrvPortRecord &p, int64_t us);
int64_t GetZemxDwelltime(Driver &d, DrvPortRecord &p);
void SetSweepPreset(Driver &d, DrvPortRecord &p, int64_t sweeps);
int64_t GetSweepPreset(Driver &d, DrvPortRecord &p);
// Clock watchdog: true when it has reset the card.
bool CheckZemxClock(Driver &d, DrvPortRecord &p);
void ResetZemxClockWatch();
int ClearZemxSpectrumAndRealTime(Driver &d, DrvPortRecord &p);
void ClearZemxSubSpectrumAndRealTime(Driver &d, DrvPortRecord &p, int sub);
void ClearZemxSubSpectrum(Driver &d, DrvPortRecord &p, int sub);
void SetZemxRealService(Driver &d, DrvPortRecord &p, int64_t us);
void SetZemxLiveService(Driver &d, DrvPortRecord &p, int64_t us);
void ResetZemxService(Driver &d, DrvPortRecord &p);
void RealPresetZemx(Driver &d, DrvPortRecord &p, int64_t us);
void LivePresetZemx(Driver &d, DrvPortRecord &p, int64_t us);
void UpdateZemxTimes(Driver &d, DrvPortRecord &p);
// A running port whose live-time preset may be reached by now: its times are
// updated at every tick, not only on its turn.
bool ZemxLivePresetDue(DrvPortRecord &p);
void TimerTimerTimer_HandleZEMX(Driver &d, DrvPortRecord &p);
// The tick's read of the port's spectrum (or of its ring of sub-spectra)
// into the host buffer.
void ReadZemxSpectra(Driver &d, DrvPortRecord &p);
// Counters: split into and rebuilt from the card's two 24-bit words.
void splitCounter(int64_t value, uint32_t &low, uint32_t &high);
int64_t joinCounter(uint32_t low, uint32_t high);

// Conversions (fine gain; the rest of the function rows).
int64_t fineGainCode(Driver &d, DrvPortRecord &p);
void setFineGainCode(Driver &d, DrvPortRecord &p, int64_t code);
// Single words of the motherboard block (P:3520 + index) and the register
// block (X:1024 + index), kept in the images. A busy card or a failed
// transfer answers false and leaves value at the image word.
bool ReadMbWord(Driver &d, DrvPortRecord &p, int index, uint32_t &value);
bool WriteMbWord(Driver &d, DrvPortRecord &p, int index, uint32_t value);
bool ReadRegWord(Driver &d, DrvPortRecord &p, int index, uint32_t &value);
bool WriteRegWord(Driver &d, DrvPortRecord &p, int index, uint32_t value);
// Hardware parameter image words (no transfer).
void SetHWPara(DrvPortRecord &p, int index, uint32_t value);
uint32_t GetHWPara(DrvPortRecord &p, int index);
// Makes the parameters follow the port spectrum's length (and clears it).
void AdaptZemxSpectrumLength(Driver &d, DrvPortRecord &p);
// Baseline length from a measured percentage (20 to 100): BASE_AVG is
// written; the answer is BASE_AVG times the whole part of the time base.
int64_t SetBaseLengthFromPercent(Driver &d, DrvPortRecord &p, double percent);
// Automatic baseline step: starts the port, measures the baseline percentage
// and sets the baseline length from it (the same answer as above).
int64_t SetAutoBaseLength(Driver &d, DrvPortRecord &p);

// High voltage of the Zemx-pro.
int StartHvRamp(Driver &d, DrvPortRecord &p, int volts);
void AbortHvRamp(DrvPortRecord &p);
// Waits for the port's ramp thread to end (shutdown).
void JoinHvRamp(DrvPortRecord &p);
int32_t ReadHvActual(Driver &d, DrvPortRecord &p);
void ZemxProService(Call &call);
void applyHvDefaults(ZemxPort &z);

// Automatic set-up (autosetup.cpp). The measurements read traces for one
// second; ratio receives the last window ratio x 1000.
double SlidingKMeasured(Driver &d, DrvPortRecord &p, int64_t n, int64_t i, double baseline,
                        int64_t *ratio = nullptr);
TwoK SlidingKTwoMeasured(Driver &d, DrvPortRecord &p, int64_t n, int64_t s);
double CalculatePZX(Driver &d, DrvPortRecord &p, int64_t *ratio = nullptr);
double CalculatePZY(Driver &d, DrvPortRecord &p, int64_t *ratio = nullptr);
TwoK MeasureTwoDecays(Driver &d, DrvPortRecord &p);
// Baseline percentage (20 ... 100) of the automatic baseline length.
int MeasureBaselinePercent(Driver &d, DrvPortRecord &p);
bool rowPoleZero(Call &c);
bool rowSlidingK(Call &c);
bool rowSlidingKMeasured(Call &c);
bool rowTwoDecays(Call &c);

} // namespace drv::zemx
