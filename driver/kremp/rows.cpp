// Command rows of the batch services. They are taken before the family and
// general rows because most of them act on every Zemx standard port, not on
// the selected one.
#include <cstring>

#include "driver/driver.h"
#include "driver/kremp/kremp.h"
#include "driver/zemx/zemx.h"

namespace drv::kremp {

namespace {

// Longest file or folder name taken from caller memory.
constexpr size_t kMaxNameBytes = 4096;

std::string boundedText(const char *text)
{
    return text ? std::string(text, strnlen(text, kMaxNameBytes)) : std::string();
}

// File name argument in BX: 0 the default; with Data != 0 BX holds the
// address of the text, with Data = 0 the BX argument addresses it.
std::string fileArgument(Call &c, const char *fallback)
{
    if (*c.r.BX == 0)
        return fallback;
    std::string name =
        c.data64() != 0
            ? boundedText(reinterpret_cast<const char *>(static_cast<intptr_t>(*c.r.BX)))
            : boundedText(reinterpret_cast<const char *>(c.r.BX));
    return name.empty() ? std::string(fallback) : name;
}

// Report folder in Buffer, the same way; none when not given.
std::optional<std::string> folderArgument(Call &c)
{
    if (!c.r.Buffer)
        return std::nullopt;
    std::string name;
    if (c.data64() != 0) {
        if (*c.r.Buffer == 0)
            return std::nullopt;
        name = boundedText(reinterpret_cast<const char *>(static_cast<intptr_t>(*c.r.Buffer)));
    } else {
        name = boundedText(reinterpret_cast<const char *>(c.r.Buffer));
    }
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace

bool runRow(Call &c)
{
    Driver &d = c.drv;
    switch (c.fn) {
    case 9:
        if (c.sub != 2)
            return false;
        *c.r.CX = startStopAll(d, c.bx() == 1);
        return true;
    case 15: {
        if (c.sub != 12)
            return false;
        int64_t code = 0;
        const int result = autoAdjustFineGain(d, *c.port, c.bx64(), c.cx64(), code);
        if (result != 1)
            *c.r.DX = code;
        *c.r.Data = result;
        return true;
    }
    case 25:
        if (c.sub != 25)
            return false;
        integrateAndWriteAllSubSpectra(d, *c.port);
        *c.r.CX = 0;
        if (zemx::zemxPort(*c.port))
            zemx::UpdateZemxTimes(d, *c.port);
        return true;
    case 47:
        if (c.sub != 2)
            return false;
        *c.r.CX = minSubSpectrumNumber(d);
        return true;
    case 94:
        if (c.sub == 10 || c.sub == 11) {
            const std::string file = fileArgument(c, "hwpara.xml");
            const std::optional<std::string> folder = folderArgument(c);
            const int64_t flag = c.dx();
            *c.r.CX = c.sub == 10 ? detailTestAll(d, file, flag, folder)
                                  : shortTestAll(d, file, flag, folder);
            return true;
        }
        if (c.sub == 12) {
            // The caller's buffer is the CX argument; its room in 32-bit words is in Data.
            copyResultTable(reinterpret_cast<uint32_t *>(c.r.CX), c.data64());
            return true;
        }
        return false;
    case 95: {
        if (c.sub != 3)
            return false;
        const std::string file = fileArgument(c, "config\\hwpara.xml");
        *c.r.Data = initialize(d, file, static_cast<int32_t>(c.cx()), static_cast<int32_t>(c.dx()));
        return true;
    }
    case 201:
        if (c.sub != 1 || !zemx::zemxPort(*c.port))
            return false;
        *c.r.CX = autoBaselineLength(d, *c.port);
        return true;
    default:
        return false;
    }
}

} // namespace drv::kremp
