#include "driver/cardtypes.h"

namespace drv {

namespace {

struct CardTypeInfo {
    char letter;
    const char *model;
    int32_t channels;
    int32_t hvModuleLimit;
    uint32_t quirks;
    HvScale hv = {0, 1};
};

// One row per card type letter.
constexpr CardTypeInfo kCardTypes[] = {
    {.letter = 'A',
     .model = " Q U M A",
     .channels = 8192,
     .hvModuleLimit = 0,
     .quirks = PortIoCard | StartsByControlCodes},
    {.letter = 'T',
     .model = " V O S P A",
     .channels = 2048,
     .hvModuleLimit = 1275,
     .quirks = PortIoCard | VospaGain | HvCurrentReadback,
     .hv = {5, 1}},
    {.letter = 'I',
     .model = " I S A",
     .channels = 8192,
     .hvModuleLimit = 4500,
     .quirks = PortIoCard | IsaCard | IsaAnalogue,
     .hv = {35, 2}},
    {.letter = 'E',
     .model = " J o s t r e l",
     .channels = 64000,
     .hvModuleLimit = 0,
     .quirks = ReportsSerialErrors | EventStream | SerialEvents | Refreshed |
               InstrumentHistogramMode | TextSettings | HvCurrentReadback | NotProbed},
    {.letter = 'F',
     .model = " T r o v e n i k",
     .channels = 2048,
     .hvModuleLimit = 1275,
     .quirks = ReportsSerialErrors | OwnPortCommands | SerialEvents | Refreshed | DacSettings |
               FourGains | HvCurrentReadback | NotProbed,
     .hv = {5, 1}},
    {.letter = 'N',
     .model = " V e l k r i n",
     .channels = 2048,
     .hvModuleLimit = 1275,
     .quirks = ReportsSerialErrors | EventStream | WeightedEvents | SerialEvents | Refreshed |
               InstrumentHistogramMode | DacSettings | FourGains | HvCurrentReadback | NotProbed,
     .hv = {5, 1}},
    {.letter = 'i',
     .model = " Q u e l t a",
     .channels = 8192,
     .hvModuleLimit = 4500,
     .quirks = SerialEvents | DacSettings | IsaAnalogue | NotProbed,
     .hv = {35, 2}},
    {.letter = 'R',
     .model = " P e l k a r o",
     .channels = 0,
     .hvModuleLimit = 0,
     .quirks = Refreshed},
    {.letter = 'S',
     .model = " H a l v e x o r",
     .channels = 1024,
     .hvModuleLimit = 0,
     .quirks = Refreshed},
    {.letter = 'P',
     .model = " Z e m x ",
     .channels = 0,
     .hvModuleLimit = 0,
     .quirks = SpectraOnCard | OwnPortCommands | OwnAnalogue | NotProbed},
    {.letter = 'l',
     .model = " M a r n o q ",
     .channels = 1024,
     .hvModuleLimit = 1500,
     .quirks = UsbInstrument},
    {.letter = 'M',
     .model = " undefined ",
     .channels = 8192,
     .hvModuleLimit = 0,
     .quirks = StopLeavesCard},
    {.letter = 'U',
     .model = " undefined ",
     .channels = 8192,
     .hvModuleLimit = 0,
     .quirks = NotProbed},
};

// Quirks of single models of a card type.
struct ModelInfo {
    char letter;
    int32_t model;
    uint32_t quirks;
};

constexpr ModelInfo kModels[] = {
    {.letter = 'P', .model = 'S', .quirks = StandardBoard},
    {.letter = 'P', .model = 'P', .quirks = ProBoard},
};

const CardTypeInfo *find(char letter)
{
    for (const CardTypeInfo &c : kCardTypes)
        if (c.letter == letter)
            return &c;
    return nullptr;
}

} // namespace

bool hasQuirk(char cardType, CardQuirk quirk)
{
    const CardTypeInfo *c = find(cardType);
    return c && (c->quirks & quirk) != 0;
}

bool hasQuirk(const DrvPortRecord &p, CardQuirk quirk)
{
    if (hasQuirk(p.CardType, quirk))
        return true;
    for (const ModelInfo &m : kModels)
        if (m.letter == p.CardType && m.model == p.CardModel)
            return (m.quirks & quirk) != 0;
    return false;
}

std::string modelText(const DrvPortRecord &p)
{
    const CardTypeInfo *c = find(p.CardType);
    return c ? c->model : " undefined ";
}

HvScale hvScale(char cardType)
{
    const CardTypeInfo *c = find(cardType);
    return c ? c->hv : HvScale{0, 1};
}

int32_t defaultChannels(char cardType)
{
    const CardTypeInfo *c = find(cardType);
    return c ? c->channels : 0;
}

int32_t defaultHvModuleLimit(char cardType)
{
    const CardTypeInfo *c = find(cardType);
    return c ? c->hvModuleLimit : 0;
}

} // namespace drv
