#include "app/instrument/setupcards.h"

#include "base/strings.h"

namespace instrument {

namespace {

// A setting live in some states of the port: is it live in this one?
bool liveIn(cards::SetupWhen when, int hvType, int acquisitionMode)
{
    switch (when) {
    case cards::SetupWhen::Never:
        return false;
    case cards::SetupWhen::Always:
        return true;
    case cards::SetupWhen::HvCurrentInMicroamps:
        return hvType == 1;
    case cards::SetupWhen::PulseHeightMode:
        return acquisitionMode == 1;
    }
    return false;
}

} // namespace

CardLayout cardLayout(char letter, char flavour, int hvType, int acquisitionMode)
{
    const char flavourUpper = base::upper(flavour);
    const cards::SetupLayout &row = cards::setupLayout(letter, flavourUpper);
    CardLayout c;
    if (!row.known)
        return c;
    static_cast<cards::SetupLayout &>(c) = row;
    for (const PageRow &p : kPageRows)
        c.pages[p.page] = (row.pages & p.flag) != 0;
    c.hvShutdown = liveIn(row.hvShutdown, hvType, acquisitionMode);
    c.stabEditable = liveIn(row.stabEditable, hvType, acquisitionMode);
    const char *name = cards::name(letter, cards::Setup, flavourUpper);
    c.modelName = name ? name : "";
    return c;
}

ValueBoxAccess valueBoxAccess(ValueBox box, char letter)
{
    if (box == ValueBox::ConversionGain) {
        const bool digital = cards::has(letter, cards::ZemxConversionGain);
        return {digital, digital, digital};
    }
    const bool writes = cards::has(letter, cards::ZemxDiscriminatorWrites);
    return {cards::has(letter, cards::ZemxDiscriminators), writes, writes};
}

} // namespace instrument
