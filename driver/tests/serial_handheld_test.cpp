// The handheld bulk transfer end to end: the core library loaded as a host
// loads it, its driver, and the driver's simulated Trovenik on a
// pseudo-terminal (started by the machine settings with stored spectra).
// Every stored spectrum must come out as a ".spc" file and an N42 twin that
// agree with each other and with what the instrument held, a cancelled
// transfer must leave the rest in the instrument for the next one, and the
// instrument must be empty afterwards.
#include <QByteArray>
#include <QXmlStreamReader>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/datetime.h"
#include "base/paths.h"
#include "driver/sim/serial_instrument.h"
#include "driver/sim/simswitch.h"
#include "include/Qumaint32.h"
#include "include/swiwords.h"
#include "outside/xmlutils/tests/n42check.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "testsupport/children.h"
#include "testsupport/timezone.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStored = 3;

struct CoreExports {
    std::unique_ptr<platform::Module> module;
    decltype(&::GetCardType) GetCardType = nullptr;
    decltype(&::StartStopAcquisition) StartStopAcquisition = nullptr;
    decltype(&::GetVelkrinNumberOfSpecs) GetVelkrinNumberOfSpecs = nullptr;
    decltype(&::LoadVelkrinAllSpecs) LoadVelkrinAllSpecs = nullptr;
    decltype(&::SetSpectrumPath) SetSpectrumPath = nullptr;
    decltype(&::GetVelkrinStatus) GetVelkrinStatus = nullptr;
    decltype(&::LoadVelkrinTopSpec) LoadVelkrinTopSpec = nullptr;
    decltype(&::GetSpectrumLength) GetSpectrumLength = nullptr;
    decltype(&::GetSpectrumAddress) GetSpectrumAddress = nullptr;
    decltype(&::ChannelToEnergy) ChannelToEnergy = nullptr;
    decltype(&::RemoveVelkrinTopSpec) RemoveVelkrinTopSpec = nullptr;
    decltype(&::GenInt) GenInt = nullptr;

    bool load()
    {
        module = platform::Module::load("Qumaint32");
        if (!module)
            return false;
        GetCardType = QUMA_ENTRY(*module, GetCardType);
        StartStopAcquisition = QUMA_ENTRY(*module, StartStopAcquisition);
        GetVelkrinNumberOfSpecs = QUMA_ENTRY(*module, GetVelkrinNumberOfSpecs);
        LoadVelkrinAllSpecs = QUMA_ENTRY(*module, LoadVelkrinAllSpecs);
        SetSpectrumPath = QUMA_ENTRY(*module, SetSpectrumPath);
        GetVelkrinStatus = QUMA_ENTRY(*module, GetVelkrinStatus);
        LoadVelkrinTopSpec = QUMA_ENTRY(*module, LoadVelkrinTopSpec);
        GetSpectrumLength = QUMA_ENTRY(*module, GetSpectrumLength);
        GetSpectrumAddress = QUMA_ENTRY(*module, GetSpectrumAddress);
        ChannelToEnergy = QUMA_ENTRY(*module, ChannelToEnergy);
        RemoveVelkrinTopSpec = QUMA_ENTRY(*module, RemoveVelkrinTopSpec);
        GenInt = QUMA_ENTRY(*module, GenInt);
        return GetCardType && StartStopAcquisition && GetVelkrinNumberOfSpecs &&
               LoadVelkrinAllSpecs && SetSpectrumPath && GetVelkrinStatus && LoadVelkrinTopSpec &&
               GetSpectrumLength && GetSpectrumAddress && ChannelToEnergy && RemoveVelkrinTopSpec &&
               GenInt;
    }
    // The kind the driver keeps for the spectrum's counts (1: halved bins).
    int64_t HandheldSpectrumKind(int spec)
    {
        int64_t ax = swi::HandheldSpectrumKind, bx = 0, cx = 0, dx = 0, s = spec, p = spec, id = 0;
        GenInt(&ax, &bx, &cx, &dx, &s, &p, nullptr, &id, nullptr, 0);
        return cx;
    }
};

const std::string kKey = "SOFTWARE\\ostrova\\qumadrv32wdm";

// Port 1 is the handheld of the given P line, with kStored spectra stored
// through the simulation setting storedKey.
void writeInstallation(const std::string &line = "P=1,F,4,384",
                       const std::string &storedKey = "TrovenikStored")
{
    const std::string config = base::programDir() + "CONFIG";
    fs::create_directories(config);
    std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary) << line << "\r\nP=2,M\r\nT=2\r\n";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    machine.writeDword(kKey + "\\Startmessage", "inhibit", 1);
    machine.writeDword(kKey + "\\Simulation", "serial", 1);
    machine.writeString(kKey + "\\Simulation", "Rate", "20000");
    machine.writeDword(kKey + "\\Simulation", storedKey, kStored);
    machine.writeString(kKey + "\\Simulation", "Nuclides", "Cs137,Co60,K40");
}

// The core and its driver load once in a process. ctest runs every test in
// a process of its own; when the whole binary runs, a later test runs again
// as a child process with an instance of its own.
bool g_coreLoaded = false;

bool ranInChildProcess(const std::string &test)
{
    if (!g_coreLoaded)
        return false;
    const int pid =
        platform::startProcess("/proc/self/exe", {"--gtest_filter=SerialHandheld." + test});
    EXPECT_GT(pid, 0);
    if (pid > 0) {
        EXPECT_EQ(platform::waitProcess(pid, 120000).value_or(-1), 0);
    }
    return true;
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What both files say about a spectrum.
struct Measurement {
    std::vector<int64_t> counts;
    double realTime = -1, liveTime = -1;
    std::string start;                        // "yyyy-mm-ddThh:nn:ss"
    double offset = NAN, slope = NAN;         // energy calibration
    std::vector<int64_t> background;          // N42 only
    std::vector<std::string> nuclides;        // N42 only
    std::map<std::string, std::string> lines; // ".spc" header lines
};

std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(" \r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The ".spc" file: "Key : value" lines, then the counts, eight to a line.
Measurement readSpc(const fs::path &path)
{
    Measurement m;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t colon = line.find(':');
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            line.find(',') != std::string::npos) {
            std::istringstream values(line);
            for (std::string v; std::getline(values, v, ',');)
                if (!trim(v).empty())
                    m.counts.push_back(std::stoll(v));
            continue;
        }
        if (colon == std::string::npos)
            continue;
        m.lines[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    m.realTime = std::stod(m.lines["RealTime"]);
    m.liveTime = std::stod(m.lines["LiveTime"]);
    // "dd.mm.yyyy hh:nn:ss"
    const std::string t = m.lines["StartTime"];
    if (t.size() == 19)
        m.start = t.substr(6, 4) + "-" + t.substr(3, 2) + "-" + t.substr(0, 2) + "T" + t.substr(11);
    // "a=... b=... c=<slope> d=<offset>"
    const std::string c = m.lines["CalibCoeff"];
    const size_t cAt = c.find("c="), dAt = c.find("d=");
    if (cAt != std::string::npos && dAt != std::string::npos) {
        m.slope = std::stod(c.substr(cAt + 2));
        m.offset = std::stod(c.substr(dAt + 2));
    }
    return m;
}

double durationSeconds(const QString &text)
{
    // "PT12.345S"
    return text.mid(2, text.size() - 3).toDouble();
}

std::vector<int64_t> numbers(const QString &text)
{
    std::vector<int64_t> out;
    for (const QString &v : text.split(' ', Qt::SkipEmptyParts))
        out.push_back(v.toLongLong());
    return out;
}

// The N42 document; error is set when it is not well-formed XML or does not
// validate against the published N42 schema.
Measurement readN42(const fs::path &path, QString &error)
{
    Measurement m;
    const std::string bytes = readFile(path);
    QXmlStreamReader x(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    bool background = false;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = x.name();
        if (name == u"MeasurementClassCode") {
            background = x.readElementText() == "Background";
        } else if (name == u"StartDateTime" && !background) {
            m.start = x.readElementText().toStdString();
        } else if (name == u"RealTimeDuration" && !background) {
            m.realTime = durationSeconds(x.readElementText());
        } else if (name == u"LiveTimeDuration" && !background) {
            m.liveTime = durationSeconds(x.readElementText());
        } else if (name == u"ChannelData") {
            (background ? m.background : m.counts) = numbers(x.readElementText());
        } else if (name == u"CoefficientValues") {
            const std::vector<QString> c = [&] {
                std::vector<QString> v;
                for (const QString &s : x.readElementText().split(' ', Qt::SkipEmptyParts))
                    v.push_back(s);
                return v;
            }();
            if (c.size() >= 2) {
                m.offset = c[0].toDouble();
                m.slope = c[1].toDouble();
            }
        } else if (name == u"NuclideName") {
            m.nuclides.push_back(x.readElementText().toStdString());
        }
    }
    if (x.hasError())
        error = x.errorString();
    else
        error = QString::fromStdString(xmlcheck::n42FileErrors(path.string()));
    return m;
}

std::string stamp(const drv::ClockStamp &c)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

std::string isoTime(const drv::ClockStamp &c)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SerialHandheld, BulkTransferSavesEveryStoredSpectrumAndEmptiesTheInstrument)
{
    // The N42 start carries its offset from UTC: "Z" in UTC.
    quma::test::ScopedTimeZone utc("UTC");
    quma::test::ChildProcesses children;
    if (ranInChildProcess("BulkTransferSavesEveryStoredSpectrumAndEmptiesTheInstrument"))
        return;
    writeInstallation();
    const std::string folder = base::programDir() + "SPECTRUM/handheld";
    fs::create_directories(folder);

    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    g_coreLoaded = true;
    ASSERT_EQ(core.GetCardType(1, 0), 'F');
    // The transfer program asks whether the handheld answers before it offers a preview.
    EXPECT_EQ(core.GetVelkrinStatus(1, 1), 1);
    core.SetSpectrumPath(1, folder.c_str());
    ASSERT_EQ(core.GetVelkrinNumberOfSpecs(1, 1), kStored);

    // A short background in the actual spectrum.
    core.StartStopAcquisition(1, 1, 1);
    for (int i = 0; i < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    core.StartStopAcquisition(1, 1, 0);

    // A file of the first stored spectrum's name is there already: the
    // spectrum is saved beside it, not skipped.
    const std::string clash = "trovenik12003456_2024-03-12_09-02-20-002.SPC";
    std::ofstream(folder + "/" + clash, std::ios::binary) << "kept";

    // Cancel once the first stored spectrum is saved: the others stay.
    platform::headlessUi().cancelProgressAt(2);
    EXPECT_EQ(core.LoadVelkrinAllSpecs(1, 1), 0);
    EXPECT_EQ(core.GetVelkrinNumberOfSpecs(1, 1), kStored - 1);
    EXPECT_EQ(filesIn(folder).size(), 4u);
    EXPECT_EQ(readFile(fs::path(folder) / clash), "kept");
    fs::remove(fs::path(folder) / clash);
    // The rest; the first transfer cleared the actual spectrum at its end,
    // so there is no background this time.
    EXPECT_EQ(core.LoadVelkrinAllSpecs(1, 1), 0);
    EXPECT_EQ(core.GetVelkrinNumberOfSpecs(1, 1), 0);

    // What the instrument held: the same spectra, drawn again here from the
    // same settings.
    const drv::sim::GeneratorSettings settings =
        drv::sim::instrumentSettings('F', drv::sim::instrumentChannels('F'), 1u * 104729u + 7);
    const std::vector<std::string> files = filesIn(folder);
    std::string background;
    for (const std::string &f : files)
        if (f.find("-BG.spc") != std::string::npos)
            background = f;
    EXPECT_FALSE(background.empty()) << "no background file";
    EXPECT_EQ(files.size(), 1u + 2u * kStored);

    for (int k = 0; k < kStored; ++k) {
        const drv::sim::StoredSpectrum held =
            drv::sim::simulatedStoredSpectrum(k, settings, drv::sim::simulatedNuclides());
        SCOPED_TRACE("stored spectrum " + std::to_string(k));
        // FIELD<nnn>.SPC keeps its number; another name takes N - 1 of its
        // transfer (the second, of two spectra).
        const std::string ending = k == 1   ? "001.spc"
                                   : k == 2 ? "002_1.SPC"
                                            : std::string(held.name.data() + 5, 7);
        std::string spc;
        for (const std::string &f : files)
            if (f.find("_" + stamp(held.stop) + "-" + ending) != std::string::npos)
                spc = f;
        ASSERT_FALSE(spc.empty()) << "no file for " << stamp(held.stop);
        ASSERT_EQ(spc.rfind("trovenik", 0), 0u) << spc;
        const fs::path spcPath = fs::path(folder) / spc;
        const fs::path n42Path = fs::path(spcPath).replace_extension(".N42");
        ASSERT_TRUE(fs::exists(n42Path)) << n42Path;

        Measurement s = readSpc(spcPath);
        QString error;
        Measurement n = readN42(n42Path, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();

        // The .spc file holds what the instrument held.
        ASSERT_EQ(s.counts.size(), held.counts.size());
        EXPECT_TRUE(std::equal(s.counts.begin(), s.counts.end(), held.counts.begin()));
        EXPECT_EQ(s.realTime, static_cast<double>(held.realSeconds));
        EXPECT_EQ(s.liveTime, static_cast<double>(held.liveSeconds));
        EXPECT_EQ(s.start, isoTime(held.start));
        EXPECT_EQ(s.slope, 1.5); // range 0, 1,024 channels
        EXPECT_EQ(s.lines["XUnit"], "keV");
        EXPECT_EQ(s.lines["StartupStatus"], "OK");
        EXPECT_EQ(s.lines["NuclideID1"], held.nuclides[0]);
        EXPECT_EQ(s.lines["IDLibrary"], "Standard");
        EXPECT_EQ(s.lines["NeutronCounts"], held.neutrons);

        // Its N42 twin says the same.
        EXPECT_EQ(n.counts, s.counts);
        EXPECT_DOUBLE_EQ(n.realTime, s.realTime);
        EXPECT_DOUBLE_EQ(n.liveTime, s.liveTime);
        EXPECT_EQ(n.start, s.start + "Z");
        EXPECT_DOUBLE_EQ(n.slope, s.slope);
        EXPECT_DOUBLE_EQ(n.offset, s.offset);
        // The N42 names the nuclide of each identification line; the
        // category after it goes into an element of its own.
        std::vector<std::string> names;
        for (const std::string &line : held.nuclides)
            names.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(n.nuclides, names);
        // The background goes into the N42 files of its own transfer only.
        if (k == kStored - 1 && !background.empty()) {
            const Measurement bg = readSpc(fs::path(folder) / background);
            EXPECT_FALSE(bg.counts.empty());
            // The instrument counts whole seconds: a background shorter than
            // one has no real time, and the N42 standard wants a positive
            // one, so it stays in its own file only.
            EXPECT_EQ(n.background, bg.realTime > 0 ? bg.counts : decltype(bg.counts){});
        } else {
            EXPECT_TRUE(n.background.empty());
        }
    }

    // Nothing left to transfer: -1 and no new file.
    EXPECT_EQ(core.LoadVelkrinAllSpecs(1, 1), -1);
    EXPECT_EQ(filesIn(folder), files);
}

// A spectrum loaded from the handheld is labelled with the energy slope of
// its range and length, and holds the 1,024 channels of full bins that the
// nuclide identification reads: the strongest line of the source that each
// stored spectrum measured must lie at its energy on that axis.
TEST(SerialHandheld, LoadedSpectrumShowsItsSourceAtItsEnergy)
{
    quma::test::ChildProcesses children;
    if (ranInChildProcess("LoadedSpectrumShowsItsSourceAtItsEnergy"))
        return;
    writeInstallation();
    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    g_coreLoaded = true;
    ASSERT_EQ(core.GetCardType(1, 0), 'F');
    // The stored spectra, the first one at the bottom of the memory.
    const struct {
        const char *source;
        double keV; // its strongest line
    } sources[kStored] = {{"Cs-137", 661.66}, {"Co-60", 1173.23}, {"K-40", 1460.82}};
    for (int k = kStored; k > 0; --k) {
        SCOPED_TRACE(std::string("stored spectrum of ") + sources[k - 1].source);
        ASSERT_EQ(core.GetVelkrinNumberOfSpecs(1, 1), k);
        ASSERT_EQ(core.LoadVelkrinTopSpec(1, 1), 0);
        const int length = core.GetSpectrumLength(1, 1);
        ASSERT_EQ(length, 1024);
        EXPECT_DOUBLE_EQ(core.ChannelToEnergy(1, 1) - core.ChannelToEnergy(1, 0), 1.5);
        EXPECT_EQ(core.HandheldSpectrumKind(1), 0);
        const int32_t *memory = core.GetSpectrumAddress(1);
        ASSERT_NE(memory, nullptr);
        const auto counts = [&](int ch) { return static_cast<double>(memory[ch] & 0xFFFFFF); };
        // The highest channel above 200 keV is in the strongest full-energy
        // peak; its centroid over the peak's width (45 keV) gives the line's
        // place.
        int top = -1;
        for (int ch = 0; ch < length; ++ch)
            if (core.ChannelToEnergy(1, ch) > 200 && (top < 0 || counts(ch) > counts(top)))
                top = ch;
        ASSERT_GE(top, 0);
        const double slope = core.ChannelToEnergy(1, top + 1) - core.ChannelToEnergy(1, top);
        ASSERT_GT(slope, 0);
        const int half = static_cast<int>(45 / slope);
        double sum = 0, weighted = 0;
        for (int ch = std::max(0, top - half); ch <= std::min(length - 1, top + half); ++ch) {
            sum += counts(ch);
            weighted += counts(ch) * ch;
        }
        ASSERT_GT(sum, 1000);
        const double centroid = weighted / sum;
        EXPECT_NEAR(core.ChannelToEnergy(1, centroid), sources[k - 1].keV, 3 * slope)
            << "centroid at channel " << centroid << ", " << slope << " keV per channel";
        core.RemoveVelkrinTopSpec(1, 1);
    }
}

// A Velkrin keeps its stored spectra until the driver removes the top one
// ("spr"): each must be removed only after its files were written, and none
// after the actual spectrum, or a stored spectrum would be lost unread.
TEST(SerialHandheld, VelkrinLosesNoStoredSpectrum)
{
    quma::test::ChildProcesses children;
    if (ranInChildProcess("VelkrinLosesNoStoredSpectrum"))
        return;
    writeInstallation("P=1,N,3,384", "VelkrinStored");
    const std::string folder = base::programDir() + "SPECTRUM/velkrin";
    fs::create_directories(folder);

    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    g_coreLoaded = true;
    ASSERT_EQ(core.GetCardType(1, 0), 'N');
    core.SetSpectrumPath(1, folder.c_str());
    ASSERT_EQ(core.GetVelkrinNumberOfSpecs(1, 1), kStored);
    EXPECT_EQ(core.LoadVelkrinAllSpecs(1, 1), 0);
    EXPECT_EQ(core.GetVelkrinNumberOfSpecs(1, 1), 0);

    // The actual spectrum is empty: no background file, three pairs.
    const std::vector<std::string> files = filesIn(folder);
    EXPECT_EQ(files.size(), 2u * kStored);
    const drv::sim::GeneratorSettings settings =
        drv::sim::instrumentSettings('N', 2048, 1u * 104729u + 7);
    for (int k = 0; k < kStored; ++k) {
        const drv::sim::StoredSpectrum held = drv::sim::simulatedStoredSpectrum(k, settings);
        SCOPED_TRACE("stored spectrum " + std::to_string(k));
        std::string spc;
        for (const std::string &f : files)
            if (f.find("_" + stamp(held.stop) + "-") != std::string::npos && f.size() > 4 &&
                f.substr(f.size() - 4) != ".N42")
                spc = f;
        ASSERT_FALSE(spc.empty()) << "no file for " << stamp(held.stop);
        const fs::path spcPath = fs::path(folder) / spc;
        Measurement m = readSpc(spcPath);
        ASSERT_EQ(m.counts.size(), held.counts.size());
        EXPECT_TRUE(std::equal(m.counts.begin(), m.counts.end(), held.counts.begin()));
        EXPECT_EQ(m.realTime, static_cast<double>(held.realSeconds));
        QString error;
        Measurement n = readN42(fs::path(spcPath).replace_extension(".N42"), error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(n.counts, m.counts);
        EXPECT_TRUE(n.background.empty());
        // A Velkrin is asked no handheld information.
        EXPECT_EQ(m.lines.count("NuclideID1"), 0u);
    }
}

} // namespace
