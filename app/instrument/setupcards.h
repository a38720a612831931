#pragma once
// What the hardware setup shows for a port: the pages in their tab order,
// and the layout of its card type (the setup column of the published card
// table, include/cardtraits.h) resolved for the port's HV type and
// acquisition mode. The setup tests these fields, never a letter.
#include <array>
#include <cstdint>

#include "include/cardtraits.h"

namespace instrument {

// The pages in the order of the dialog's tab control.
enum SetupPage {
    PageHV,
    PageULD,
    PageCOM,
    PagePoleZero,
    PageShaping,
    PageGain,
    PageStabilisation,
    PageCoincidence,
    PageMonitor,
    PageBattery,
    PageNetwork,
    kSetupPages
};

// A page of the tab control: its flag in the card table's setup column and
// its object name.
struct PageRow {
    SetupPage page;
    uint16_t flag;
    const char *name;
};
inline constexpr PageRow kPageRows[] = {
    {PageHV, cards::HvPage, "HVTabSheet"},
    {PageULD, cards::DiscriminatorPage, "ULDTabSheet"},
    {PageCOM, cards::SerialPage, "COMTabSheet"},
    {PagePoleZero, cards::PoleZeroPage, "ZEMX1TabSheet"},
    {PageShaping, cards::ShapingPage, "ZEMX2TabSheet"},
    {PageGain, cards::GainPage, "GainTabSheet"},
    {PageStabilisation, cards::StabiliserPage, "StabilisationTabSheet"},
    {PageCoincidence, cards::CoincidencePage, "CoincTabSheet"},
    {PageMonitor, cards::MonitorPage, "ZEMXPlusTabSheet"},
    {PageBattery, cards::BatteryPage, "BatteryTabSheet"},
    {PageNetwork, cards::NetworkPage, "PantrixTabSheet"},
};

// Every page once, in tab order, each with a flag of its own.
constexpr bool pageRowsSound()
{
    if (std::size(kPageRows) != kSetupPages)
        return false;
    uint16_t seen = 0;
    for (size_t i = 0; i < std::size(kPageRows); ++i) {
        const PageRow &r = kPageRows[i];
        if (r.page != static_cast<int>(i) || (seen & r.flag) || (r.flag & (r.flag - 1)))
            return false;
        seen |= r.flag;
    }
    return seen == cards::kAllSetupPages;
}
static_assert(pageRowsSound(), "the setup's page rows must name each page once, in tab order");

// A setting group is switched on (enabled, read from the device), off
// (disabled and grey) or left as it was.
using Group = cards::SetupGroup;

// The layout of a card type's row resolved for one port: the pages as the
// tab control's, the settings that are live in some states of the port
// decided, and the model name the setup shows. These members hide the row's
// own page flags and conditions.
struct CardLayout : cards::SetupLayout {
    std::array<bool, kSetupPages> pages{};
    bool hvShutdown = false;
    bool stabEditable = false; // left, right and gros may be edited
    const char *modelName = "";
};

// The layout of a card letter with its flavour, the HV type (current shown
// for 1) and the acquisition mode read at initialisation.
CardLayout cardLayout(char letter, char flavour, int hvType, int acquisitionMode);

// Which export serves a discriminator value box of a letter.
enum class ValueBox { ULD, LLD, ConversionGain, Noise };
struct ValueBoxAccess {
    bool digitalRead;   // the digital-card getter, else the generic one
    bool digitalWrite;  // the digital-card setter, else the generic one
    bool lengthMaximum; // the edit's maximum is the spectrum length, else 255
};
ValueBoxAccess valueBoxAccess(ValueBox box, char letter);

} // namespace instrument
