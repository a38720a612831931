// The daily log and the debug trace.
#include "core/log.h"

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "core/internal.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/trace.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace core {
namespace {

double nowDateTime() { return platform::clock().now(); }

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
    return configDir() + "/LOG_" + base::formatDateTime("yyyy_mm_dd", dateTime) + ".TXT";
}

std::string logLine(double dateTime, std::string_view subject, std::string_view event)
{
    std::string line = base::formatDateTime("dd.mm.yyyy hh:nn:ss", dateTime);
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
    // Only into a regular file the user may write: a FIFO under the log's
    // name would hold every command that logs, a link to a device would
    // take the lines. A refusal goes to the debug trace instead.
    std::string why;
    const int fd = base::openSaveTarget(base::fileSystemName(file), true, why);
    if (fd < 0) {
        if (!why.empty())
            debugTrace("log not written: " + base::systemName(why));
        return;
    }
    // One write with O_APPEND: the line lands whole at the end of the file.
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

void debugTrace(std::string_view text) { platform::SendDebugMessage(text); }

} // namespace core

QUMA_EXPORT void WriteLogFile(const unsigned char *subject, const unsigned char *event)
{
    core::guarded([&] {
        core::writeLog(subject ? base::getShortString(subject) : std::string(),
                       event ? base::getShortString(event) : std::string());
    });
}
