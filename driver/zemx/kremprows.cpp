// Command rows of the batch services of the Zemx standard cards. The Zemx
// family registers them as rows taken whatever port is selected, before the
// selected port's family and the general rows, because most of them act on
// every Zemx standard port, not on the selected one.
#include <cstring>

#include "driver/driver.h"
#include "driver/family.h"
#include "driver/zemx/kremp.h"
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

// 9.2: start (BX = 1) or stop every standard port.
bool rowStartStopAll(Call &c)
{
    if (c.sub != 2)
        return false;
    *c.r.CX = startStopAll(c.drv, c.bx() == 1);
    return true;
}

// 15.12: automatic fine gain of the selected port.
bool rowFineGain(Call &c)
{
    if (c.sub != 12)
        return false;
    int64_t code = 0;
    const int result = autoAdjustFineGain(c.drv, *c.port, c.bx64(), c.cx64(), code);
    if (result != 1)
        *c.r.DX = code;
    *c.r.Data = result;
    return true;
}

// 25.25: integration file of the selected port's sub-spectra.
bool rowIntegrate(Call &c)
{
    if (c.sub != 25)
        return false;
    integrateAndWriteAllSubSpectra(c.drv, *c.port);
    *c.r.CX = 0;
    if (zemx::zemxPort(*c.port))
        zemx::UpdateZemxTimes(c.drv, *c.port);
    return true;
}

// 47.2: least sub-spectrum cursor.
bool rowLeastSubSpectrum(Call &c)
{
    if (c.sub != 2)
        return false;
    *c.r.CX = minSubSpectrumNumber(c.drv);
    return true;
}

// 94.10 / 94.11: detailed / short self-test; 94.12: the result table.
bool rowSelfTest(Call &c)
{
    Driver &d = c.drv;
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
}

// 95.3: initialisation of every standard port from the parameter file.
bool rowInitialise(Call &c)
{
    if (c.sub != 3)
        return false;
    const std::string file = fileArgument(c, "config\\hwpara.xml");
    *c.r.Data = initialize(c.drv, file, static_cast<int32_t>(c.cx()), static_cast<int32_t>(c.dx()));
    return true;
}

// 201.1: baseline length of the selected Zemx port.
bool rowBaselineLength(Call &c)
{
    if (c.sub != 1 || !zemx::zemxPort(*c.port))
        return false;
    *c.r.CX = autoBaselineLength(c.drv, *c.port);
    return true;
}

constexpr FamilyRow kRows[] = {
    {9, rowStartStopAll}, {15, rowFineGain},   {25, rowIntegrate},       {47, rowLeastSubSpectrum},
    {94, rowSelfTest},    {95, rowInitialise}, {201, rowBaselineLength},
};

} // namespace

std::span<const FamilyRow> rows() { return kRows; }

} // namespace drv::kremp
