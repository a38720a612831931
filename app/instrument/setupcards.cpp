#include "app/instrument/setupcards.h"

#include "base/strings.h"
#include "include/cardtraits.h"

namespace instrument {

namespace {

using Pages = std::array<bool, kSetupPages>;

// Page visibility in the tab order: HV, ULD, COM, pole zero, shaping, gain,
// stabilisation, coincidence, monitor, battery, networked instrument.
constexpr Pages pages(const char (&flags)[kSetupPages + 1])
{
    Pages p{};
    for (int i = 0; i < kSetupPages; ++i)
        p[i] = flags[i] == '1';
    return p;
}

// The rows of the letters whose instruments have no settings of their own
// here (simple counters, unknown, networked instruments).
CardLayout passive(const Pages &p)
{
    CardLayout c;
    c.known = true;
    c.pages = p;
    c.hv = false;
    c.hvFixedMaximum = 0;
    c.shaping = Group::Keep;
    return c;
}

CardLayout active(const Pages &p)
{
    CardLayout c;
    c.known = true;
    c.pages = p;
    c.hv = true;
    return c;
}

CardLayout jostrel(int hvType, bool flavourP)
{
    CardLayout c = active(pages("11111111110"));
    c.discriminators = c.conversionGain = c.noise = c.preamp = c.polarity = c.coarseGain =
        Group::On;
    c.hv = flavourP;
    c.hvDefault = flavourP ? 5000 : 0;
    c.serialLink = true;
    c.poleZeroAuto = c.pzInternal = c.pzExternal = true;
    c.shaping = Group::On;
    c.coincidence = true;
    c.registerSets = true;
    c.hvShutdown = hvType == 1;
    c.spectrumTransfer = true;
    c.battery = Group::On;
    c.stabEditable = true;
    c.serialNumber = true;
    return c;
}

// The digital cards P and Z: the P row serves P, p and a Z card with the
// flavour P; a Z card of another flavour is the networked variant.
CardLayout zemx(char letter, int hvType, bool flavourP)
{
    const bool z = letter == 'Z';
    CardLayout c = z && !flavourP ? active(pages("11111111101"))
                   : flavourP     ? active(pages("11111111100"))
                                  : active(pages("11111111000"));
    c.networkPageNamedByModel = z && !flavourP;
    c.discriminators = c.conversionGain = c.noise = c.preamp = c.polarity = c.coarseGain =
        Group::On;
    c.hv = flavourP || z;
    c.hvDefault = c.hv ? 5000 : 0;
    c.poleZeroAuto = true;
    c.pzInternal = !z;
    c.pzExternal = true;
    c.shaping = Group::On;
    c.coincidence = true;
    c.registerSets = true;
    c.registerSetsReadOnly = z;
    c.hvShutdown = flavourP ? hvType == 1 : z;
    if (z && !flavourP) {
        c.powerDownTimeOnly = true;
        c.stabEditable = true;
    }
    c.serialNumber = true;
    return c;
}

// The row of a letter: its pages and setting groups.
CardLayout rowOf(char letter, bool flavourP, int hvType, int acquisitionMode)
{
    switch (letter) {
    case 'A':
    case 'a':
        return passive(pages("00000010000"));
    case 'U':
    case 'u': {
        CardLayout c = passive(pages("00000000000"));
        c.serialNumber = true;
        return c;
    }
    case 'V':
    case 'v':
        return passive(pages("00000000000"));
    case 'X':
    case 'x': {
        CardLayout c = passive(pages("00100000001"));
        c.networkPageNamedByModel = true;
        c.externalStartStop = true;
        return c;
    }
    case 'E':
        return jostrel(hvType, flavourP);
    case 'P':
    case 'p':
    case 'Z':
        return zemx(base::upper(letter), hvType,
                    flavourP);
    case 'F':
    case 'f': {
        CardLayout c = active(pages("11100000000"));
        c.noise = Group::On;
        c.hvDefault = 1200;
        c.serialLink = true;
        c.spectrumTransfer = true;
        c.serialNumber = true;
        return c;
    }
    case 'I':
    case 'i': {
        CardLayout c = active(pages("11000110000"));
        c.discriminators = c.conversionGain = c.noise = c.preamp = c.polarity = c.coarseGain =
            Group::On;
        c.hvDefault = 4500;
        c.serialLink = letter == 'i';
        c.comPageEnabled = letter == 'i';
        return c;
    }
    case 'L':
    case 'l': {
        CardLayout c = active(pages("11100111100"));
        c.discriminators = c.noise = Group::On;
        c.hvFixedMaximum = 1250;
        c.pzInternal = c.pzExternal = true;
        c.coincidence = true;
        c.serialNumber = true;
        c.fineGainDecimals = 3;
        return c;
    }
    case 'N':
    case 'n': {
        CardLayout c = active(pages("11100110100"));
        c.discriminators = c.conversionGain = c.noise = c.coarseGain = Group::On;
        c.hvDefault = 1200;
        c.serialLink = true;
        c.spectrumTransfer = true;
        c.stabEditable = acquisitionMode == 1;
        c.serialNumber = true;
        return c;
    }
    case 'R': {
        CardLayout c = active(pages("11101100000"));
        c.discriminators = c.noise = c.coarseGain = Group::On;
        c.shaping = Group::On;
        c.registerSets = true;
        c.spectrumTransfer = true;
        c.serialNumber = true;
        return c;
    }
    case 'T':
    case 't': {
        CardLayout c = active(pages("10000110000"));
        c.coarseGain = Group::On;
        c.hvDefault = 1200;
        return c;
    }
    case 'Y':
    case 'y': {
        CardLayout c = active(pages("10100110001"));
        c.networkPageNamedByModel = true;
        c.coarseGain = Group::On;
        c.hvFixedMaximum = 1200;
        c.shaping = Group::Keep;
        c.stabEditable = true;
        c.serialNumber = true;
        c.dwellExternal = true;
        c.dwellOffValue = 2;
        return c;
    }
    default:
        return CardLayout{};
    }
}

} // namespace

CardLayout cardLayout(char letter, char flavour, int hvType, int acquisitionMode)
{
    const char flavourUpper = base::upper(flavour);
    CardLayout c = rowOf(letter, flavourUpper == 'P', hvType, acquisitionMode);
    if (c.known) {
        const char *name = cards::name(letter, cards::Setup, flavourUpper);
        c.modelName = name ? name : "";
    }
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
