// The writers of counts against a driver that gives the spectrum another
// layout right after it answered its length, as the driver's timer thread
// may at any time: the words keep their address, a shorter layout has its
// ROI cells where the longer one had counts, and every word starts empty.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/peaks.h"
#include "core/records.h"
#include "core/tests/layoutresizes.h"
#include "core/tests/oldspectrumfile.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/spectrumlayout.h"
#include "recording_driver.h"

namespace countwriters {
namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using namespace coretest::resizing;

constexpr int kSpec = 1;

// After a write that met a resize to the short layout: the counts are in
// that layout's channels and none among its ROI cells.
void expectCountsInTheShortLayoutOnly(Layout &layout)
{
    ASSERT_EQ(layout.length, kShort);
    EXPECT_EQ(std::count_if(layout.cells(), layout.cells() + kShort, looksLikeACount), 0)
        << "counts written into the ROI cells of the new layout";
    EXPECT_TRUE(looksLikeACount(layout.counts()[kShort - 1]))
        << "the counts did not land in the new layout: " << std::hex << layout.counts()[kShort - 1];
}

TEST(CountWriters, CountsWrittenAfterAResizeGoIntoTheNewLayoutOnly)
{
    coretest::mapPorts(2);
    LengthResizes scripted;
    Layout &layout = scripted.layout;

    const std::vector<double> values(static_cast<size_t>(kLong), static_cast<double>(kCount));
    const std::vector<int32_t> raw(static_cast<size_t>(kLong), kCount);
    const std::string old =
        (std::filesystem::temp_directory_path() / ("countwriters-" + std::to_string(::getpid())))
            .string();
    std::ofstream(old, std::ios::binary) << coretest::oldSpectrumBytes(kLong, kCount & 0xFFFFFF);

    struct Case {
        const char *name;
        std::function<void()> write;
    } cases[] = {
        {"an array copied in", [&] { CopyArrayToSpectrum(kSpec, values.data(), kLong - 1); }},
        {"an array copied into sub-spectrum 0",
         [&] { CopyArrayToSubSpectrum(kSpec, 0, values.data(), kLong - 1); }},
        {"raw counts decompressed",
         [&] {
             DecompressSpectrum(kSpec, reinterpret_cast<const uint8_t *>(raw.data()), kLong, 1, 0,
                                4 * kLong, 4);
         }},
        {"an older file loaded", [&] { LoadQUMASpectrum(kSpec, old.c_str()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout.length = kLong;
        std::fill(layout.words.begin(), layout.words.end(), 0);
        layout.resizes = 1;
        c.write();
        ASSERT_EQ(layout.resizes, 0) << "the length was never asked";
        expectCountsInTheShortLayoutOnly(layout);
    }

    // A layout that changes at every answer gets nothing written at all,
    // and the writer still returns.
    layout.length = kLong;
    std::fill(layout.words.begin(), layout.words.end(), 0);
    layout.resizes = 1 << 30;
    CopyArrayToSpectrum(kSpec, values.data(), kLong - 1);
    EXPECT_EQ(std::count(layout.words.begin(), layout.words.end(), 0), 2 * kLong);
    layout.resizes = 0;
    std::filesystem::remove(old);
}

// Routines that make counts out of a spectrum's counts, or hand them out,
// read them in the layout in place: a resize right after the driver answered
// the length has them read again in the new layout. So they give what they
// give on that layout at rest, never values made of its ROI labels.
TEST(CountWriters, CountsAreReadInTheLayoutInPlaceToBeWorkedOn)
{
    coretest::mapPorts(2);
    constexpr int32_t kLabel = 0x3C3C3C3C; // in the ROI cells; not a count
    LengthResizes scripted;
    Layout &layout = scripted.layout;
    layout.label = kLabel;
    const auto words = [&] {
        return std::vector<double>(layout.words.begin(), layout.words.end());
    };
    // The ROIs the record holds, as left, right and colour of each.
    const auto rois = [] {
        std::vector<double> found;
        for (int32_t roi = 1; roi < 128; ++roi) {
            int32_t left = 0, right = 0, colour = 0;
            if (GetRoiInfo(kSpec, roi, &left, &right, &colour) || colour != 0)
                found.insert(found.end(),
                             {double(roi), double(left), double(right), double(colour)});
        }
        return found;
    };

    // The results an integration leaves in its window's record.
    const auto integrated = [](int32_t sub) {
        constexpr int32_t kWindow = 1;
        core::TWindowRecord *window = core::windowRecord(kWindow);
        std::fill(std::begin(window->Integration), std::end(window->Integration), -1.0);
        IntegrateSpectrum(kSpec, kWindow, kShort / 2, kShort + kShort / 2, 0, sub);
        return std::vector<double>(std::begin(window->Integration), std::end(window->Integration));
    };

    struct Case {
        const char *name;
        std::function<std::vector<double>()> run; // what it leaves or hands out
        int32_t label = kLabel;                   // in the ROI cells of the new layout
    } cases[] = {
        {"smoothed",
         [&] {
             SmoothSpectrum(kSpec);
             return words();
         }},
        {"its non-linearity",
         [&] {
             CalcNonLinearity(kSpec);
             return words();
         }},
        {"searched for peaks",
         [&] {
             SimplePeakSearchEx(kSpec, 1);
             return rois();
         }},
        {"copied out of sub-spectrum 0",
         [&] {
             std::vector<double> out(size_t(kLong), -1.0);
             CopySubSpectrumToArray(kSpec, 0, out.data(), kLong - 1);
             return out;
         }},
        // A region across the end of the short layout: what lies past it
        // is not the spectrum's.
        {"integrated in sub-spectrum 0", [&] { return integrated(0); }},
        {"integrated in the actual sub-spectrum", [&] { return integrated(-1); }},
        {"compressed",
         [&] {
             std::vector<uint8_t> buffer(8 * size_t(kLong));
             const int32_t n = CompressSpectrum(kSpec, buffer.data(), kLong, 1, 0,
                                                static_cast<int32_t>(buffer.size()));
             return std::vector<double>(buffer.begin(), buffer.begin() + std::max(n, 0));
         }},
        // A reader of the ROI cells, which hold peak markers: those of the
        // layout in place, never the words past them.
        {"its peak markers checked",
         [&] {
             int32_t left = -1, right = -1;
             const bool marked = CheckPeakMarked(kSpec, kShort / 2, &left, &right);
             return std::vector<double>{double(marked), double(left), double(right)};
         },
         core::math::PeakMarkerColour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout.label = c.label;
        expectReadInTheLayoutInPlace(layout, c.run);
    }
}

// An N42 document of `channels` counts of kCount, and a file for it.
std::string n42Document(int32_t channels)
{
    std::string text = "<?xml version=\"1.0\"?>\n<RadInstrumentData "
                       "xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n"
                       "<RadMeasurement id=\"M1\"><RealTimeDuration>PT10S</RealTimeDuration>"
                       "<Spectrum id=\"S1\"><LiveTimeDuration>PT9S</LiveTimeDuration>"
                       "<ChannelData>";
    for (int32_t c = 0; c < channels; ++c)
        text += std::to_string(kCount) + " ";
    return text + "</ChannelData></Spectrum></RadMeasurement>\n</RadInstrumentData>\n";
}
std::string n42Path()
{
    return (std::filesystem::temp_directory_path() /
            ("countwriters-" + std::to_string(::getpid()) + ".n42"))
        .string();
}

// A driver over one Layout for the N42 load: it hands out the layout's
// words (one sub-spectrum) and answers its length, and resizes the layout
// right after it handed out the channel memory while addressResizes are
// due. Each test scripts the rest.
struct AddressResizes {
    Layout layout;
    int addressResizes = 0;
    coretest::RecordingDriver driver;

    AddressResizes()
    {
        const auto address = [this](coretest::Swi &r) {
            r.cx = reinterpret_cast<intptr_t>(layout.counts());
            if (addressResizes > 0) {
                --addressResizes;
                layout.resize();
            }
        };
        driver.on(swi::SpectrumAddress, address);
        driver.on(swi::SubSpectrumAddress, address);
        driver.on(swi::SpectrumLength, [this](coretest::Swi &r) { r.cx = layout.length; });
        driver.on(swi::SubSpectrumCount, [](coretest::Swi &r) { r.dx = 1; });
        driver.on(swi::CopySubSpectrum, [this](coretest::Swi &r) { layout.copyOut(r); });
    }
};

// The N42 load writes the document's counts, or puts the spectrum's old
// counts back when the spectrum does not take the document's length. A
// resize right after the driver handed out the channel memory has either
// land in the new layout only, and the load tells how it went.
TEST(CountWriters, AnN42LoadWritesIntoTheLayoutInPlaceOnly)
{
    coretest::mapPorts(2);
    platform::ScopedFakeClock clock; // the wait for a length not taken
    AddressResizes scripted;
    Layout &layout = scripted.layout;
    int &addressResizes = scripted.addressResizes;
    coretest::RecordingDriver &driver = scripted.driver;
    bool refuseLength = false;
    // A refused length arms the resize only now, after the old counts were
    // read: it comes right after the address of their way back.
    driver.on(swi::SetSpectrumLength, [&](coretest::Swi &r) {
        if (refuseLength)
            addressResizes = 1;
        else if (r.bx != layout.length)
            layout.resize();
    });
    // As the driver does: DeleteAllRois empties the ROI cells in place.
    driver.on(swi::ClearRoiLabels, [&](coretest::Swi &) {
        std::fill(layout.cells(), layout.cells() + layout.length, 0);
    });

    const std::string path = n42Path();

    struct Case {
        const char *name;
        int32_t documentLength;
        bool refuseLength;
        int32_t result;
    } cases[] = {
        // Healed before the counts went in place: the load's DeleteAllRois
        // empties the cells of the layout in place after the counts.
        {"the document's counts", kLong, false, 0},
        // Nothing empties the cells after the old counts went back.
        {"the old counts put back", kShort, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << n42Document(c.documentLength);
        // The spectrum holds kLong counts, which the refused load puts back.
        layout.length = kLong;
        std::fill(layout.words.begin(), layout.words.end(), 0);
        std::fill(layout.counts(), layout.counts() + kLong, kCount);
        refuseLength = c.refuseLength;
        // The resize comes right after the address of the counts' write.
        addressResizes = c.refuseLength ? 0 : 1;
        EXPECT_EQ(ReadN4242DataFile(path.c_str(), kSpec), c.result);
        EXPECT_EQ(addressResizes, 0) << "the channel memory was never asked after the resize";
        expectCountsInTheShortLayoutOnly(layout);
    }
    std::filesystem::remove(path);
}

// The old counts a load keeps aside while the spectrum takes the file's
// length are those of the layout in place: a resize right after the driver
// handed out the channel memory for their read has them read again in the
// new layout, with its length. When the spectrum then does not take the
// file's length, the load leaves it as the resize made it: that length, its
// emptied counts, its ROI cells as they were.
TEST(CountWriters, ARefusedLoadKeepsTheCountsOfTheLayoutInPlace)
{
    coretest::mapPorts(2);
    platform::ScopedFakeClock clock;       // the wait for a length not taken
    constexpr int32_t kRefused = 150;      // the file's length
    constexpr int32_t kLabel = 0x3C3C3C3C; // in the ROI cells; not a count
    AddressResizes scripted;
    Layout &layout = scripted.layout;
    layout.label = kLabel;
    // The file's length is refused; the other one is taken.
    scripted.driver.on(swi::SetSpectrumLength, [&](coretest::Swi &r) {
        if (r.bx != kRefused && r.bx != layout.length)
            layout.resize();
    });

    const std::string n42 = n42Path();
    std::ofstream(n42, std::ios::binary | std::ios::trunc) << n42Document(kRefused);
    const std::string old = n42 + ".old";
    std::ofstream(old, std::ios::binary | std::ios::trunc)
        << coretest::oldSpectrumBytes(kRefused, kCount & 0xFFFFFF);
    struct Loader {
        const char *name;
        std::function<int32_t()> load;
    } loaders[] = {
        {"an N42 document", [&] { return ReadN4242DataFile(n42.c_str(), kSpec); }},
        {"an older file", [&] { return LoadQUMASpectrum(kSpec, old.c_str()); }},
    };
    struct Resize {
        const char *name;
        int32_t before, after; // the spectrum's length before and after it
    } resizes[] = {
        {"resized to a shorter layout", kLong, kShort},
        {"resized to a longer layout", kShort, kLong},
    };
    for (const Loader &loader : loaders)
        for (const Resize &c : resizes) {
            SCOPED_TRACE(std::string(loader.name) + ", " + c.name);
            layout.length = c.before;
            std::fill(layout.words.begin(), layout.words.end(), 0);
            std::fill(layout.counts(), layout.counts() + c.before, kCount);
            // The first channel memory the load asks for is the one it
            // reads the old counts from.
            scripted.addressResizes = 1;

            EXPECT_EQ(loader.load(), 1) << "the refused length not answered";
            EXPECT_EQ(scripted.addressResizes, 0) << "the channel memory was never asked";
            EXPECT_EQ(layout.length, c.after) << "a length put back other than the one in place";
            EXPECT_EQ(std::count(layout.counts(), layout.counts() + layout.length, 0),
                      layout.length)
                << "ROI labels or words of the layout before put back as counts";
            EXPECT_EQ(std::count(layout.cells(), layout.cells() + layout.length, kLabel),
                      layout.length)
                << "the ROI cells of the layout in place were written over";
        }
    std::filesystem::remove(n42);
    std::filesystem::remove(old);
}

// What a writer of a file put in it: the channels it says the spectrum has,
// and the counts it wrote.
struct Saved {
    int64_t length = -1;
    std::vector<int64_t> counts;
};
std::string wholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// A .spc block: its Length line and the values of the lines without a key.
Saved savedSpc(const std::string &path)
{
    std::istringstream in(wholeFile(path));
    Saved saved;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Length", 0) == 0)
            saved.length = std::stoll(line.substr(line.find(':') + 1));
        if (line.find(':') != std::string::npos)
            continue;
        std::istringstream values(line);
        for (std::string value; std::getline(values, value, ',');)
            if (value.find_first_of("0123456789") != std::string::npos)
                saved.counts.push_back(std::stoll(value));
    }
    return saved;
}
// The ChannelData of an XML or N42 document; its Channels attribute, where
// it has one, else as many as it holds.
Saved savedChannelData(const std::string &path)
{
    const std::string x = wholeFile(path);
    const size_t at = x.find("<ChannelData");
    if (at == std::string::npos)
        return {};
    const size_t from = x.find('>', at) + 1;
    Saved saved;
    std::istringstream values(x.substr(from, x.find("</ChannelData>") - from));
    for (int64_t v; values >> v;)
        saved.counts.push_back(v);
    const std::string tag = x.substr(at, from - at);
    const size_t channels = tag.find("Channels=\"");
    saved.length = channels == std::string::npos ? int64_t(saved.counts.size())
                                                 : std::stoll(tag.substr(channels + 10));
    return saved;
}
// A CHN file: the channel count of its header, the counts between the
// header (32 bytes) and the trailer (512 bytes).
Saved savedChn(const std::string &path)
{
    const std::string b = wholeFile(path);
    Saved saved;
    if (b.size() < 32 + 512)
        return saved;
    saved.length = uint8_t(b[30]) | uint16_t(uint8_t(b[31])) << 8;
    for (size_t at = 32; at + 4 <= b.size() - 512; at += 4) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        saved.counts.push_back(v);
    }
    return saved;
}

// The writers of files take the spectrum's length first and its counts
// later. A resize right after the driver handed out the channel memory has
// them read the counts again in the new layout, with that layout's length:
// the file tells as many channels as it holds counts, and none of them is an
// ROI label. So where the counts are formatted or copied in place (no device
// port) and where the driver copies them (a local device). A spectrum
// resized at every address handed out is not saved.
TEST(CountWriters, SavedFilesHoldTheCountsOfOneLayoutWithItsLength)
{
    constexpr int32_t kLabel = 0x3C3C3C3C; // in the ROI cells; not a count
    AddressResizes scripted;
    Layout &layout = scripted.layout;
    layout.label = kLabel;
    // The counts a refresh brings into the new layout.
    layout.content.assign(size_t(kLong), kCount);
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("countwriters-" + std::to_string(::getpid()) + "-saved"))
                                 .string();
    struct Writer {
        const char *name;
        std::string file;
        std::function<bool()> save; // whether it said it saved
        std::function<Saved(const std::string &)> read;
    } writers[] = {
        {".spc", base + ".spc",
         [&] { return SaveSpectrum(kSpec, (base + ".spc").c_str(), 0, 0) == 0; }, savedSpc},
        {"CHN", base + ".CHN",
         [&] {
             SaveDRAVIKSpectrum(kSpec, (base + ".spc").c_str());
             return std::filesystem::exists(base + ".CHN");
         },
         savedChn},
        {"XML", base + ".XML",
         [&] {
             char dest[256] = "";
             return SaveXMLSpectrum(kSpec, base.c_str(), 0, dest) == 0;
         },
         savedChannelData},
        {"N42", base + ".n42",
         [&] {
             THandheldInfoRecord info{};
             // A document needs the measurement's duration.
             core::spectrumRecord(kSpec)->RealTime = 10;
             return WriteN4242DataFile((base + ".n42").c_str(), kSpec, &info) == 0;
         },
         savedChannelData},
    };
    struct Port {
        const char *name;
        int devicePorts; // kSpec has a local device from 1 on
    } ports[] = {{"counts read in place", 0}, {"counts copied by the driver", 2}};
    for (const Writer &w : writers)
        for (const Port &p : ports) {
            SCOPED_TRACE(std::string(w.name) + ", " + p.name);
            coretest::mapPorts(p.devicePorts);
            layout.length = kLong;
            std::fill(layout.words.begin(), layout.words.end(), 0);
            std::fill(layout.counts(), layout.counts() + kLong, kCount);
            // The record keeps the long layout's length, as it was last told.
            scripted.addressResizes = 0;
            UpdateSpectrumInfo(kSpec);
            std::filesystem::remove(w.file);
            scripted.addressResizes = 1;
            ASSERT_TRUE(w.save()) << "not saved";
            ASSERT_EQ(scripted.addressResizes, 0) << "the channel memory was never asked";
            ASSERT_EQ(layout.length, kShort);

            const Saved saved = w.read(w.file);
            EXPECT_EQ(saved.length, kShort) << "a length other than the layout's saved";
            EXPECT_EQ(saved.counts.size(), size_t(std::max<int64_t>(saved.length, 0)))
                << "the file does not hold as many counts as it says";
            EXPECT_EQ(std::count(saved.counts.begin(), saved.counts.end(), kLabel), 0)
                << "ROI labels saved as counts";
            EXPECT_EQ(std::count(saved.counts.begin(), saved.counts.end(), kCount),
                      std::ptrdiff_t(saved.counts.size()))
                << "counts saved that are not those of the layout in place";

            // The driver's copy asks for no address: only a read in place
            // meets a layout that changes at every one.
            std::filesystem::remove(w.file);
            if (p.devicePorts == 0) {
                scripted.addressResizes = 1 << 30;
                EXPECT_FALSE(w.save()) << "saved of a layout that kept changing";
                EXPECT_FALSE(std::filesystem::exists(w.file))
                    << "a file saved of a layout that kept changing";
                scripted.addressResizes = 0;
                std::filesystem::remove(w.file);
            }
        }
}

// Channel memory that is gone when it is asked again under the counts lock
// (the driver busy for a moment) is waited for again: the save writes the
// spectrum's counts, never a block of zeros said to be saved.
TEST(CountWriters, ASaveWaitsAgainForChannelMemoryGoneUnderTheLock)
{
    coretest::mapPorts(0); // no device: the counts are read in place
    Layout layout;
    std::fill(layout.counts(), layout.counts() + kLong, kCount);
    int asked = 0;
    coretest::RecordingDriver driver;
    const auto address = [&](coretest::Swi &r) {
        ++asked;
        // Every other answer after the first: none.
        r.cx = asked % 2 == 0 && asked <= 4 ? 0 : reinterpret_cast<intptr_t>(layout.counts());
    };
    driver.on(swi::SpectrumAddress, address);
    driver.on(swi::SubSpectrumAddress, address);
    driver.on(swi::SpectrumLength, [&](coretest::Swi &r) { r.cx = layout.length; });
    const std::string path = n42Path() + ".spc";

    ASSERT_EQ(SaveSpectrum(kSpec, path.c_str(), 0, 0), 0);
    EXPECT_GT(asked, 4) << "the channel memory was not asked again";
    const Saved saved = savedSpc(path);
    EXPECT_EQ(saved.length, kLong);
    EXPECT_EQ(std::count(saved.counts.begin(), saved.counts.end(), kCount), kLong)
        << "the spectrum's counts were not saved";
    std::filesystem::remove(path);
}

// An N42 load that never gets the counts in place, because the spectrum was
// not given the document's length or because its layout changed at every
// round of the write, puts the old size and counts back and says which of
// the two it was.
TEST(CountWriters, AnN42LoadThatCouldNotWriteTellsWhy)
{
    coretest::mapPorts(2);
    platform::ScopedFakeClock clock; // the wait for a length not taken
    constexpr int32_t kOld = 7;      // the spectrum's counts before the load
    Layout layout;
    bool takeLength = false;
    bool resizeAtEveryAddress = false;
    coretest::RecordingDriver driver;
    // Back and forth: the length stays the document's, the layout changes.
    const auto address = [&](coretest::Swi &r) {
        if (resizeAtEveryAddress) {
            layout.resize();
            layout.resize();
        }
        r.cx = reinterpret_cast<intptr_t>(layout.counts());
    };
    driver.on(swi::SpectrumAddress, address);
    driver.on(swi::SubSpectrumAddress, address);
    driver.on(swi::SpectrumLength, [&](coretest::Swi &r) { r.cx = layout.length; });
    driver.on(swi::SubSpectrumCount, [](coretest::Swi &r) { r.dx = 1; });
    // The document's length, when taken, has the layout change at every
    // address asked from then on (an instrument resizing the spectrum all
    // the while), until the load asks for the old length back.
    driver.on(swi::SetSpectrumLength, [&](coretest::Swi &r) {
        if (!takeLength || r.bx == layout.length)
            return;
        layout.resize();
        resizeAtEveryAddress = r.bx == kLong;
    });

    struct Case {
        const char *name;
        bool takeLength;
        const char *reason;
    } cases[] = {
        {"the document's length not taken", false, "cannot take 200 channels"},
        {"the layout changed all the while", true, "kept changing during the load"},
    };
    const std::string path = n42Path();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << n42Document(kLong);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout.length = kShort;
        std::fill(layout.words.begin(), layout.words.end(), 0);
        std::fill(layout.counts(), layout.counts() + kShort, kOld);
        takeLength = c.takeLength;
        resizeAtEveryAddress = false;

        EXPECT_EQ(ReadN4242DataFile(path.c_str(), kSpec), 1);
        char reason[256] = {};
        GetN4242ReadError(reason, sizeof reason);
        EXPECT_THAT(reason, ::testing::HasSubstr(c.reason));
        EXPECT_FALSE(resizeAtEveryAddress) << "the old length was not asked back";
        ASSERT_EQ(layout.length, kShort);
        EXPECT_EQ(std::count(layout.counts(), layout.counts() + kShort, kOld), kShort)
            << "the old counts were not put back";
        EXPECT_EQ(std::count(layout.cells(), layout.cells() + kShort, 0), kShort)
            << "words written into the ROI cells";
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace countwriters
