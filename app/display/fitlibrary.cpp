#include "app/display/fitlibrary.h"

#include <memory>
#include <mutex>

#include "include/Qumafit32.h"
#include "platform/module.h"

namespace display {

namespace {

struct Entries {
    std::unique_ptr<platform::Module> module;
    decltype(&::CheckGaussFitFlag) CheckGaussFitFlag = nullptr;
    decltype(&::CheckPearsonFitFlag) CheckPearsonFitFlag = nullptr;
    decltype(&::GaussFit) GaussFit = nullptr;
};

Entries &entries()
{
    static Entries e;
    static std::once_flag once;
    std::call_once(once, [] {
        e.module = platform::Module::load("Qumafit32");
        if (!e.module)
            return;
        e.CheckGaussFitFlag =
            e.module->function<decltype(e.CheckGaussFitFlag)>("CheckGaussFitFlag");
        e.CheckPearsonFitFlag =
            e.module->function<decltype(e.CheckPearsonFitFlag)>("CheckPearsonFitFlag");
        e.GaussFit = e.module->function<decltype(e.GaussFit)>("GaussFit");
    });
    return e;
}

} // namespace

bool FitLibrary::gaussFlag()
{
    return entries().CheckGaussFitFlag && entries().CheckGaussFitFlag();
}

bool FitLibrary::pearsonFlag()
{
    return entries().CheckPearsonFitFlag && entries().CheckPearsonFitFlag();
}

std::optional<GaussResult> FitLibrary::gaussFit(int spec, int left, int right, double centroid,
                                                double sigma)
{
    if (!entries().GaussFit)
        return std::nullopt;
    double v1 = 0, c = centroid, ce = 0, s = sigma, se = 0, shape = 5.0, peak = 0, total = 0,
           e1 = 0, e2 = 0;
    if (entries().GaussFit(spec, left, right, &v1, &c, &ce, &s, &se, &shape, &peak, &total, &e1,
                           &e2, 0) != 1)
        return std::nullopt;
    return GaussResult{c, ce, s, se, peak};
}

FitLibrary &fitLibrary()
{
    static FitLibrary f;
    return f;
}

} // namespace display
