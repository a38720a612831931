#include "core/services/dates.h"

#include "base/datetime.h"
#include "core/internal.h"
#include "core/services/args.h"
#include "platform/clock.h"

#include <cmath>

namespace core {
namespace {

constexpr size_t kDateTextMax = 80;

double now() { return platform::clock().now(); }

} // namespace

bool validDateTime(double value)
{
    // 01.01.0001 .. 31.12.9999 23:59:59.999
    return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

std::string dateTimeText(double value)
{
    return validDateTime(value) ? base::dateTimeToStr(value) : std::string();
}

std::optional<std::string> addSecondsToDate(int32_t seconds, std::string_view text)
{
    double value = 0;
    if (!base::parseDateTime(text, value))
        return std::nullopt;
    const std::string result = dateTimeText(base::addSeconds(value, seconds));
    if (result.empty())
        return std::nullopt;
    return result.substr(0, kDateTextMax);
}

} // namespace core

using namespace core;

QUMA_EXPORT double GetTimeCounter()
{
    return core::guarded<double>(0.0, [&]() -> double { return now(); });
}

QUMA_EXPORT double GetActualDateTime()
{
    return core::guarded<double>(0.0, [&]() -> double { return now(); });
}

QUMA_EXPORT int64_t GetDiffTime(double start)
{
    return core::guarded<int64_t>(0, [&]() -> int64_t {
        const double seconds = std::fabs(now() - start) * 86400.0;
        return std::isfinite(seconds) && seconds < 9.2e18 ? std::llround(seconds) : 0;
    });
}

QUMA_EXPORT void AddSecondsToDate(int32_t seconds, char *text)
{
    if (!text)
        return;
    core::guarded([&] {
        const std::string given(args::text(text));
        const auto result = addSecondsToDate(seconds, given);
        base::copyZ(text, kDateTextMax + 1, result ? *result : given);
    });
}

QUMA_EXPORT double ConvertStringToDate(const char *text)
{
    return core::guarded<double>(0.0, [&]() -> double {
        double value = 0;
        return base::parseDateTime(args::text(text), value) ? value : 0.0;
    });
}

QUMA_EXPORT void ConvertDateToString(double value, char *dest)
{
    core::guarded([&] { args::copyOut(dest, dateTimeText(value)); });
}
