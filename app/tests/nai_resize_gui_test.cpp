// The convolution search writes its convolution and threshold into two
// spectra, while the driver may give those spectra another length on its own
// thread at any time (an instrument's refresh, command 27 from any thread):
// a shorter layout has its ROI cells where the longer one had counts, and
// no value of the search may ever land there.
#include "naifixture.h"

#include "app/analysis/naipeaks.h"
#include "include/Qumaint32.h"
#include "include/qumadrv32wdm.h"
#include "include/swiwords.h"
#include "platform/module.h"
#include "platform/spectrumlayout.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace naitest {
namespace {

constexpr int32_t kShort = 512;
constexpr int32_t kLong = 2048;

// Command 27 through the driver's own entry, on the caller's thread, as the
// driver's timer thread resizes a spectrum.
bool resize(decltype(&::SWI) swi, int spec, int32_t length)
{
    int64_t scratch = 0, p = spec, s = spec, buffer = 0, data = 0, dx = 0, cx = 0, bx = length,
            ax = swi::SetSpectrumLength, frame = 0, id = 0;
    uint8_t size = 32;
    swi(&scratch, &p, &s, &buffer, &data, &dx, &cx, &bx, &ax, &frame, &id, &size);
    return ax != -1;
}

// The first ROI cell of spectrum spec that is not empty (no ROI is defined
// there), read in one layout under the layout lock; "" when there is none.
std::string strayCell(int spec)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const uint64_t seen = platform::layoutChanges();
        const int32_t length = GetSpectrumLength(0, spec);
        const int32_t *cells = GetROISpectrumAddress(spec);
        std::lock_guard hold(platform::layoutLock());
        if (platform::layoutChanges() != seen || !cells)
            continue;
        for (int32_t c = 0; c < length; ++c)
            if (cells[c] != 0)
                return "ROI cell " + std::to_string(c) + " of " + std::to_string(length) +
                       " of spectrum " + std::to_string(spec) + " holds " +
                       std::to_string(cells[c]);
        return {};
    }
    return "waited 10 s for a layout of spectrum " + std::to_string(spec) +
           " that stays while it is read";
}

TEST_F(NaiRunTest, ConvolutionSpectraResizedMeanwhileGetNothingInTheirRoiCells)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    const std::unique_ptr<platform::Module> driver = platform::Module::load("qumadrv32wdm");
    ASSERT_TRUE(driver) << platform::Module::lastError();
    const auto swi = QUMA_ENTRY(*driver, SWI);
    ASSERT_TRUE(swi);
    const int convolution = 14; // and 15 for the threshold
    writeSpectrum(kSpec, {{661.66, 200000}}, 20, stopDay);
    for (int s : {convolution, convolution + 1}) {
        DeleteAllRois(s);
        ASSERT_TRUE(resize(swi, s, kLong));
    }

    // A thread resizes both spectra between kShort and kLong and, once the
    // search had time to write, looks at their ROI cells; this thread
    // searches over and over. Bounded by kResizes and by 60 s.
    constexpr int64_t kResizes = 300;
    std::string fault;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> resizes{0};
    std::thread resizer([&] {
        for (int64_t i = 0; !stop.load(); ++i) {
            const int32_t length = i % 2 ? kLong : kShort;
            if (!resize(swi, convolution, length) || !resize(swi, convolution + 1, length))
                continue; // the driver was busy
            resizes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (int s : {convolution, convolution + 1})
                if (std::string stray = strayCell(s); !stray.empty()) {
                    fault = stray;
                    stop = true;
                }
        }
    });
    int64_t searches = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop.load() && resizes.load() < kResizes &&
           std::chrono::steady_clock::now() < deadline) {
        analysis::startGaussConvolution(kSpec, convolution);
        ++searches;
    }
    stop = true;
    resizer.join();
    EXPECT_EQ(fault, "") << "the search wrote into ROI cells";
    if (fault.empty()) {
        EXPECT_GE(resizes.load(), kResizes) << "waited 60 s for " << kResizes << " resizes, saw "
                                            << resizes.load() << " in " << searches
                                            << " searches";
    }
    EXPECT_GT(searches, 0);

    // At rest the threshold lands in the layout in place, up to its end.
    for (int s : {convolution, convolution + 1})
        ASSERT_TRUE(resize(swi, s, kShort));
    analysis::startGaussConvolution(kSpec, convolution);
    EXPECT_NE(GetChannel(0, convolution + 1, kShort - 1), 0);
    EXPECT_EQ(strayCell(convolution), "");
    EXPECT_EQ(strayCell(convolution + 1), "");
    for (int s : {convolution, convolution + 1})
        resize(swi, s, kLong);
}

} // namespace
} // namespace naitest
