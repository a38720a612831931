#include "app/display/fitlibrary.h"

#include <memory>
#include <mutex>
#include <type_traits>

#include "include/Qumafit32.h"
#include "platform/module.h"

namespace display {

namespace {

struct Entries {
    std::unique_ptr<platform::Module> module;
    decltype(&::CheckGaussFitFlag) CheckGaussFitFlag = nullptr;
    decltype(&::CheckPearsonFitFlag) CheckPearsonFitFlag = nullptr;
    decltype(&::EnableGaussFit) EnableGaussFit = nullptr;
    decltype(&::EnablePearsonFit) EnablePearsonFit = nullptr;
    decltype(&::GaussFit) GaussFit = nullptr;
    decltype(&::GetPearsonParameter) GetPearsonParameter = nullptr;
    decltype(&::PeakSearch) PeakSearch = nullptr;
    decltype(&::PeakSearchLeftOut) PeakSearchLeftOut = nullptr;
};

Entries &entries()
{
    static Entries e;
    static std::once_flag once;
    std::call_once(once, [] {
        e.module = platform::Module::load("Qumafit32");
        if (!e.module)
            return;
        const auto bind = [](auto &entry, const char *name) {
            entry = e.module->function<std::remove_reference_t<decltype(entry)>>(name);
        };
        bind(e.CheckGaussFitFlag, "CheckGaussFitFlag");
        bind(e.CheckPearsonFitFlag, "CheckPearsonFitFlag");
        bind(e.EnableGaussFit, "EnableGaussFit");
        bind(e.EnablePearsonFit, "EnablePearsonFit");
        bind(e.GaussFit, "GaussFit");
        bind(e.GetPearsonParameter, "GetPearsonParameter");
        bind(e.PeakSearch, "PeakSearch");
        bind(e.PeakSearchLeftOut, "PeakSearchLeftOut");
    });
    return e;
}

} // namespace

bool FitLibrary::available() { return entries().GaussFit != nullptr; }

bool FitLibrary::gaussFlag()
{
    return entries().CheckGaussFitFlag && entries().CheckGaussFitFlag();
}

bool FitLibrary::pearsonFlag()
{
    return entries().CheckPearsonFitFlag && entries().CheckPearsonFitFlag();
}

void FitLibrary::enableGauss(bool on)
{
    if (entries().EnableGaussFit)
        entries().EnableGaussFit(on);
}

void FitLibrary::enablePearson(bool on)
{
    if (entries().EnablePearsonFit)
        entries().EnablePearsonFit(on);
}

std::optional<GaussResult> FitLibrary::gaussFit(int spec, int left, int right, double centroid,
                                                double sigma, int backgroundSpec)
{
    if (!entries().GaussFit)
        return std::nullopt;
    GaussResult r;
    r.centroid = centroid;
    r.sigma = sigma;
    r.control = 5.0;
    if (entries().GaussFit(spec, left, right, &r.height, &r.centroid, &r.centroidEnergy, &r.sigma,
                           &r.sigmaEnergy, &r.control, &r.area, &r.gross, &r.background0,
                           &r.background1, backgroundSpec) != 1)
        return std::nullopt;
    return r;
}

PearsonBlock FitLibrary::pearsonParameters()
{
    PearsonBlock block{};
    if (entries().GetPearsonParameter)
        entries().GetPearsonParameter(block.data());
    return block;
}

int FitLibrary::peakSearch(int spec, double sensitivity)
{
    return entries().PeakSearch ? entries().PeakSearch(spec, sensitivity) : 0;
}

int FitLibrary::peaksLeftOut()
{
    return entries().PeakSearchLeftOut ? entries().PeakSearchLeftOut() : 0;
}

FitLibrary &fitLibrary()
{
    static FitLibrary f;
    return f;
}

} // namespace display
