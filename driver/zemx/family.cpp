// The Zemx family's hooks into the driver core and its function rows.
#include <algorithm>
#include <cstdio>

#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/services.h"
#include "driver/zemx/conversions.h"
#include "driver/zemx/family.h"
#include "driver/zemx/kremp.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

namespace {

constexpr int32_t kMaxLength = 0x10000;

std::string fileArgument(Call &c)
{
    if (c.data64() != 0 && *c.r.BX != 0)
        return reinterpret_cast<const char *>(static_cast<intptr_t>(*c.r.BX));
    return "config\\hwpara.xml";
}

bool rowMode(Call &c)
{
    if (!zemxPort(*c.port))
        return false;
    *c.r.CX = SetZEMXACQmode(c.drv, *c.port, c.sub);
    return true;
}

// Bank transfer between the host copy and the card.
bool rowBank(Call &c)
{
    if (!zemxPort(*c.port))
        return false;
    ZemxPort &z = *zemxPort(*c.port);
    if (z.card->busy) {
        *c.r.Data = -1;
        return true;
    }
    const bool read = c.sub == 1;
    bool ok;
    switch (*c.r.BufferSize) {
    case 'm':
        ok = TransferMotherBoardpara(c.drv, *c.port, read);
        break;
    case 'p':
        ok = TransferHWPara(c.drv, *c.port, read);
        break;
    case 'r':
        ok = TransferRegisterpara(c.drv, *c.port, read);
        break;
    case 's':
        ok = TransferRTPara(c.drv, *c.port, read);
        break;
    default:
        *c.r.CX = 999;
        return true;
    }
    *c.r.CX = ok ? 1 : 0;
    *c.r.Data = 0;
    return true;
}

bool rowStoreFlash(Call &c)
{
    ZemxPort *z = zemxPort(*c.port);
    if (!z)
        return false;
    CardLock lock(*z->card);
    if (lock)
        hi::writeDspRegister(*z->card, z->SubBoard, 2, kRegHcvr, 206);
    *c.r.CX = 1;
    return true;
}

// Loads the parameter block from the sub-board's flash, one word at a time,
// after the load command to the given processor (2 for the general row, the
// motherboard's 0 for the 16-bit entry); the program restarts afterwards. A
// busy card, or a word that does not come within the wait bound, ends the
// load with false and the image as it was.
bool loadFromFlash(DrvPortRecord &p, ZemxPort &z, int processor)
{
    CardLock lock(*z.card);
    if (!lock)
        return false;
    Card &card = *z.card;
    const int s = z.SubBoard;
    if (!hi::writeDspRegister(card, s, processor, kRegHcvr, 195))
        return false;
    platform::clock().sleepMs(100);
    uint32_t status = 0, drop = 0;
    for (int i = 0; i < 1000 && hi::readDspRegister(card, s, 2, kRegHstr, status) && (status & 1);
         ++i)
        hi::readDspRegister(card, s, 2, kRegData, drop);
    std::array<uint32_t, 64> words{};
    for (uint32_t k = 0; k < 64; ++k) {
        if (!hi::writeDspRegister(card, s, 2, kRegData, 4 * k) ||
            !hi::writeDspRegister(card, s, 2, kRegHcvr, 237))
            return false;
        bool ready = false;
        for (int i = 0; i < 1000 && !ready; ++i)
            ready = hi::readDspRegister(card, s, 2, kRegHstr, status) && (status & 1);
        if (!ready || !hi::readDspRegister(card, s, 2, kRegData, words[k]))
            return false;
    }
    z.HwImage = words;
    hi::restartDspProgram(card, p.CardModel);
    return true;
}

bool rowLoadFlash(Call &c)
{
    ZemxPort *z = zemxPort(*c.port);
    if (!z)
        return false;
    *c.r.CX = loadFromFlash(*c.port, *z, 2) ? 1 : 0;
    return true;
}

bool rowParameterSets(Call &c)
{
    Driver &d = c.drv;
    DrvPortRecord &p = *c.port;
    auto eachZemx = [&](auto f) {
        for (int n = 1; n <= d.portCount(); ++n)
            if (DrvPortRecord *q = d.port(n); q && zemxPort(*q))
                f(*q);
    };
    switch (c.sub) {
    case 0:
        if (zemxPort(p))
            SaveZemxParaToRegistry(d, p);
        return true;
    case 1:
        if (ZemxPort *z = zemxPort(p)) {
            LoadZemxParaFromRegistry(d, p);
            TransferHWPara(d, p, false);
            if (const int32_t len = static_cast<int32_t>(z->HwImage[hw::SPEC_LEN_CPY]);
                len > 0 && p.Spectrum) {
                p.Spectrum->SubMode = 0;
                resizeSpectrum(*p.Spectrum, 0, 0, std::min(len, kMaxLength));
                p.Spectrum->SubLength = p.Spectrum->Length;
                p.Spectrum->SubCount = 1;
                fineGainCode(d, p);
                AdaptZemxSpectrumLength(d, p);
            }
        }
        return true;
    case 2:
        ResetZEMXBoard(d, p);
        return true;
    case 3:
        eachZemx([&](DrvPortRecord &q) { SaveZemxParaToRegistry(d, q); });
        return true;
    case 4:
        eachZemx([&](DrvPortRecord &q) {
            LoadZemxParaFromRegistry(d, q);
            TransferHWPara(d, q, false);
        });
        return true;
    case 5:
        *c.r.CX = ExportAllZemxPortHWParaToXML(d, fileArgument(c));
        return true;
    case 6:
        *c.r.CX = ImportAllZemxPortHWParaFromXML(d, fileArgument(c));
        return true;
    case 7:
        eachZemx([&](DrvPortRecord &q) { ResetZEMXBoard(d, q); });
        return true;
    case 8:
        if (zemxPort(p))
            *c.r.CX = ExportZemxPortHWParaToXML(d, p, fileArgument(c));
        return true;
    case 9:
        if (zemxPort(p))
            *c.r.CX = ImportZemxPortHWParaFromXML(d, p, fileArgument(c));
        return true;
    default:
        return false;
    }
}

bool rowCounters(Call &c)
{
    ZemxPort *z = zemxPort(*c.port);
    if (!z || c.sub > 1)
        return false;
    TransferRTPara(c.drv, *c.port, true);
    *c.r.CX = c.sub == 0 ? z->SlowCount : z->FastCount;
    return true;
}

// Port identity: the general answer, then the serial numbers of the
// motherboard and the sub-board and the memory option; 6.1 and up carry the
// program version word of the motherboard.
bool rowIdentity(Call &c)
{
    ZemxPort *z = zemxPort(*c.port);
    if (!z)
        return false;
    runGeneral(c, 6);
    uint64_t mother = 0;
    uint32_t version = 0;
    {
        CardLock lock(*z->card);
        if (lock) {
            mother = hi::motherboardSerial(*z->card);
            hi::transferBlock(*z->card, true, 'P', kMbBlock, 1, &version);
        }
    }
    if (c.sub != 0) {
        z->MbImage[0] = version;
        *c.r.Buffer = version;
        return true;
    }
    *c.r.Scratch = static_cast<int64_t>(mother);
    *c.r.Buffer = static_cast<int64_t>(c.port->SerialNumber);
    *c.r.Frame = z->RamType;
    *c.r.BX = z->RamType;
    return true;
}

// 7: a running port (or one in mode 26) reads its current block from the
// card before the address is given; 7.3 writes the host spectrum and its
// times back into the card.
bool rowSpectrumAddress(Call &c)
{
    ZemxPort *z = zemxPort(*c.port);
    DrvSpecRecord *s = c.port->Spectrum;
    if (!z || !s || s != c.spec)
        return false;
    if (c.sub == 0 || c.sub == 1) {
        if (c.port->Running || s->AcqMode == 26) {
            const int sub = s->SubMode == 1 && s->SubCount > 0
                                ? ((s->CurrentSub % s->SubCount) + s->SubCount) % s->SubCount
                                : 0;
            // The card's working spectrum is the first of its ring (see the
            // periodic read) whichever host sub-spectrum is current.
            ReadSpectrumContent(c.drv, *c.port, currentBlock(*s), s->AcqMode == 5 || s->AcqMode == 26 ? sub : 0,
                                s->Length);
        }
    } else if (c.sub == 3) {
        RewriteSpectrumOnly(c.drv, *c.port);
        RestoreZemxTimes(c.drv, *c.port);
    }
    return false;
}

// 25: after every copy the port refreshes its times from the card; 25.17 in
// sub-spectrum mode also has the card clear the sub-spectrum it copied.
bool rowCopy(Call &c)
{
    DrvSpecRecord *s = c.port->Spectrum;
    if (!zemxPort(*c.port) || !s || c.spec != s)
        return false;
    runGeneral(c, 25);
    if (c.sub == 17 && s->SubMode == 1 && c.bx() >= 0 && c.bx() < s->SubCount)
        ClearZemxSubSpectrum(c.drv, *c.port, static_cast<int>(c.bx()));
    UpdateZemxTimes(c.drv, *c.port);
    return true;
}

// 39-41: a running port refreshes its times from the card first; setting a
// time writes the times to the card.
bool rowTimes(Call &c)
{
    if (!zemxPort(*c.port) || c.spec != c.port->Spectrum)
        return false;
    if (c.port->Running)
        UpdateZemxTimes(c.drv, *c.port);
    runGeneral(c, c.fn);
    if (c.sub != 0)
        RestoreZemxTimes(c.drv, *c.port);
    return true;
}

// 44: sweeps and dwell of the multi-spectrum modes live on the card.
bool rowSweepsAndDwell(Call &c)
{
    DrvSpecRecord *s = c.port->Spectrum;
    if (!zemxPort(*c.port) || !s || c.spec != s)
        return false;
    const bool multi = s->AcqMode == 5 || s->AcqMode == 26;
    switch (c.sub) {
    case 1:
        if (multi) {
            SetSweepPreset(c.drv, *c.port, c.bx64());
            s->RepeatsLeft = 1;
        }
        return false;
    case 2:
        s->DwellTime = c.bx64();
        SetZemxDwelltime(c.drv, *c.port, c.bx64());
        return true;
    case 3:
        s->DwellTime = GetZemxDwelltime(c.drv, *c.port);
        return false;
    case 4:
        if (multi)
            s->sweepLimit = GetSweepPreset(c.drv, *c.port);
        return false;
    default:
        return false;
    }
}

// 46.1: a port whose preset has been reached reads its whole spectrum and
// its times from the card before the general row answers.
bool rowServiceStatus(Call &c)
{
    DrvSpecRecord *s = c.port->Spectrum;
    if (!zemxPort(*c.port) || !s || c.sub != 1)
        return false;
    ReadRunningState(c.drv, *c.port);
    if (c.port->PresetReached && s->Data) {
        if (countsIntoCurrentSub(*s)) {
            // The card's spectrum is the current sub-spectrum's.
            ReadSpectrumContent(c.drv, *c.port, workingBlock(*s), 0, s->SubLength);
        } else {
            const int64_t offset = std::clamp<int64_t>(s->readOffset, 0, s->countWords());
            ReadSpectrumContent(c.drv, *c.port, s->Data + offset, 0,
                                std::min<int64_t>(s->Length, s->countWords() - offset));
        }
        UpdateZemxTimes(c.drv, *c.port);
    }
    return false;
}

// 48.1: the current sub-spectrum; the card's working spectrum goes with it.
bool rowSelectSub(Call &c)
{
    DrvSpecRecord *s = c.port->Spectrum;
    if (!zemxPort(*c.port) || !s || c.spec != s || c.sub != 1)
        return false;
    SelectZemxSubSpectrum(c.drv, *c.port, static_cast<int32_t>(c.bx()));
    *c.r.CX = s->CurrentSub;
    return true;
}

// 60.2: the host spectrum back into the card.
bool rowRewrite(Call &c)
{
    if (!zemxPort(*c.port) || c.sub != 2)
        return false;
    *c.r.CX = RewriteSpectrumOnly(c.drv, *c.port) ? 1 : 0;
    return true;
}

constexpr FamilyRow kRows[] = {
    {6, rowIdentity},     {7, rowSpectrumAddress}, {25, rowCopy},
    {33, rowMode},        {39, rowTimes},          {40, rowTimes},
    {41, rowTimes},       {44, rowSweepsAndDwell}, {46, rowServiceStatus},
    {60, rowRewrite},     {91, rowBank},           {92, rowStoreFlash},
    {93, rowLoadFlash},   {94, rowParameterSets},  {103, rowCounters},
    {0, conversionRow},   {11, conversionRow},     {12, conversionRow},
    {15, conversionRow},  {16, conversionRow},     {19, conversionRow},
    {20, conversionRow},  {27, conversionRow},     {90, conversionRow},
    {96, conversionRow},  {97, conversionRow},     {101, conversionRow},
    {102, conversionRow}, {130, conversionRow},    {200, conversionRow},
    {201, conversionRow}, {202, conversionRow},    {250, conversionRow},
    {98, rowPoleZero},    {125, rowSlidingK},      {126, rowSlidingKMeasured},
    {127, rowPoleZero},   {128, rowPoleZero},      {129, rowTwoDecays},
    {48, rowSelectSub},
};

} // namespace

// The 16-bit entry's flash commands go to the motherboard's processor: 92
// sends it the store command 181 (the general row sends 206 to the
// sub-board's processor), 93 the load command 195 before the same word by
// word read as the general row. Neither answers in a register. The tick
// serves no port while the 16-bit call runs (its nesting count), which holds
// the port poll during the load.
bool ZemxFamily::flashCommand16(Driver &, DrvPortRecord &p, int fn)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return false;
    if (fn == 92) {
        CardLock lock(*z->card);
        if (lock)
            hi::writeDspRegister(*z->card, z->SubBoard, 0, kRegHcvr, 181);
    } else {
        loadFromFlash(p, *z, 0);
    }
    return true;
}

int ZemxFamily::detect(Driver &d, InitConfig &)
{
    ResetZemxClockWatch();
    return NumberOfZEMXPciPorts(d);
}

void ZemxFamily::setDefaults(Driver &, DrvPortRecord &p)
{
    if (p.context && dynamic_cast<ZemxPort *>(p.context.get()))
        return;
    auto z = std::make_unique<ZemxPort>();
    uint64_t serial = 0;
    z->card = cardAt(p.PortNumber, z->SubBoard, serial);
    p.SerialNumber = serial;
    p.CardModel = 'S';
    p.context = std::move(z);
}

void ZemxFamily::initCard(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return;
    TransferMotherBoardpara(d, p, true);
    TransferHWPara(d, p, true);
    {
        CardLock lock(*z->card);
        if (lock)
            p.SerialNumber = hi::subboardSerial(*z->card, z->SubBoard);
    }
    if (isZemxPro(p) && d.settings.forceReset)
        p.HvLimit = 1000;
}

// " a PCI <model> board, serial no. <high>-<low>" of the configuration
// message.
std::string ZemxFamily::configLine(const Driver &, const DrvPortRecord &p) const
{
    char line[160];
    std::snprintf(line, sizeof line, " a PCI %s board, serial no. %06x-%06x\n",
                  isZemxPro(p) ? " Z e m x - P r o" : " Z e m x ",
                  static_cast<unsigned>((p.SerialNumber >> 24) & 0xFFFFFF),
                  static_cast<unsigned>(p.SerialNumber & 0xFFFFFF));
    return line;
}

int32_t ZemxFamily::prepareSpectrum(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    int32_t channels = static_cast<int32_t>(z->HwImage[hw::SPEC_LEN_CPY] & 0xFFFFFF);
    if (channels <= 0)
        channels = static_cast<int32_t>(z->MbImage[14] & 0xFFFFFF);
    channels = std::clamp(channels, 4, kMaxLength);
    p.maxLength = kMaxLength;
    z->ConvRange = channels;
    int32_t memory = isZemxPro(p) ? (z->RamType ? 0x20000 : 0x40000) : 0x10000;
    if (isZemxStandard(p))
        memory = z->RamType ? 0x10000 : 0x100000;
    if (z->SpecPitch > 0)
        memory = std::min(memory, z->SpecPitch);
    z->SubMemoryWords = memory;
    z->RingCount = std::max(1, memory / channels);
    return channels;
}

void ZemxFamily::afterAllocation(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return;
    z->deadTimeCpsHigh = d.settings.deadTimeCpsHigh;
    z->deadTimeCpsLow = d.settings.deadTimeCpsLow;
    fineGainCode(d, p);
    InitRTpara(d, p);
}

void ZemxFamily::shutdownPort(Driver &, DrvPortRecord &p)
{
    AbortHvRamp(p);
    JoinHvRamp(p);
}

bool ZemxFamily::preDispatch(Call &call)
{
    if (!isZemxPro(*call.port) || !zemxPort(*call.port))
        return false;
    ZemxProService(call);
    return true;
}

std::span<const FamilyRow> ZemxFamily::rows() const { return kRows; }

// The batch services of the standard cards.
std::span<const FamilyRow> ZemxFamily::driverRows() const { return kremp::rows(); }

void ZemxFamily::startInstrument(Driver &d, DrvPortRecord &p)
{
    if (p.autoBaseline)
        SetAutoBaseLength(d, p); // starts the port for its measurement
    else
        zemxpcistartstop(d, p, true);
}

void ZemxFamily::stopInstrument(Driver &d, DrvPortRecord &p) { zemxpcistartstop(d, p, false); }

void ZemxFamily::refreshRunning(Driver &d, DrvPortRecord &p) { ReadRunningState(d, p); }

bool ZemxFamily::armTimePreset(Driver &d, DrvPortRecord &p, int kind, int64_t ticks)
{
    if (!zemxPort(p))
        return false;
    const int64_t us = ticks * 1000000 / std::max(1, d.head.ticksPerSecond);
    if (kind == 1)
        RealPresetZemx(d, p, us);
    else if (kind == 2)
        LivePresetZemx(d, p, us);
    else
        return false;
    return true;
}

void ZemxFamily::clearCard(Driver &d, DrvPortRecord &p, int sub, bool withTimes)
{
    if (sub < 0)
        ClearZemxSpectrumAndRealTime(d, p);
    else if (withTimes)
        ClearZemxSubSpectrumAndRealTime(d, p, sub);
    else
        ClearZemxSubSpectrum(d, p, sub);
}

void ZemxFamily::tick(Driver &d, DrvPortRecord &p) { TimerTimerTimer_HandleZEMX(d, p); }

void ZemxFamily::tickDue(Driver &d, DrvPortRecord &p)
{
    if (ZemxLivePresetDue(p) && !zemxPort(p)->card->busy)
        UpdateZemxTimes(d, p);
}

bool ZemxFamily::updateTimes(Driver &d, DrvPortRecord &p)
{
    if (!zemxPort(p))
        return false;
    UpdateZemxTimes(d, p);
    return true;
}

} // namespace drv::zemx
