#include "cardsetup/paramfile.h"

#include "base/paths.h"
#include "base/readtarget.h"
#include "base/savetarget.h"
#include "cardsetup/table.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace cardsetup {

std::string fileExtension(char set, int port)
{
    std::string number = std::to_string(port);
    if (port >= 0 && port < 10)
        number = "0" + number;
    return std::string(1, set) + number;
}

std::string localPath(const std::string &path) { return base::resolvePath(base::toSlashes(path)); }

bool readParamFile(const std::string &path, int index, bool withNamesAndFlags, std::string *why)
{
    if (index < 0 || index >= kIndexCount)
        return false;
    // Only a regular file of a bounded size is read, never waiting: a FIFO
    // would hold the program.
    std::string text, refused;
    if (!base::readReadTarget(localPath(path), kMaxParamFileBytes, text, refused)) {
        if (why)
            *why = refused;
        return false;
    }
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < static_cast<size_t>(kParamCount) && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    const auto idx = static_cast<size_t>(index);
    for (size_t k = 0; k < static_cast<size_t>(kParamCount); ++k) {
        TParamRecType &p = state().ParamTable[k];
        if (k >= lines.size()) {
            p.Values[idx] = "0";
            p.Name.clear();
            continue;
        }
        const std::string &l = lines[k];
        const size_t colon = l.find(':');
        std::string value;
        if (colon != std::string::npos) {
            value = l.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
        } else {
            const size_t start = l.find_first_not_of(' ');
            value = start == std::string::npos ? "" : l.substr(start);
            value = value.substr(0, value.find(' '));
        }
        p.Values[idx] = value;
        if (withNamesAndFlags) {
            p.Name = colon == std::string::npos ? "" : l.substr(0, colon);
            p.Adj = l.find("adj") != std::string::npos;
            p.Fix = l.find("fix") != std::string::npos;
        }
    }
    return true;
}

bool writeParamFile(const std::string &path, int index, std::string *why)
{
    if (index < 0 || index >= kIndexCount)
        return false;
    std::string text;
    for (const TParamRecType &p : state().ParamTable)
        text += p.Name + ": " + p.Values[static_cast<size_t>(index)] + "\r\n";
    std::string refused;
    const bool written = base::replaceSaveTarget(localPath(path), text, refused);
    if (why)
        *why = refused;
    return written;
}

std::string loaderFileText(int port)
{
    std::string text = "_DATA P " + formatHex(3584 + 64 * (port - 1), 6) + "\r\n";
    const size_t idx = static_cast<size_t>(port);
    for (size_t row = 0; row < 8; ++row) {
        for (size_t col = 0; col < 8; ++col) {
            text += state().ParamTable[row * 8 + col].Values.at(idx);
            if (col < 7)
                text += ' ';
        }
        text += "\r\n";
    }
    return text + "_END\r\n";
}

bool writeLoaderFile(const std::string &folder, int port, std::string *why)
{
    if (port < 1 || port >= kIndexCount)
        return false;
    std::string refused;
    const bool written = base::replaceSaveTarget(
        base::joinPath(folder, "port" + std::to_string(port) + ".lod"), loaderFileText(port),
        refused);
    if (why)
        *why = refused;
    return written;
}

bool loadDefaultFile()
{
    State &s = state();
    s.ParamFileName = s.LibraryFolder + setInfo(s.ParameterSet).defaultFile;
    s.SelectedPort = 0;
    if (!readParamFile(s.ParamFileName, 0, true))
        return false;
    s.FileLoaded = true;
    return true;
}

} // namespace cardsetup
