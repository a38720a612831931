// The core's writers against resizes on another thread: the core asks the
// driver for the address of a spectrum's ROI cells or counts and its length,
// then writes there; a resize through the driver's own command entry (as a
// serial instrument's refresh or a card gives its spectrum another length on
// the driver's timer thread) moves the cells, and the counts of the longer
// layout take their old place, or the ROI cells of a shorter one take the
// place of counts. No painting may ever write into counts, no writer of
// counts into ROI cells.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "core/tests/oldspectrumfile.h"
#include "driver/tests/coreexports.h"
#include "include/qumadrv32wdm.h"
#include "include/qumaxmlutils32.h"
#include "include/swiwords.h"
#include "platform/module.h"
#include "platform/spectrumlayout.h"
#include "testsupport/children.h"

namespace corerois {
namespace {

using drvtest::CoreExports;

constexpr int kSpec = 1;
constexpr int kSource = 3; // a spectrum without a device
constexpr int32_t kShort = 1024;
constexpr int32_t kLong = 4096;

// Colours no count of an idle spectrum ever holds.
constexpr int32_t kColourA = 0x00A5C3;
constexpr int32_t kColourB = 0x5A0C3E;
constexpr int32_t kColourC = 0x3E5A0C;

// The exports that write into a spectrum's words, and the addresses.
struct WriterExports {
    decltype(&::DefineROI) DefineROI = nullptr;
    decltype(&::DeleteAllRois) DeleteAllRois = nullptr;
    decltype(&::RedrawRois) RedrawRois = nullptr;
    decltype(&::SetROI) SetROI = nullptr;
    decltype(&::SetMCSChannelNumber) SetMCSChannelNumber = nullptr;
    decltype(&::WriteMCSChannel) WriteMCSChannel = nullptr;
    decltype(&::GetSubSpectrumAddress) GetSubSpectrumAddress = nullptr;
    decltype(&::GetROISpectrumAddress) GetROISpectrumAddress = nullptr;
    decltype(&::GetPortPointer) GetPortPointer = nullptr;
    decltype(&::CopyArrayToSpectrum) CopyArrayToSpectrum = nullptr;
    decltype(&::CopyArrayToSubSpectrum) CopyArrayToSubSpectrum = nullptr;
    decltype(&::AddSpectrum) AddSpectrum = nullptr;
    decltype(&::RescaleSpectrumXAxis) RescaleSpectrumXAxis = nullptr;
    decltype(&::DecompressSpectrum) DecompressSpectrum = nullptr;
    decltype(&::SaveDRAVIKSpectrum) SaveDRAVIKSpectrum = nullptr;
    decltype(&::LoadDRAVIKSpectrum) LoadDRAVIKSpectrum = nullptr;
    decltype(&::LoadQUMASpectrum) LoadQUMASpectrum = nullptr;
    // Of the N42 library, which the core links by import.
    decltype(&::ReadN4242DataFile) ReadN4242DataFile = nullptr;

    bool bind(const platform::Module &m)
    {
        DefineROI = QUMA_ENTRY(m, DefineROI);
        DeleteAllRois = QUMA_ENTRY(m, DeleteAllRois);
        RedrawRois = QUMA_ENTRY(m, RedrawRois);
        SetROI = QUMA_ENTRY(m, SetROI);
        SetMCSChannelNumber = QUMA_ENTRY(m, SetMCSChannelNumber);
        WriteMCSChannel = QUMA_ENTRY(m, WriteMCSChannel);
        GetSubSpectrumAddress = QUMA_ENTRY(m, GetSubSpectrumAddress);
        GetROISpectrumAddress = QUMA_ENTRY(m, GetROISpectrumAddress);
        GetPortPointer = QUMA_ENTRY(m, GetPortPointer);
        CopyArrayToSpectrum = QUMA_ENTRY(m, CopyArrayToSpectrum);
        CopyArrayToSubSpectrum = QUMA_ENTRY(m, CopyArrayToSubSpectrum);
        AddSpectrum = QUMA_ENTRY(m, AddSpectrum);
        RescaleSpectrumXAxis = QUMA_ENTRY(m, RescaleSpectrumXAxis);
        DecompressSpectrum = QUMA_ENTRY(m, DecompressSpectrum);
        SaveDRAVIKSpectrum = QUMA_ENTRY(m, SaveDRAVIKSpectrum);
        LoadDRAVIKSpectrum = QUMA_ENTRY(m, LoadDRAVIKSpectrum);
        LoadQUMASpectrum = QUMA_ENTRY(m, LoadQUMASpectrum);
        ReadN4242DataFile = QUMA_ENTRY(m, ReadN4242DataFile);
        return DefineROI && DeleteAllRois && RedrawRois && SetROI && SetMCSChannelNumber &&
               WriteMCSChannel && GetSubSpectrumAddress && GetROISpectrumAddress &&
               GetPortPointer && CopyArrayToSpectrum && CopyArrayToSubSpectrum && AddSpectrum &&
               RescaleSpectrumXAxis && DecompressSpectrum && SaveDRAVIKSpectrum &&
               LoadDRAVIKSpectrum && LoadQUMASpectrum && ReadN4242DataFile;
    }
};

// Command 27 through the driver's own entry, on the caller's thread: the
// driver resizes under its record lock only, as its timer thread does.
bool resize(decltype(&::SWI) swi, int32_t length, int spec = kSpec)
{
    int64_t scratch = 0, p = spec, s = spec, buffer = 0, data = 0, dx = 0, cx = 0, bx = length,
            ax = swi::SetSpectrumLength, frame = 0, id = 0;
    uint8_t size = 32;
    swi(&scratch, &p, &s, &buffer, &data, &dx, &cx, &bx, &ax, &frame, &id, &size);
    return ax != -1;
}

// The first of the first `length` count words that is not zero (no
// acquisition runs, so every count is zero), or -1.
int64_t firstCount(WriterExports &ex, int32_t length, uint32_t &value)
{
    const int32_t *counts = ex.GetSubSpectrumAddress(kSpec, 0);
    if (!counts)
        return -1;
    // Loaded whole, as the windows do: the painting thread may write a
    // count (an MCS channel) meanwhile.
    for (int32_t c = 0; c < length; ++c)
        if (const int32_t n =
                std::atomic_ref<const int32_t>(counts[c]).load(std::memory_order_relaxed);
            n != 0) {
            value = static_cast<uint32_t>(n);
            return c;
        }
    return -1;
}

// "<what> <c> of <length> holds 0x<value>", or "" when c is -1 (nothing found).
std::string foundAt(const char *what, int64_t c, int32_t length, uint32_t value)
{
    if (c < 0)
        return {};
    char text[120];
    std::snprintf(text, sizeof text, "%s %" PRId64 " of %d holds 0x%08X", what, c, length, value);
    return text;
}

class CoreRoisProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        drvtest::writePortioInstallation();
        ASSERT_TRUE(core.load()) << platform::Module::lastError();
        ASSERT_TRUE(ex.bind(*core.module));
        driver = platform::Module::load("qumadrv32wdm");
        ASSERT_TRUE(driver) << platform::Module::lastError();
        swi = QUMA_ENTRY(*driver, SWI);
        ASSERT_TRUE(swi);
        uint16_t ports = 0;
        ex.GetPortPointer(1, 1, &ports);
        ASSERT_TRUE(resize(swi, kShort));
        ASSERT_EQ(core.GetSpectrumLength(kSpec, 0), kShort);
        core.ClearSpectrum(kSpec, 0);
    }

    struct Race {
        std::string fault;
        int64_t resizes = 0, rounds = 0;
    };

    // Runs work over and over on this thread while another thread resizes
    // spectrum kSpec through the driver's command entry, between kShort and
    // kLong, and after each resize (once the work had time to write) asks
    // check(length of that resize) for a fault. Bounded by `wanted` resizes,
    // and by `guard` as a time limit.
    Race whileResizing(const std::function<void()> &work,
                       const std::function<std::string(int32_t)> &check, int64_t wanted,
                       std::chrono::seconds guard)
    {
        Race race;
        std::atomic<bool> stop{false};
        std::atomic<int64_t> resizes{0};
        std::thread resizer([&] {
            for (int64_t i = 0; !stop.load(); ++i) {
                const int32_t length = i % 2 ? kLong : kShort;
                if (!resize(swi, length))
                    continue; // the driver was busy
                resizes.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                if (std::string fault = check(length); !fault.empty()) {
                    race.fault = fault;
                    stop = true;
                }
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + guard;
        while (!stop.load() && resizes.load() < wanted &&
               std::chrono::steady_clock::now() < deadline) {
            work();
            ++race.rounds;
        }
        stop = true;
        resizer.join();
        race.resizes = resizes.load();
        return race;
    }

    // Looks at the counts and ROI cells of the layout in place as one view:
    // asks for their addresses and the length, then holds the process's
    // layout lock while look() reads, provided no layout changed meanwhile.
    // The lock is taken only after the driver was asked, as writers do. A
    // layout that keeps changing for 10 s fails the test, and look() gets
    // no cells.
    template <typename Look>
    auto inOneLayout(Look look)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const uint64_t seen = platform::layoutChanges();
            const int32_t length = core.GetSpectrumLength(kSpec, 0);
            const int32_t *counts = ex.GetSubSpectrumAddress(kSpec, 0);
            const int32_t *cells = ex.GetROISpectrumAddress(kSpec);
            std::lock_guard hold(platform::layoutLock());
            if (platform::layoutChanges() == seen)
                return look(counts, cells, length);
        }
        ADD_FAILURE() << "waited 10 s for a layout of spectrum " << kSpec
                      << " that stays while it is read";
        return look(nullptr, nullptr, 0);
    }

    quma::test::ChildProcesses children;
    CoreExports core;
    WriterExports ex;
    std::unique_ptr<platform::Module> driver;
    decltype(&::SWI) swi = nullptr;
};

TEST_F(CoreRoisProcess, PaintingNeverWritesIntoTheCountsOfALayoutResizedMeanwhile)
{
    // Every ROI lies inside the short layout, so that its cells there are
    // counts of the long one.
    struct Painting {
        const char *name;
        std::function<void()> paint;
        int32_t channel, colour; // a cell the painting sets
    } paintings[] = {
        {"a redraw of the defined ROIs",
         [&] {
             ex.DeleteAllRois(kSpec);
             ex.DefineROI(kSpec, 1, 10, 200, kColourA);
             ex.DefineROI(kSpec, 2, 300, 600, kColourB);
             ex.RedrawRois(kSpec);
         },
         400, kColourB},
        {"cells set directly", [&] { ex.SetROI(0, kSpec, 700, 1000, kColourC); }, 800, kColourC},
        {"an MCS channel marked",
         [&] {
             ex.SetMCSChannelNumber(kSpec, 900);
             ex.WriteMCSChannel(kSpec, 0, true);
         },
         900, int32_t(0x80000000)},
    };

    // The resizer is the only thread that changes the layout: between two
    // of its resizes it knows which one is in place, and looks at all its
    // counts once the paintings had time to write.
    constexpr int64_t kResizes = 3000;
    int64_t paints = 0, landed = 0;
    const Race race = whileResizing(
        [&] {
            for (const Painting &p : paintings) {
                p.paint();
                ++paints;
                const int32_t *cells = ex.GetROISpectrumAddress(kSpec);
                if (cells && (cells[p.channel] & p.colour) == p.colour)
                    ++landed;
            }
        },
        [&](int32_t length) -> std::string {
            uint32_t value = 0;
            const int64_t c = firstCount(ex, length, value);
            return foundAt("count", c, length, value);
        },
        kResizes, std::chrono::seconds(60));
    EXPECT_EQ(race.fault, "") << "a painting wrote ROI cells over counts";
    if (race.fault.empty()) {
        EXPECT_GE(race.resizes, kResizes) << "waited 60 s for " << kResizes << " resizes, saw "
                                          << race.resizes << " in " << paints << " paintings";
    }
    EXPECT_GT(landed, 0) << "no painting of " << paints << " showed in the ROI cells";

    // At rest every painting shows in the cells of the present layout, and
    // the counts stay empty.
    for (const Painting &p : paintings) {
        SCOPED_TRACE(p.name);
        p.paint();
        const int32_t *cells = ex.GetROISpectrumAddress(kSpec);
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells[p.channel] & p.colour, p.colour);
        uint32_t value = 0;
        EXPECT_EQ(firstCount(ex, core.GetSpectrumLength(kSpec, 0), value), -1) << std::hex << value;
    }
}

// The counts the writers below write, and the 24-bit part that the older
// file format keeps; no ROI cell ever holds either (colours have no top
// byte, marks have no middle bytes).
constexpr int32_t kCount = 0x5A5A5A5A;
bool looksLikeACount(int32_t cell) { return (uint32_t(cell) & 0x00FFFF00u) == 0x005A5A00u; }

// The first of the first `length` cells that holds a count, or -1.
int64_t firstCountIn(const int32_t *cells, int32_t length, int32_t &value)
{
    for (int32_t c = 0; cells && c < length; ++c)
        if (looksLikeACount(cells[c])) {
            value = cells[c];
            return c;
        }
    return -1;
}

// The writers of counts ask for the channel memory and the length, then
// write a block of counts there. A resize in between that shortens the
// layout puts the ROI cells where the counts were: no writer may ever put a
// count there, while the resizer and the loads (which give the spectrum the
// file's length) change the layout all the time.
TEST_F(CoreRoisProcess, CountWritersNeverWriteIntoTheRoiCellsOfALayoutResizedMeanwhile)
{
    // A source of kLong counts of kCount, on a spectrum nobody resizes.
    const std::vector<double> values(static_cast<size_t>(kLong), static_cast<double>(kCount));
    ASSERT_TRUE(resize(swi, kLong, kSource));
    ex.CopyArrayToSpectrum(kSource, values.data(), kLong - 1);
    const int32_t *source = ex.GetSubSpectrumAddress(kSource, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source[kLong - 1], kCount) << "the source spectrum holds no counts";
    const std::string folder = base::programDir() + "writers/";
    std::filesystem::create_directories(folder);
    const std::string chn = folder + "counts.CHN"; // the extension the save gives
    ex.SaveDRAVIKSpectrum(kSource, chn.c_str());
    ASSERT_TRUE(std::filesystem::exists(chn));
    const std::string old = folder + "counts.old";
    std::ofstream(old, std::ios::binary) << coretest::oldSpectrumBytes(kLong, kCount & 0xFFFFFF);
    const std::vector<int32_t> raw(static_cast<size_t>(kLong), kCount);
    // An N42 document of kLong counts of kCount: its load gives the spectrum
    // that length and puts the old counts back when the length does not take.
    const std::string n42 = folder + "counts.n42";
    {
        std::ofstream doc(n42, std::ios::binary);
        doc << "<?xml version=\"1.0\"?>\n<RadInstrumentData "
               "xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n<RadMeasurement id=\"M1\">"
               "<MeasurementClassCode>Foreground</MeasurementClassCode>\n"
               "<StartDateTime>2024-03-05T10:00:00</StartDateTime>"
               "<RealTimeDuration>PT10S</RealTimeDuration>\n<Spectrum id=\"S1\">"
               "<LiveTimeDuration>PT9S</LiveTimeDuration>\n<ChannelData>";
        for (int32_t c = 0; c < kLong; ++c)
            doc << kCount << ' ';
        doc << "</ChannelData></Spectrum></RadMeasurement>\n</RadInstrumentData>\n";
    }

    struct Writer {
        const char *name;
        std::function<void()> write;
    } writers[] = {
        {"an array copied in", [&] { ex.CopyArrayToSpectrum(kSpec, values.data(), kLong - 1); }},
        {"an array copied into sub-spectrum 0",
         [&] { ex.CopyArrayToSubSpectrum(kSpec, 0, values.data(), kLong - 1); }},
        {"a spectrum added",
         [&] {
             core.ClearSpectrum(kSpec, 0);
             ex.AddSpectrum(kSource, kSpec);
         }},
        {"a rescale of another spectrum",
         [&] { ex.RescaleSpectrumXAxis(kSource, kSpec, 0, 0, 1, 0, 0); }},
        {"raw counts decompressed",
         [&] {
             const int32_t length = core.GetSpectrumLength(kSpec, 0);
             ex.DecompressSpectrum(kSpec, reinterpret_cast<const uint8_t *>(raw.data()), length, 1,
                                   0, 4 * length, 4);
         }},
        {"a CHN file loaded", [&] { ex.LoadDRAVIKSpectrum(kSpec, chn.c_str()); }},
        {"an older file loaded", [&] { ex.LoadQUMASpectrum(kSpec, old.c_str()); }},
        {"an N42 document loaded", [&] { ex.ReadN4242DataFile(n42.c_str(), kSpec); }},
    };

    const auto labelsHoldACount = [&](const int32_t *, const int32_t *cells,
                                      int32_t length) -> std::string {
        int32_t value = 0;
        const int64_t c = firstCountIn(cells, length, value);
        return foundAt("ROI cell", c, length, uint32_t(value));
    };
    // Each writer has its own share of the time: the eight of them stay well
    // inside the test's limit on a loaded machine.
    constexpr int64_t kResizes = 1000;
    constexpr auto kGuard = std::chrono::seconds(12);
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        core.ClearSpectrum(kSpec, 0);
        // Every check looks at the layout in place, whoever resized last.
        const Race race = whileResizing(
            w.write, [&](int32_t) { return inOneLayout(labelsHoldACount); }, kResizes, kGuard);
        EXPECT_EQ(race.fault, "") << "a writer put counts into ROI cells";
        if (race.fault.empty()) {
            EXPECT_GE(race.resizes, kResizes)
                << "waited " << kGuard.count() << " s for " << kResizes << " resizes, saw "
                << race.resizes << " in " << race.rounds << " writes";
        }
        EXPECT_GT(race.rounds, 0);
        EXPECT_EQ(inOneLayout(labelsHoldACount), "");

        // At rest the counts land in the layout in place, and no ROI cell
        // holds one.
        ASSERT_TRUE(resize(swi, kShort));
        w.write();
        inOneLayout([&](const int32_t *memory, const int32_t *cells, int32_t length) {
            ASSERT_NE(memory, nullptr);
            ASSERT_GT(length, 0);
            EXPECT_TRUE(looksLikeACount(memory[length - 1]))
                << "the last count of " << length << " holds " << std::hex << memory[length - 1];
            EXPECT_EQ(labelsHoldACount(memory, cells, length), "");
        });
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace corerois
