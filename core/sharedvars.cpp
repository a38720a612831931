// Shared variables and their exports.
#include "core/sharedvars.h"

#include "base/shortstring.h"
#include "core/internal.h"
#include "core/records.h"

#include <cstring>

namespace core {
namespace {

TDllFloat *floatVar(int index)
{
    TDllVariables *v = limits::isSharedVariable(index) ? dllVariables() : nullptr;
    return v ? &v->DllFloats[index - 1] : nullptr;
}

TDllString *stringVar(int index)
{
    TDllVariables *v = limits::isSharedVariable(index) ? dllVariables() : nullptr;
    return v ? &v->DllStrings[index - 1] : nullptr;
}

} // namespace

void setDllFloat(int index, double value)
{
    if (TDllFloat *f = floatVar(index)) {
        f->Value = value;
        if (value > f->MaxValue)
            f->MaxValue = value;
    }
}

double dllFloat(int index)
{
    const TDllFloat *f = floatVar(index);
    return f ? f->Value : 0.0;
}

void setDllFloatMaxValue(int index, double value)
{
    if (TDllFloat *f = floatVar(index))
        f->MaxValue = value;
}

double dllFloatMaxValue(int index)
{
    const TDllFloat *f = floatVar(index);
    return f ? f->MaxValue : 0.0;
}

void setDllFloatPercentageAlarm(int index, double percent)
{
    if (TDllFloat *f = floatVar(index))
        f->PercentageAlarm = percent;
}

double dllFloatPercentageAlarm(int index)
{
    const TDllFloat *f = floatVar(index);
    return f ? f->PercentageAlarm : 0.0;
}

void setDllFloatFormat(int index, std::string_view text)
{
    if (TDllFloat *f = floatVar(index))
        base::putShortString(f->Format, text);
}

std::string dllFloatFormat(int index)
{
    const TDllFloat *f = floatVar(index);
    return f ? base::getShortString(f->Format) : std::string();
}

void setDllString(int index, std::string_view text)
{
    if (TDllString *s = stringVar(index))
        base::putShortString(s->Value, text);
}

std::string dllString(int index)
{
    const TDllString *s = stringVar(index);
    return s ? base::getShortString(s->Value) : std::string();
}

void setDllStringFormat(int index, std::string_view text)
{
    if (TDllString *s = stringVar(index))
        base::putShortString(s->Format, text);
}

std::string dllStringFormat(int index)
{
    const TDllString *s = stringVar(index);
    return s ? base::getShortString(s->Format) : std::string();
}

void setDllBoolean(int index, bool value)
{
    if (TDllVariables *v = limits::isSharedVariable(index) ? dllVariables() : nullptr)
        v->DllBooleans[index - 1] = value ? 1 : 0;
}

bool dllBoolean(int index)
{
    const TDllVariables *v = limits::isSharedVariable(index) ? dllVariables() : nullptr;
    return v && v->DllBooleans[index - 1] != 0;
}

} // namespace core

namespace {
// Copies a stored text into a caller's buffer of 256 bytes; an index outside
// 1..64 leaves the buffer untouched.
void copyOut(int32_t index, char *dest, const std::string &text)
{
    if (dest && limits::isSharedVariable(index))
        base::copyZ(dest, 256, text);
}

std::string_view textArg(const char *text)
{
    return text ? std::string_view(text, ::strnlen(text, 4096)) : std::string_view();
}
} // namespace

QUMA_EXPORT void SetDllFloat(int32_t index, double value)
{
    core::guarded([&] { core::setDllFloat(index, value); });
}

QUMA_EXPORT double GetDllFloat(int32_t index)
{
    return core::guarded<double>(0.0, [&]() -> double { return core::dllFloat(index); });
}

QUMA_EXPORT void SetDllFloatMaxValue(int32_t index, double value)
{
    core::guarded([&] { core::setDllFloatMaxValue(index, value); });
}

QUMA_EXPORT double GetDllFloatMaxValue(int32_t index)
{
    return core::guarded<double>(0.0, [&]() -> double { return core::dllFloatMaxValue(index); });
}

QUMA_EXPORT void SetDllFloatPercentageAlarm(int32_t index, double percent)
{
    core::guarded([&] { core::setDllFloatPercentageAlarm(index, percent); });
}

QUMA_EXPORT double GetDllFloatPercentageAlarm(int32_t index)
{
    return core::guarded<double>(0.0,
                                 [&]() -> double { return core::dllFloatPercentageAlarm(index); });
}

QUMA_EXPORT void SetDllFloatFormat(int32_t index, const char *text)
{
    core::guarded([&] { core::setDllFloatFormat(index, textArg(text)); });
}

QUMA_EXPORT void GetDllFloatFormat(int32_t index, char *dest)
{
    core::guarded([&] { copyOut(index, dest, core::dllFloatFormat(index)); });
}

QUMA_EXPORT void SetDllString(int32_t index, const char *text)
{
    core::guarded([&] { core::setDllString(index, textArg(text)); });
}

QUMA_EXPORT void GetDllString(int32_t index, char *dest)
{
    core::guarded([&] { copyOut(index, dest, core::dllString(index)); });
}

QUMA_EXPORT void SetDllStringFormat(int32_t index, const char *text)
{
    core::guarded([&] { core::setDllStringFormat(index, textArg(text)); });
}

QUMA_EXPORT void GetDllStringFormat(int32_t index, char *dest)
{
    core::guarded([&] { copyOut(index, dest, core::dllStringFormat(index)); });
}

QUMA_EXPORT void SetDllBoolean(int32_t index, bool value)
{
    core::guarded([&] { core::setDllBoolean(index, value); });
}

QUMA_EXPORT bool GetDllBoolean(int32_t index)
{
    return core::guarded<bool>(false, [&]() -> bool { return core::dllBoolean(index); });
}
