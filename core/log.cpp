// The daily log and the debug trace.
#include "core/log.h"

#include "core/exports.h"
#include "core/startup.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace core {
namespace {

struct Civil {
    int year, month, day, hour, minute, second;
};

// Date and time of a day count since 30.12.1899 (rounded to the second).
Civil decode(double dateTime)
{
    const int64_t totalSeconds = std::llround(dateTime * 86400.0);
    int64_t days = totalSeconds / 86400;
    int64_t secs = totalSeconds % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Days since 1970-01-01, then the civil date.
    int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return {y, m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
            static_cast<int>(secs % 60)};
}

double nowDateTime()
{
    return platform::clock().now();
}

// Control characters would break a line in two: they are written as \xNN.
void appendEscaped(std::string &out, std::string_view text)
{
    text = text.substr(0, 255);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
}

} // namespace

std::string logFileName(double dateTime)
{
    const Civil c = decode(dateTime);
    char name[32];
    std::snprintf(name, sizeof name, "/LOG_%04d_%02d_%02d.TXT", c.year, c.month, c.day);
    return configDir() + name;
}

std::string logLine(double dateTime, std::string_view subject, std::string_view event)
{
    const Civil c = decode(dateTime);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d", c.day, c.month, c.year,
                  c.hour, c.minute, c.second);
    std::string line = stamp;
    line += " Subject:";
    appendEscaped(line, subject);
    line += " Event:";
    appendEscaped(line, event);
    line += "\r\n";
    return line;
}

void writeLog(std::string_view subject, std::string_view event)
{
    // The date is read once for the file name and the line.
    const double now = nowDateTime();
    const std::string file = logFileName(now);
    const std::string line = logLine(now, subject, event);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write with O_APPEND: the line lands whole at the end of the file.
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

void debugTrace(std::string_view)
{
}

} // namespace core
