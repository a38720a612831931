// Small per-process values the programs share: the sample weight (set by
// the serial library from the balance), the name of the nuclide database
// and of the bound driver, and the exchange of blanks and "_" in short
// strings.
#include "base/shortstring.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/services/args.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace {

struct Values {
    // Set by the serial library's reading thread while windows and
    // procedures read it.
    std::atomic<double> weight = 0;
    std::string nuclideDatabase;
};

Values &values()
{
    static Values state;
    return state;
}

} // namespace

QUMA_EXPORT void SetWeight(double weight)
{
    values().weight.store(weight, std::memory_order_relaxed);
}
QUMA_EXPORT double GetWeight() { return values().weight.load(std::memory_order_relaxed); }

QUMA_EXPORT void SetNuclideDatabaseName(const char *fileName)
{
    core::guarded([&] {
        const std::string_view name = core::args::text(fileName);
        const auto slash = name.find_last_of("\\/");
        std::string &kept = values().nuclideDatabase;
        kept = std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
        kept.resize(std::min<size_t>(kept.size(), 255));
    });
}

QUMA_EXPORT void GetNuclideDatabaseName(char *dest)
{
    core::guarded([&] { core::args::copyOut(dest, values().nuclideDatabase); });
}

QUMA_EXPORT void GetDRVDLLName(unsigned char *name)
{
    core::guarded([&] {
        if (name)
            base::putShortString(name, core::driverFileName());
    });
}

QUMA_EXPORT void InsertSpaces(unsigned char *text)
{
    if (text)
        for (int i = 1; i <= text[0]; ++i)
            if (text[i] == '_')
                text[i] = ' ';
}

QUMA_EXPORT void DeleteSpaces(unsigned char *text)
{
    if (text)
        for (int i = 1; i <= text[0]; ++i)
            if (text[i] == ' ')
                text[i] = '_';
}
