// Batch services over the Zemx standard ports: initialisation, start/stop of
// all, sub-spectrum progress and integration, automatic fine gain and
// baseline length, self-tests and their report.
#include "driver/zemx/kremp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/datetime.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "driver/driver.h"
#include "driver/services.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::kremp {

using namespace drv::zemx;

namespace {

constexpr int32_t kMaxLength = 0x10000;
constexpr int kAdjustPasses = 2;
constexpr int kAdjustWaitMs = 10000;
constexpr int kBaselineWaitMs = 200;
constexpr int64_t kBaselineChannels = 16384;
constexpr int kTestSubSpectra = 64;
constexpr int32_t kTestChannels = 1024;
constexpr int64_t kBlockWords = 16384;

ResultTable table{};

int32_t &cell(int row, RowWord w) { return table[static_cast<size_t>(row * kRowWords + w)]; }

bool isMultiMode(int mode) { return mode == 5 || mode == 26; }

// One spectrum of n channels (subSpectra <= 0) or subSpectra sub-spectra of
// n channels, set up on the host and the card with its acquisition mode.
void setUpSpectrum(Driver &d, DrvPortRecord &p, int32_t n, int32_t subSpectra)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return;
    if (n <= 0)
        n = s->Length;
    n = std::clamp(n, 4, kMaxLength);
    if (subSpectra > 0) {
        s->SubMode = 1;
        resizeSpectrum(*s, n, subSpectra, n);
    } else {
        s->SubMode = 0;
        resizeSpectrum(*s, 0, 0, n);
        s->SubLength = s->Length;
        s->SubCount = 1;
    }
    s->CurrentSub = 0;
    s->readOffset = 0;
    // The card's parameters follow the new length (conversion range with the
    // fine gain as it is, discriminators, ring); the spectrum is cleared.
    fineGainCode(d, p);
    AdaptZemxSpectrumLength(d, p);
    SetZEMXACQmode(d, p, subSpectra > 0 ? 5 : 1);
}

// After a stop: a port whose card has moved on from the host's sub-spectrum
// cursor reads the sub-spectra it filled (the ring reads bound every copy to
// the host buffer).
void readFilledSubSpectra(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!zemxPort(p) || !s || s->SubMode != 1 || !isMultiMode(s->AcqMode) || s->SubLength <= 0 ||
        s->SubCount <= 0)
        return;
    if (CurrentSubOnCard(d, p) == s->CurrentSub)
        return;
    if (s->SubLength > kBlockWords)
        ReadSpectrumMultiSub(d, p);
    else
        ReadSpectrum16kBlocks(d, p);
}

// Writes the host block to card sub-spectrum i and reads it back; true when
// both transfers went through and the card gave the test pattern.
bool patternRoundTrip(ZemxPort &z, DrvSpecRecord &s, int i)
{
    const int32_t n = s.SubMode == 1 ? s.SubLength : s.Length;
    if (!s.Data || n <= 0 || static_cast<int64_t>(i + 1) * n > s.countWords())
        return false;
    uint32_t *block = s.Data + static_cast<int64_t>(i) * n;
    fillTestPattern(block, n);
    std::vector<uint32_t> back(static_cast<size_t>(n), 0xFFFFFFFFu);
    CardLock lock(*z.card);
    if (!lock)
        return false;
    const int64_t entry = i % std::max(1, z.RingCount);
    const uint32_t address =
        static_cast<uint32_t>(z.SpecBase + static_cast<int64_t>(z.SpecPitch) * z.SubBoard +
                              static_cast<int64_t>(n) * entry);
    s.trackedBlock = nullptr; // the card holds the pattern now
    return hi::writeXBlock(*z.card, address, block, static_cast<uint32_t>(n)) &&
           hi::transferBlock(*z.card, true, 'X', address, static_cast<uint32_t>(n), back.data()) &&
           matchesTestPattern(back.data(), n);
}

void beginRow(int row, DrvPortRecord &p, bool detailed)
{
    cell(row, SerialLow) = static_cast<int32_t>(p.SerialNumber & 0xFFFFFF);
    cell(row, SerialHigh) = static_cast<int32_t>((p.SerialNumber >> 24) & 0xFFFFFF);
    cell(row, Port) = p.PortNumber;
    cell(row, Detailed) = detailed ? 1 : 0;
    const int32_t failed = detailed ? 1 : 0;
    cell(row, Reset) = failed;
    cell(row, Parameter) = failed;
    cell(row, Spectra) = failed;
}

std::string resolved(const std::string &file) { return base::resolvePath(base::toSlashes(file)); }

// Every Zemx standard port that has a row: f(row, port, context).
template <typename F>
void forTestedPorts(Driver &d, F f)
{
    for (int n = 1; n <= d.portCount() && n <= kTableRows; ++n) {
        DrvPortRecord *p = d.port(n);
        if (p && isZemxStandard(*p) && zemxPort(*p))
            f(n - 1, *p, *zemxPort(*p));
    }
}

} // namespace

const ResultTable &resultTable() { return table; }

int64_t copyResultTable(uint32_t *to, int64_t capacityWords)
{
    if (!to || capacityWords <= 0)
        return 0;
    const int64_t n = std::min<int64_t>(capacityWords, static_cast<int64_t>(table.size()));
    for (int64_t i = 0; i < n; ++i)
        to[i] = static_cast<uint32_t>(table[static_cast<size_t>(i)]);
    return n;
}

void clearResultTable() { table.fill(0); }

bool isZemxStandard(const DrvPortRecord &p) { return zemx::isZemxStandard(p); }

void fillTestPattern(uint32_t *block, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        block[k] = static_cast<uint32_t>(k < n / 2 ? k : n - k);
}

bool matchesTestPattern(const uint32_t *block, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        if (block[k] != static_cast<uint32_t>(k < n / 2 ? k : n - k))
            return false;
    return true;
}

int64_t nextFineGainCode(int64_t code, int64_t aim, int64_t peak)
{
    if (peak <= 0)
        return std::clamp(code, kMinFineGainCode, kMaxFineGainCode);
    const double next =
        static_cast<double>(code) * (static_cast<double>(aim) / static_cast<double>(peak));
    return std::clamp(static_cast<int64_t>(std::clamp(next, -1e15, 1e15)), kMinFineGainCode,
                      kMaxFineGainCode);
}

int64_t highestChannel(const uint32_t *counts, int64_t n)
{
    int64_t best = 0;
    for (int64_t k = 1; k < n; ++k)
        if (counts[k] > counts[best])
            best = k;
    return best;
}

double baselineValue(const uint32_t *counts, int64_t n)
{
    double weighted = 0, total = 0;
    for (int64_t k = 0; k < n; ++k) {
        weighted += static_cast<double>(k) * counts[k];
        total += counts[k];
    }
    // An empty spectrum is taken as centred.
    const double c = total > 0 && n > 0 ? weighted / (total * static_cast<double>(n)) : 0.5;
    const double f = std::clamp((1.0 - c) * 100.0, 20.0, 100.0);
    return f * 1000.0;
}

std::string reportFileName(const std::optional<std::string> &folder, const UtcTime &t)
{
    char name[64];
    std::snprintf(name, sizeof name, "res%.02d%.02d%.04d_%.02d%.02d%.02d.xml", t.day, t.month,
                  t.year, t.hour, t.minute, t.second);
    if (!folder || folder->empty())
        return name;
    std::string dir = base::toSlashes(*folder);
    if (dir.back() != '/')
        dir += '/';
    return base::resolvePath(dir + name);
}

std::string reportText()
{
    std::string out = "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<TestResults>\r\n";
    char line[96];
    auto passed = [](int32_t v) { return v == 1 ? "FAILED" : "PASSED"; };
    for (int r = 0; r < kTableRows; ++r) {
        std::snprintf(line, sizeof line, "<Entry ID=\"%d\">\r\n", r);
        out += line;
        std::snprintf(line, sizeof line, "<SerialNo> 0x%.6x - 0x%.6x</SerialNo>\r\n",
                      static_cast<unsigned>(cell(r, SerialHigh)),
                      static_cast<unsigned>(cell(r, SerialLow)));
        out += line;
        std::snprintf(line, sizeof line, "<PortNo>%d</PortNo>\r\n", cell(r, Port));
        out += line;
        out += cell(r, Detailed) == 1 ? "<TestType>DETAILED</TestType>\r\n"
                                      : "<TestType>SHORT</TestType>\r\n";
        out += std::string("<Reset>") + passed(cell(r, Reset)) + "</Reset>\r\n";
        out += std::string("<Parameter>") + passed(cell(r, Parameter)) + "</Parameter>\r\n";
        out += std::string("<Spectra>") + passed(cell(r, Spectra)) + "</Spectra>\r\n";
        out += "</Entry>\r\n";
    }
    out += "</TestResults>\r\n";
    return out;
}

UtcTime utcNow()
{
    const base::DateTime now = platform::clock().now();
    const base::DateParts date = base::decodeDate(now);
    const base::TimeParts time = base::decodeTime(now);
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    std::tm utc{};
    if (t == static_cast<std::time_t>(-1) || !gmtime_r(&t, &utc))
        return {date.year, date.month, date.day, time.hour, time.minute, time.second};
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

int writeTestReport(const std::optional<std::string> &folder)
{
    // Only a regular file the user may write is replaced, or a new one made.
    std::string why;
    return base::replaceSaveTarget(reportFileName(folder, utcNow()), reportText(), why) ? 0 : 5;
}

int initialize(Driver &d, const std::string &file, int32_t channels, int32_t subSpectra)
{
    ZemxRestartBlocked = true;
    const bool subLayout = subSpectra > 0;
    const bool keepLayout = !subLayout && channels <= 0;
    startStopAll(d, false);
    const int result = ImportAllZemxPortHWParaFromXML(d, file);
    // The import lifts the block when it ends; it holds for the layouts too.
    ZemxRestartBlocked = true;
    if (result == 0) {
        for (int n = 1; n <= d.portCount(); ++n) {
            DrvPortRecord *p = d.port(n);
            if (!p || !zemxPort(*p))
                continue;
            if (isZemxPro(*p)) {
                // Preamplifier power on, as the port's own command 23 does it.
                int64_t scratch = 0, P = p->PortNumber, S = 0, buffer = 0, data = 0, dx = 0, cx = 0,
                        bx = 1, ax = 23, frame = 0, id = 0;
                uint8_t size = 0;
                SwiRegs regs{&scratch, &P,  &S,  &buffer, &data, &dx,
                             &cx,      &bx, &ax, &frame,  &id,   &size};
                Call call{d, regs, 23, 0, p, p->Spectrum};
                ZemxProService(call);
                continue;
            }
            if (!isZemxStandard(*p))
                continue;
            if (!keepLayout)
                setUpSpectrum(d, *p, channels, subLayout ? subSpectra : 0);
            if (p->PortNumber % 4 == 0) {
                ZemxRestartBlocked = false;
                RestartZemxMotherboard(d, *p);
                ZemxRestartBlocked = true;
            }
        }
    }
    ZemxRestartBlocked = false;
    return result;
}

int64_t startStopAll(Driver &d, bool start)
{
    int64_t sum = 0, count = 0;
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *p = d.port(n);
        if (!p || !isZemxStandard(*p) || !zemxPort(*p))
            continue;
        zemxpcistartstop(d, *p, start);
        sum += ReadRunningState(d, *p);
        ++count;
    }
    if (!start) {
        for (int n = 1; n <= d.portCount(); ++n)
            if (DrvPortRecord *p = d.port(n); p && zemxPort(*p))
                readFilledSubSpectra(d, *p);
    }
    return count > 0 ? sum / count : 0;
}

int64_t minSubSpectrumNumber(Driver &d)
{
    int64_t least = kNoSubSpectrum;
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *p = d.port(n);
        if (p && isZemxStandard(*p) && p->Spectrum)
            least = std::min<int64_t>(least, p->Spectrum->CurrentSub);
    }
    return least;
}

std::string integrationFileName(int portNumber)
{
    char name[48];
    std::snprintf(name, sizeof name, "IntegrateSubSpectraP%.02d.cvs", portNumber);
    return base::joinPath(base::configDir(), name);
}

int integrateAndWriteAllSubSpectra(Driver &, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!isZemxStandard(p) || !s)
        return 0;
    const bool sub = s->SubMode == 1;
    const int32_t count = sub ? s->SubCount : 1;
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t sum = channelSum(*s, 0, static_cast<int64_t>(s->Length) - 1, i, sub);
        text += std::to_string(i) + "," + std::to_string(sum) + "\r\n";
    }
    // Only a regular file the user may write is replaced (a FIFO in its
    // place would hold the port's thread); the command answers 0 either way.
    std::string why;
    base::replaceSaveTarget(integrationFileName(p.PortNumber), text, why);
    return 0;
}

int autoAdjustFineGain(Driver &d, DrvPortRecord &p, int64_t aim, int64_t pulser, int64_t &code)
{
    if (aim == 0)
        aim = kDefaultAim;
    ZemxPort *z = zemxPort(p);
    if (!isZemxStandard(p) || !z || !p.Spectrum)
        return 1;
    DrvSpecRecord &s = *p.Spectrum;
    stopPort(d, p);
    setUpSpectrum(d, p, kTestChannels, 0);
    uint32_t keptPz = 0;
    if (pulser != 0) {
        TransferHWPara(d, p, true);
        keptPz = z->HwImage[hw::PZ_EXTERNAL];
        z->HwImage[hw::PZ_EXTERNAL] = 0;
        z->HwImage[hw::PULSE_ON] = 1;
        TransferHWPara(d, p, false);
    }
    TransferHWPara(d, p, true);
    z->HwImage[hw::OFFSET] = 0;
    TransferHWPara(d, p, false);
    code = 0x8000;
    setFineGainCode(d, p, code);
    int64_t peak = 0;
    for (int pass = 0; pass < kAdjustPasses; ++pass) {
        clearSpectrum(d, s);
        startPort(d, p);
        platform::clock().sleepMs(kAdjustWaitMs);
        stopPort(d, p);
        const int64_t n = std::min<int64_t>(s.Length, s.countWords());
        ReadSpectrumContent(d, p, s.Data, 0, n);
        code = fineGainCode(d, p);
        peak = highestChannel(s.Data, n);
        if (peak > 0) {
            code = nextFineGainCode(code, aim, peak);
            setFineGainCode(d, p, code);
        }
    }
    if (pulser != 0) {
        TransferHWPara(d, p, true);
        z->HwImage[hw::PULSE_ON] = 0;
        z->HwImage[hw::PZ_EXTERNAL] = keptPz;
        TransferHWPara(d, p, false);
    }
    const int64_t miss = peak > aim ? peak - aim : aim - peak;
    return miss < 3 ? 0 : 4;
}

int64_t autoBaselineLength(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return 0;
    const int64_t n = std::min<int64_t>({s->Length, kBaselineChannels, s->countWords()});
    if (n <= 0)
        return 0;
    stopPort(d, p);
    clearSpectrum(d, *s);
    startPort(d, p);
    platform::clock().sleepMs(kBaselineWaitMs);
    std::vector<uint32_t> counts(static_cast<size_t>(n), 0);
    const int64_t got = ReadSpectrumContent(d, p, counts.data(), 0, n);
    const double v = baselineValue(counts.data(), got);
    TransferHWPara(d, p, true);
    const double t = z->TimeBase;
    // Without a time base the baseline length stays as it is.
    if (t > 0)
        z->HwImage[hw::BASE_AVG] = static_cast<uint32_t>(v / t);
    TransferHWPara(d, p, false);
    const int64_t result = static_cast<int64_t>(z->HwImage[hw::BASE_AVG]) * static_cast<int64_t>(t);
    stopPort(d, p);
    clearSpectrum(d, *s);
    return result;
}

int shortTestAll(Driver &d, const std::string &file, int64_t reportFlag,
                 const std::optional<std::string> &folder)
{
    const std::string path = resolved(file);
    if (!zemx::readWhole(path))
        return 5;
    int result = 0;
    forTestedPorts(d, [&](int row, DrvPortRecord &p, ZemxPort &z) {
        if (result != 0)
            return;
        beginRow(row, p, false);
        TransferHWPara(d, p, true);
        const std::optional<std::string> text = zemx::readWhole(path);
        if (!text) {
            result = 5;
            return;
        }
        const XmlPort entry = ReadZemxPortFromXML(p.PortNumber, *text);
        if (entry.type == "Zemx Standard") {
            if (entry.value[35] && *entry.value[35] != 0)
                z.FineGain = *entry.value[35] / 65536.0;
            for (size_t i = 0; i < 64; ++i)
                if (!entry.value[i] || *entry.value[i] != z.HwImage[i])
                    cell(row, Parameter) = 1;
        }
        if (!p.Spectrum || !patternRoundTrip(z, *p.Spectrum, 0))
            cell(row, Spectra) = 1;
    });
    if (result != 0)
        return result;
    return reportFlag == 1 ? writeTestReport(folder) : 0;
}

int detailTestAll(Driver &d, const std::string &file, int64_t reportFlag,
                  const std::optional<std::string> &folder)
{
    forTestedPorts(d, [&](int row, DrvPortRecord &p, ZemxPort &) {
        beginRow(row, p, true);
        cell(row, Reset) = ResetZEMXBoard(d, p) == 1 ? 0 : 1;
    });
    const int init = initialize(d, file, kTestChannels, kTestSubSpectra);
    if (init != 0)
        return init;
    forTestedPorts(d, [&](int row, DrvPortRecord &p, ZemxPort &z) {
        const auto kept = z.HwImage;
        cell(row, Parameter) = TransferHWPara(d, p, true) && kept == z.HwImage ? 0 : 1;
        DrvSpecRecord *s = p.Spectrum;
        bool spectra = s && s->SubMode == 1 && s->SubCount >= kTestSubSpectra;
        for (int i = 0; spectra && i < kTestSubSpectra; ++i)
            spectra = patternRoundTrip(z, *s, i);
        cell(row, Spectra) = spectra ? 0 : 1;
    });
    return reportFlag == 1 ? writeTestReport(folder) : 0;
}

} // namespace drv::kremp
