// One block of the ".spc" spectrum text file, for runs without the core's
// own writer: key lines in a 22-character column, then the counts eight to
// a line, CR LF line ends.
#include <cstdio>
#include <fstream>

#include "backend.h"
#include "base/datetime.h"
#include "base/numtext.h"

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
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

} // namespace

bool writeSpc(const std::string &file, const std::string &name, const std::vector<int32_t> &counts,
              double realTime, double liveTime, double startDateTime, double stopDateTime)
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
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace qumacli
