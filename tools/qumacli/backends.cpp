#include "backend.h"

#include <algorithm>

#include "base/cp1252.h"
#include "include/Qumaint32.h"
#include "include/qumadrv32wdm.h"
#include "platform/clock.h"
#include "platform/module.h"

namespace qumacli {

namespace {

// The core library's exports, bound by name.
class CoreBackend final : public Backend {
public:
    explicit CoreBackend(std::unique_ptr<platform::Module> m) : module(std::move(m))
    {
        getPortPointer = QUMA_ENTRY(*module, GetPortPointer);
        getCardType = QUMA_ENTRY(*module, GetCardType);
        clearSpectrum = QUMA_ENTRY(*module, ClearSpectrum);
        presetReal = QUMA_ENTRY(*module, PresetRealTime);
        startStopAcq = QUMA_ENTRY(*module, StartStopAcquisition);
        status = QUMA_ENTRY(*module, AcquisitionStatus);
        getReal = QUMA_ENTRY(*module, GetRealTime);
        getLive = QUMA_ENTRY(*module, GetLiveTime);
        getLength = QUMA_ENTRY(*module, GetSpectrumLength);
        getChannel = QUMA_ENTRY(*module, GetChannel);
        saveSpectrum = QUMA_ENTRY(*module, SaveSpectrum);
        getRunLoss = QUMA_ENTRY(*module, GetRunLoss);
        getRunLossFinds = QUMA_ENTRY(*module, GetRunLossFinds);
    }
    bool complete() const
    {
        return getPortPointer && getCardType && clearSpectrum && presetReal && startStopAcq &&
               status && getReal && getLive && getLength && getChannel;
    }
    std::string name() const override { return "core library " + module->path(); }
    int portCount() override
    {
        uint16_t n = 0;
        getPortPointer(1, 1, &n);
        return n;
    }
    char cardType(int port) override { return getCardType(port, 0); }
    void clear(int port) override { clearSpectrum(port, 0); }
    void presetRealTime(int port, double seconds) override { presetReal(port, 0, seconds, 0); }
    void startStop(int port, bool start) override { startStopAcq(port, 0, start ? 1 : 0); }
    bool running(int port) override { return status(port, 0) == 1; }
    double realTime(int port) override { return getReal(port, 0); }
    double liveTime(int port) override { return getLive(port, 0); }
    std::vector<int32_t> channels(int port) override
    {
        std::vector<int32_t> out(static_cast<size_t>(std::max(0, getLength(port, 0))));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = getChannel(port, 0, static_cast<int32_t>(i));
        return out;
    }
    bool runLoss(int port, base::RunLoss &loss) override
    {
        int64_t run = 0, findsRun = 0;
        if (!getRunLoss ||
            getRunLoss(port, &run, &loss.lost, &loss.taken, &loss.estimatedDeadTime, nullptr) != 1)
            return false;
        if (!getRunLossFinds ||
            getRunLossFinds(port, &findsRun, &loss.finds, &loss.estimatedLost) != 1 ||
            findsRun != run)
            loss.finds = loss.estimatedLost = 0;
        return true;
    }
    bool hasWriter() const override { return saveSpectrum != nullptr; }
    bool save(int port, const std::string &file) override
    {
        // The core's names are in code page 1252, the file system's UTF-8.
        return saveSpectrum && saveSpectrum(port, base::systemName(file).c_str(), 0, 0) == 0;
    }

private:
    std::unique_ptr<platform::Module> module;
    decltype(&::GetPortPointer) getPortPointer = nullptr;
    decltype(&::GetCardType) getCardType = nullptr;
    decltype(&::ClearSpectrum) clearSpectrum = nullptr;
    decltype(&::PresetRealTime) presetReal = nullptr;
    decltype(&::StartStopAcquisition) startStopAcq = nullptr;
    decltype(&::AcquisitionStatus) status = nullptr;
    decltype(&::GetRealTime) getReal = nullptr;
    decltype(&::GetLiveTime) getLive = nullptr;
    decltype(&::GetSpectrumLength) getLength = nullptr;
    decltype(&::GetChannel) getChannel = nullptr;
    decltype(&::SaveSpectrum) saveSpectrum = nullptr;
    decltype(&::GetRunLoss) getRunLoss = nullptr;
    decltype(&::GetRunLossFinds) getRunLossFinds = nullptr;
};

// The driver's command entry, called directly.
class DriverBackend final : public Backend {
public:
    explicit DriverBackend(std::unique_ptr<platform::Module> m) : module(std::move(m))
    {
        swi = QUMA_ENTRY(*module, SWI);
    }
    bool complete() const { return swi != nullptr; }
    std::string name() const override { return "driver library " + module->path(); }

    struct Result {
        int64_t ax, bx, cx, dx;
    };
    // One command; a busy driver is asked again for up to 5 s.
    Result command(int fn, int sub, int64_t port, int64_t bx = 0, int64_t cx = 0)
    {
        for (int attempt = 0; attempt < 500; ++attempt) {
            int64_t scratch = 0, P = port, S = 0, buffer = 0, data = 0, dx = 0, frame = 0, id = 0;
            int64_t rcx = cx, rbx = bx, ax = fn + 256 * sub;
            uint8_t size = 0;
            swi(&scratch, &P, &S, &buffer, &data, &dx, &rcx, &rbx, &ax, &frame, &id, &size);
            if (ax != -1)
                return {ax, rbx, rcx, dx};
            platform::clock().sleepMs(10);
        }
        return {-1, 0, 0, 0};
    }
    int portCount() override { return static_cast<int>(command(2, 0, 0).bx); }
    char cardType(int port) override { return static_cast<char>(command(36, 0, port).cx); }
    void clear(int port) override { command(30, 0, port); }
    void presetRealTime(int port, double seconds) override
    {
        command(42, 0, port, static_cast<int64_t>(seconds * 1e6));
    }
    void startStop(int port, bool start) override { command(9, 0, port, start ? 1 : 0); }
    bool running(int port) override { return command(10, 0, port).cx == 1; }
    double realTime(int port) override
    {
        return static_cast<double>(command(39, 0, port).cx) / 1e6;
    }
    double liveTime(int port) override
    {
        return static_cast<double>(command(40, 0, port).cx) / 1e6;
    }
    std::vector<int32_t> channels(int port) override
    {
        std::vector<int32_t> out(
            static_cast<size_t>(std::max<int64_t>(0, command(28, 0, port).cx)));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int32_t>(command(26, 0, port, static_cast<int64_t>(i)).cx);
        return out;
    }
    // 104.0: the run's number, events lost and taken; 104.1: the run's
    // number and the dead time estimated (microseconds); 104.2: the run's
    // number, how often a loss was found and the events lost by estimate.
    // The answers must belong to the same run.
    bool runLoss(int port, base::RunLoss &loss) override
    {
        const Result events = command(104, 0, port);
        const Result dead = command(104, 1, port);
        if (events.ax == -1 || dead.ax == -1 || events.bx <= 0 || events.bx != dead.bx)
            return false;
        loss.lost = events.cx;
        loss.taken = events.dx;
        loss.estimatedDeadTime = static_cast<double>(dead.cx) / 1e6;
        const Result finds = command(104, 2, port);
        const bool sameRun = finds.ax != -1 && finds.bx == events.bx;
        loss.finds = sameRun ? finds.cx : 0;
        loss.estimatedLost = sameRun ? finds.dx : 0;
        return true;
    }
    bool hasWriter() const override { return false; }
    bool save(int, const std::string &) override { return false; }

private:
    std::unique_ptr<platform::Module> module;
    decltype(&::SWI) swi = nullptr;
};

} // namespace

std::unique_ptr<Backend> coreBackend(std::string &why)
{
    auto m = platform::Module::load("Qumaint32");
    if (!m) {
        why = platform::Module::lastError();
        return nullptr;
    }
    auto b = std::make_unique<CoreBackend>(std::move(m));
    if (!b->complete()) {
        why = "the core library lacks acquisition exports";
        return nullptr;
    }
    return b;
}

std::unique_ptr<Backend> driverBackend(std::string &why)
{
    auto m = platform::Module::load("qumadrv32wdm");
    if (!m) {
        why = platform::Module::lastError();
        return nullptr;
    }
    auto b = std::make_unique<DriverBackend>(std::move(m));
    if (!b->complete()) {
        why = "the driver library has no SWI entry";
        return nullptr;
    }
    return b;
}

} // namespace qumacli
