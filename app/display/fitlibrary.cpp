#include "app/display/fitlibrary.h"

#include <memory>
#include <mutex>

#include "platform/module.h"

namespace display {

namespace {

struct Entries {
    std::unique_ptr<platform::Module> module;
    bool (*CheckGaussFitFlag)() = nullptr;
    int32_t (*GaussFit)(int32_t, int32_t, int32_t, double *, double *, double *, double *, double *, double *,
                        double *, double *, double *, double *, int32_t) = nullptr;
};

Entries &entries()
{
    static Entries e;
    static std::once_flag once;
    std::call_once(once, [] {
        e.module = platform::Module::load("Qumafit32");
        if (!e.module)
            return;
        e.CheckGaussFitFlag = e.module->function<decltype(e.CheckGaussFitFlag)>("CheckGaussFitFlag");
        e.GaussFit = e.module->function<decltype(e.GaussFit)>("GaussFit");
    });
    return e;
}

} // namespace

bool FitLibrary::gaussFlag()
{
    return entries().CheckGaussFitFlag && entries().CheckGaussFitFlag();
}

std::optional<GaussResult> FitLibrary::gaussFit(int spec, int left, int right, double centroid, double sigma)
{
    if (!entries().GaussFit)
        return std::nullopt;
    double v1 = 0, c = centroid, ce = 0, s = sigma, se = 0, shape = 5.0, peak = 0, total = 0, e1 = 0, e2 = 0;
    if (entries().GaussFit(spec, left, right, &v1, &c, &ce, &s, &se, &shape, &peak, &total, &e1, &e2, 0) != 1)
        return std::nullopt;
    return GaussResult{c, ce, s, se, peak};
}

FitLibrary &fitLibrary()
{
    static FitLibrary f;
    return f;
}

} // namespace display
