// The serial family's card types and how they differ.
#include "driver/serial/serial.h"

namespace drv::serial {

namespace {

struct TypeRow {
    char letter;
    const char *name;
    Protocol protocol;
    uint32_t traits;
};

constexpr TypeRow kTypes[] = {
    {.letter = 'E',
     .name = " J o s t r e l",
     .protocol = Protocol::Jostrel,
     .traits = RtsOn | BytesOnly | SwitchesConverter | ClearedOnInstrument | ToldTimePresets |
               RefreshedWhileHistogramming | HistogramSwitch | TimesInTenths | WideLengthField},
    {.letter = 'F',
     .name = " T r o v e n i k",
     .protocol = Protocol::Text,
     .traits = SharesLink | IrLink | ProbesSpeed | OneSpeed | SwitchesConverter |
               ClearedOnInstrument | ToldTimePresets | RefreshedWhileHistogramming |
               PresetsOnInstrument | HistogramSwitch | NoTopSpectrumDelete | SerialNumbered |
               SelectorInLength | HeaderSpectrumKind | LogsHandshake},
    {.letter = 'N',
     .name = " V e l k r i n",
     .protocol = Protocol::Text,
     .traits = SharesLink | ProbesSpeed | StreamsEvents | SwitchesConverter | SlowConverter |
               HistogramModes | ToldLength | ResumesEvents | RefreshedWhileHistogramming |
               PresetsOnInstrument | HistogramSwitch},
    {.letter = 'i',
     .name = " undefined ",
     .protocol = Protocol::Text,
     .traits = SharesLink | TickedEvents | StreamsEvents | SwitchesConverter | SlowConverter},
    {.letter = 'R',
     .name = " P e l k a r o",
     .protocol = Protocol::Text,
     .traits = ClearedOnInstrument | HistogramSwitch | TimesInTenths | HeaderExtraValue},
    {.letter = 'S',
     .name = " H a l v e x o r",
     .protocol = Protocol::Halvexor,
     .traits = ClearedOnInstrument | ToldTimePresets | RefreshedWhileHistogramming | TimesInTenths |
               HeaderExtraValue},
};

const TypeRow *find(char letter)
{
    for (const TypeRow &t : kTypes)
        if (t.letter == letter)
            return &t;
    return nullptr;
}

} // namespace

bool hasTrait(char cardType, Trait trait)
{
    const TypeRow *t = find(cardType);
    return t && (t->traits & trait) != 0;
}

Protocol protocol(const DrvPortRecord &p)
{
    const TypeRow *t = find(p.CardType);
    return t ? t->protocol : Protocol::Text;
}

const char *instrumentName(char cardType)
{
    const TypeRow *t = find(cardType);
    return t ? t->name : " undefined ";
}

} // namespace drv::serial
