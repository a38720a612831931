#include "driver/cardtypes.h"

namespace drv {

namespace {

const cards::DriverDefaults kNone{};

const cards::DriverDefaults &defaults(char letter)
{
    const cards::CardType *c = cards::find(letter);
    return c ? c->driver : kNone;
}

} // namespace

bool hasQuirk(char cardType, CardQuirk quirk) { return (defaults(cardType).quirks & quirk) != 0; }

bool hasQuirk(const DrvPortRecord &p, CardQuirk quirk)
{
    if (hasQuirk(p.CardType, quirk))
        return true;
    for (const cards::ModelQuirks &m : cards::kModelQuirks)
        if (m.letter == p.CardType && m.model == p.CardModel)
            return (m.quirks & quirk) != 0;
    return false;
}

std::string modelText(const DrvPortRecord &p) { return defaults(p.CardType).model; }

HvScale hvScale(char cardType) { return defaults(cardType).hv; }

int32_t defaultChannels(char cardType) { return defaults(cardType).channels; }

int32_t defaultHvModuleLimit(char cardType) { return defaults(cardType).hvModuleLimit; }

} // namespace drv
