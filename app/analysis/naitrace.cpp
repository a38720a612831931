#include "app/analysis/naitrace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/analysis/naiefficiency.h"
#include "base/numtext.h"
#include "platform/trace.h"

namespace analysis {

namespace {

std::string vformat(const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = base::cVsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::vector<char> buffer(size_t(n) + 1);
    base::cVsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), size_t(n));
}

} // namespace

std::string naiFormat(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

void naiTrace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string s = vformat(format, args);
    va_end(args);
    platform::SendDebugMessage(s);
}

std::string formatTraceExponent(double value, int digits) { return formatExponent(value, digits); }

} // namespace analysis
