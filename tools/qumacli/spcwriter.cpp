// One block of the ".spc" spectrum text file, for runs without the core's
// own writer: key lines in a 22-character column, then the counts eight to
// a line, CR LF line ends; written as the core writes its files, through a
// temporary file over a regular file only.
#include <cstdio>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "backend.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/savetarget.h"

namespace qumacli {

namespace {

std::string keyLine(const std::string &key, const std::string &value)
{
    std::string line = key;
    line.resize(22, ' ');
    return line + ": " + value + "\r\n";
}

std::string seconds(double v)
{
    char text[64];
    base::cSnprintf(text, sizeof text, "%.3f", v);
    return text;
}

} // namespace

bool writeSpc(const std::string &file, const std::string &name, const std::vector<int32_t> &counts,
              double realTime, double liveTime, double startDateTime, double stopDateTime,
              std::string &why)
{
    std::string text;
    text += keyLine("SpectrumName", name);
    text += keyLine("XUnit", "Channels");
    text += keyLine("YUnit", "Counts");
    text += keyLine("Length", std::to_string(counts.size()));
    text += keyLine("SubSpcNum", "1");
    text += keyLine("StartSubSpc", "0");
    text += keyLine("StopSubSpc", "0");
    text += keyLine("Comment", "");
    text += keyLine("RealTime", seconds(realTime));
    text += keyLine("LiveTime", seconds(liveTime));
    text += keyLine("DeadTime", seconds(realTime - liveTime));
    text += keyLine("StartTime", base::formatDateTime("dd.mm.yyyy hh:nn:ss", startDateTime));
    text += keyLine("StopTime", base::formatDateTime("dd.mm.yyyy hh:nn:ss", stopDateTime));
    const std::string zeros = "a=" + base::formatExp(0, 10) + " b=" + base::formatExp(0, 10) +
                              " c=" + base::formatExp(0, 10) + " d=" + base::formatExp(0, 10);
    text += keyLine("CalibCoeff", zeros);
    text += keyLine("FWHMCCoeff", zeros);
    text += keyLine("SpectrumText", "0 ");
    for (size_t i = 0; i < counts.size(); ++i) {
        text += std::to_string(counts[i]);
        text += (i % 8 == 7) ? "\r\n" : ",";
    }
    const std::optional<base::SaveTarget> target = base::saveTarget(file, why);
    if (!target)
        return false;
    const std::string temporary = target->path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), target->path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace qumacli
