#pragma once
// The card-type letters and what each stands for, in one table that the
// driver, the core, the interpreter and the programs share: the instrument
// family of the driver that serves the letter, the driver's defaults and
// quirks, the names each part of the system shows for it, and what the
// programs may do with a card of that type. Code asks this table for a name
// or a trait and never compares a letter itself; adding an instrument family
// takes its folder in driver/ and one row here.
//
// Letters are looked up exactly as a port reports them: the lower-case rows
// hold what the programs do with those letters, and a zero byte is looked up
// as the blank letter (a type not yet asked from the device). A letter without
// a row has no family (the driver's general family serves it), no names and
// no traits.
#include <stdint.h>

#ifdef __cplusplus

#include <array>
#include <string_view>

namespace cards {

// How the driver core tells card types apart (its families have further
// tables of their own).
enum Quirk : uint32_t {
    // A serial instrument whose failures answer AX = -1.
    ReportsSerialErrors = 1u << 0,
    // The card keeps its spectra and times in its own memory: the host
    // buffer holds only the main spectrum, its length is the card's, and
    // the port poll (presets, service routine) does not run for it.
    SpectraOnCard = 1u << 1,
    // The instrument sends its events as a stream; the time update counts
    // them instead of reading the card's timer.
    EventStream = 1u << 2,
    // Every streamed event stands for the port's event weight.
    WeightedEvents = 1u << 3,
    // A port-I/O card: a port without a card drops its events while stopped.
    PortIoCard = 1u << 4,
    // Port commands (start, stop, clear of the command word) are the
    // family's: the general command handler leaves them alone.
    OwnPortCommands = 1u << 6,
    // A USB instrument (re-plugged, numbered by the scan).
    UsbInstrument = 1u << 7,
    // The ISA card with analogue registers.
    IsaCard = 1u << 8,
    // Events arrive over the instrument's serial link: a start resets the
    // dead-time weighting, a stop tells the instrument.
    SerialEvents = 1u << 9,
    // The serial refresh reads the instrument's state and spectrum in turn.
    Refreshed = 1u << 10,
    // Acquisition mode 18 (the instrument histograms) reports the mode it
    // replaced.
    InstrumentHistogramMode = 1u << 11,
    // Analogue settings: DAC words of the instrument,
    DacSettings = 1u << 12,
    // text parameters of the instrument ("!hv", "?ga"),
    TextSettings = 1u << 13,
    // the ISA analogue stage (32 gains, high voltage kept to the volt),
    IsaAnalogue = 1u << 14,
    // the VOSPA gain register,
    VospaGain = 1u << 15,
    // four coarse gains (10, 15, 20, 25),
    FourGains = 1u << 16,
    // a high-voltage current read-back ("?icm"),
    HvCurrentReadback = 1u << 17,
    // or an analogue stage of the family's own (the general rows do not
    // touch it).
    OwnAnalogue = 1u << 18,
    // A position of this letter is never probed on the port-I/O bus.
    NotProbed = 1u << 19,
    // A start and the sweep set-up switch the port-I/O card's converter
    // through its control codes.
    StartsByControlCodes = 1u << 20,
    // A stop leaves the card's registers alone (no card of a known type).
    StopLeavesCard = 1u << 21,
    // Models (the port's card model) of the card type counted apart by the
    // driver: the standard board (function 2.1) and the pro board (2.2; 2.3
    // names the first one).
    StandardBoard = 1u << 22,
    ProBoard = 1u << 23,
};

// What the core and the programs do differently for a card type.
enum Trait : uint64_t {
    // The core.
    // A port without an instrument of its own: the core keeps its times,
    // presets and state in the shared records (a simulated port), shows no
    // serial number for it, and it may take a networked instrument.
    NoInstrument = 1ull << 0,
    // The core's spectrum simulation may run its template on the port.
    SimulationTemplate = 1ull << 1,
    // The blank letter: the port's type has not been asked yet.
    Unasked = 1ull << 2,
    // The serial number is the instrument's coded decimal text (digits with
    // a letter in the middle).
    CodedSerial = 1ull << 3,
    // The instrument may report a second serial word: its serial number then
    // has two parts, and the day and year of its clock items come swapped.
    SecondSerial = 1ull << 4,
    // A handheld whose loaded spectra take their energy slope from the
    // instrument's energy range.
    HandheldEnergyRange = 1ull << 5,
    // The stabiliser's peak check works on the card in any acquisition mode.
    PeakCheck = 1ull << 6,

    // Device settings.
    // ULD, LLD and noise level are set and read through the core's Zemx
    // exports (the digital cards), conversion gain too with the next trait.
    ZemxDiscriminators = 1ull << 7,
    ZemxConversionGain = 1ull << 8,
    // The hardware setup writes ULD, LLD and noise level through the Zemx
    // exports and lets them reach the spectrum length.
    ZemxDiscriminatorWrites = 1ull << 9,
    // The instrument hands its spectrum over by itself when asked (the value
    // dialog shows the automatic-transfer switch).
    SpectrumAutoTransfer = 1ull << 10,

    // Presets.
    // Only the real-time and live-time presets.
    PresetsUpToLiveTime = 1ull << 11,
    // No preset on the maximum channel.
    NoMaxChannelPreset = 1ull << 12,
    // A dwell time set on the instrument makes its acquisition a sweep (the
    // preset dialog shows the MCS values).
    DwellSweeps = 1ull << 13,
    // The instrument keeps presets of its own: the preset kind is not chosen.
    FixedPresets = 1ull << 14,

    // Hardware setup.
    // A peak stabiliser: fine gain, offset and stabiliser are live in every
    // acquisition mode.
    Stabiliser = 1ull << 15,
    // The fine gain moves in steps of 0.001 (else 0.0001).
    CoarseFineGainStep = 1ull << 16,
    // No latent stabilisation.
    NoLatentStabilisation = 1ull << 17,
    // A minimum time between stabilisations.
    StabilisationMinimumTime = 1ull << 18,
    // The stabiliser's window around a picked peak is 17 % wide (else 3.5 %),
    WidePeakWindow = 1ull << 19,
    // and so for spectra of at most 2,048 channels.
    WidePeakWindowShortSpectra = 1ull << 20,
    // The pole-zero switches follow the instrument's status command.
    PoleZeroStatus = 1ull << 21,
    // All four levels at 0 mean an uninitialised instrument: it gets the
    // default levels.
    DefaultLevels = 1ull << 22,
    // The high voltage is set at once (no ramp).
    HvSetDirectly = 1ull << 23,
    // A ramp locks the HV shutdown, polarity and preamplifier switches.
    RampLocksHvSwitches = 1ull << 24,
    // The ULD is written again after a ramp.
    UldAfterRamp = 1ull << 25,
    // Register-set files go through the Pelkaro library.
    PelkaroRegisterFiles = 1ull << 26,
    // The gain page reads fine gain and stabiliser whenever it is shown.
    GainPagePollsFineGain = 1ull << 27,
    // The setup gives the instrument time after a change.
    SetupWaits = 1ull << 28,

    // Card-setup library.
    // The card has parameter sets the card-setup library edits,
    CardSetupParameters = 1ull << 29,
    // in the layout of the E cards.
    CardSetupE = 1ull << 30,

    // Handheld transfer program.
    // The handheld whose spectra and logs the transfer program reads.
    TransferredHandheld = 1ull << 31,

    // Script host.
    // The device object's LLD property reads and writes through the Zemx
    // exports.
    ScriptZemxLld = 1ull << 32,

    // Command-line tools.
    // No card at the port: an acquisition has nothing to count.
    NothingToAcquire = 1ull << 33,

    // Outside libraries.
    // The instrument answers the Pelkaro parameter requests (the Pelkaro
    // parameter and setup dialogs send them to no other).
    PelkaroParameters = 1ull << 34,
};

// Volts per high-voltage DAC code as num / den; 0 / 1 without such a DAC.
struct HvScale {
    int num = 0, den = 1;
};

// What the driver core takes from the letter: the model text of its
// configuration message, the default channel count (0: none of its own), the
// default limit of the high-voltage module, its quirks and HV scale.
struct DriverDefaults {
    const char *model = " undefined ";
    int32_t channels = 0;
    int32_t hvModuleLimit = 0;
    uint32_t quirks = 0;
    HvScale hv{};
};

// A name, and the name a card of flavour 'P' takes instead where it has one.
struct Name {
    const char *plain = nullptr;
    const char *pro = nullptr;
};

// The places that show a name for a letter, each with its own list.
enum Context {
    ParameterFile,  // the type of a port in the driver's parameter file
    Hint,           // the spectrum window's device hint (the device-model table)
    XmlModel,       // the instrument model of an XML spectrum file
    ChnDetector,    // the detector description of a channel file
    ConfigMap,      // the family name of a port in the configuration map
    NetworkRefusal, // the device a network dialog names when it refuses a port
    Preset,         // the preset dialog's caption
    Setup,          // the hardware setup's caption and gain-table files
    Terminal,       // the terminal's frame
    Transfer,       // the handheld spectrum transfer
};

struct Names {
    Name parameterFile{}, hint{}, xml{}, chn{}, configMap{}, networkRefusal{}, preset{}, setup{},
        terminal{}, transfer{};
};

// The hardware setup of a card type: the pages it shows (in the setup's tab
// order) and which of its setting groups are live.
enum SetupPage : uint16_t {
    HvPage = 1u << 0,
    DiscriminatorPage = 1u << 1, // ULD and LLD
    SerialPage = 1u << 2,        // serial link and register sets
    PoleZeroPage = 1u << 3,
    ShapingPage = 1u << 4,
    GainPage = 1u << 5,
    StabiliserPage = 1u << 6,
    CoincidencePage = 1u << 7,
    MonitorPage = 1u << 8,
    BatteryPage = 1u << 9,
    NetworkPage = 1u << 10,
};
inline constexpr uint16_t kAllSetupPages = (1u << 11) - 1;

// A setting group is switched on (enabled and read from the device), off
// (disabled and grey) or left as it was.
enum class SetupGroup : uint8_t { Keep, Off, On };

// A setting that is live for some states of the port only.
enum class SetupWhen : uint8_t {
    Never,
    Always,
    HvCurrentInMicroamps, // the HV module reads its current in microamperes
    PulseHeightMode,      // the port is in acquisition mode 1 (pulse-height analysis)
};

struct SetupLayout {
    bool known = false; // false: the setup leaves its pages and groups as they are
    uint16_t pages = 0; // SetupPage flags
    bool networkPageNamedByModel = false; // the networked-instrument page takes the model name

    SetupGroup discriminators = SetupGroup::Off; // ULD and LLD
    SetupGroup conversionGain = SetupGroup::Off;
    SetupGroup noise = SetupGroup::Off;
    // The card has no discriminators of its own: the driver keeps ULD, LLD,
    // conversion gain and noise level in its table, but none reaches the
    // card, so the setup shows them disabled and says why.
    bool levelsWithoutEffect = false;
    SetupGroup preamp = SetupGroup::Off;
    SetupGroup polarity = SetupGroup::Off;
    SetupGroup coarseGain = SetupGroup::Off;
    bool hv = false;
    int32_t hvDefault = 0;       // HV limit used when the module reports none (0: none)
    int32_t hvFixedMaximum = -1; // HV limit whatever the module reports (-1: the module's)
    bool serialLink = false;
    bool comPageEnabled = true; // the serial page may be chosen (when shown)
    bool poleZeroAuto = false;  // automatic estimation and compensation
    bool pzInternal = false;
    bool pzExternal = false;
    SetupGroup shaping = SetupGroup::Off; // shaping sliders and pulser
    bool coincidence = false;
    bool registerSets = false;
    bool registerSetsReadOnly = false; // only read, save and reset
    SetupWhen hvShutdown = SetupWhen::Never;
    bool spectrumTransfer = false;
    SetupGroup battery = SetupGroup::Keep; // battery meters and power-down time
    bool powerDownTimeOnly = false;        // with battery Keep: the power-down time is read
    SetupWhen stabEditable = SetupWhen::Never; // left, right and gros may be edited
    bool serialNumber = false;
    bool externalStartStop = false;
    bool dwellExternal = false;
    int32_t dwellOffValue = 0; // what the dwell switch writes when it goes out
    int32_t fineGainDecimals = 4;
};

// The setup layouts of the rows below.
namespace setup {

// Instruments without settings of their own here (simple counters, no
// instrument, networked instruments).
constexpr SetupLayout passive(uint16_t pages)
{
    SetupLayout c;
    c.known = true;
    c.pages = pages;
    c.hvFixedMaximum = 0;
    c.shaping = SetupGroup::Keep;
    return c;
}

constexpr SetupLayout active(uint16_t pages)
{
    SetupLayout c;
    c.known = true;
    c.pages = pages;
    c.hv = true;
    return c;
}

// Every discriminator and amplifier group on.
constexpr SetupLayout amplified(SetupLayout c)
{
    c.discriminators = c.conversionGain = c.noise = c.preamp = c.polarity = c.coarseGain =
        SetupGroup::On;
    return c;
}

constexpr uint16_t kDigitalPages = HvPage | DiscriminatorPage | SerialPage | PoleZeroPage |
                                   ShapingPage | GainPage | StabiliserPage | CoincidencePage;

constexpr SetupLayout jostrel(bool pro)
{
    SetupLayout c = amplified(active(kDigitalPages | MonitorPage | BatteryPage));
    c.hv = pro;
    c.hvDefault = pro ? 5000 : 0;
    c.serialLink = true;
    c.poleZeroAuto = c.pzInternal = c.pzExternal = true;
    c.shaping = SetupGroup::On;
    c.coincidence = true;
    c.registerSets = true;
    c.hvShutdown = SetupWhen::HvCurrentInMicroamps;
    c.spectrumTransfer = true;
    c.battery = SetupGroup::On;
    c.stabEditable = SetupWhen::Always;
    c.serialNumber = true;
    return c;
}

// The digital cards: the Zemx card and its pro board with the HV module.
constexpr SetupLayout zemx(bool pro)
{
    SetupLayout c = amplified(active(kDigitalPages | (pro ? MonitorPage : 0)));
    c.hv = pro;
    c.hvDefault = pro ? 5000 : 0;
    c.poleZeroAuto = c.pzInternal = c.pzExternal = true;
    c.shaping = SetupGroup::On;
    c.coincidence = true;
    c.registerSets = true;
    c.hvShutdown = pro ? SetupWhen::HvCurrentInMicroamps : SetupWhen::Never;
    c.serialNumber = true;
    return c;
}

// The Jostrel-2: the pro board's layout without the internal pole zero,
// its register sets only read, saved and reset; of another flavour than 'P'
// it has the networked-instrument page, the HV shutdown and the power-down
// time, and its stabiliser window may be edited.
constexpr SetupLayout jostrel2(bool pro)
{
    SetupLayout c = zemx(true);
    c.pzInternal = false;
    c.registerSetsReadOnly = true;
    if (!pro) {
        c.pages |= NetworkPage;
        c.networkPageNamedByModel = true;
        c.hvShutdown = SetupWhen::Always;
        c.powerDownTimeOnly = true;
        c.stabEditable = SetupWhen::Always;
    }
    return c;
}

constexpr SetupLayout trovenik()
{
    SetupLayout c = active(HvPage | DiscriminatorPage | SerialPage);
    c.noise = SetupGroup::On;
    c.hvDefault = 1200;
    c.serialLink = true;
    c.spectrumTransfer = true;
    c.serialNumber = true;
    return c;
}

// The ISA card, and the Quelta with its serial link. The Quelta's levels
// reach the instrument; the ISA card's analogue registers hold its high
// voltage, gain and switches only, so its levels stay in the driver.
constexpr SetupLayout isa(bool serial)
{
    SetupLayout c = amplified(active(HvPage | DiscriminatorPage | GainPage | StabiliserPage));
    c.hvDefault = 4500;
    c.serialLink = serial;
    c.comPageEnabled = serial;
    if (!serial) {
        c.discriminators = c.conversionGain = c.noise = SetupGroup::Off;
        c.levelsWithoutEffect = true;
    }
    return c;
}

constexpr SetupLayout marnoq()
{
    SetupLayout c = active(HvPage | DiscriminatorPage | SerialPage | GainPage | StabiliserPage |
                           CoincidencePage | MonitorPage);
    c.discriminators = c.noise = SetupGroup::On;
    c.hvFixedMaximum = 1250;
    c.pzInternal = c.pzExternal = true;
    c.coincidence = true;
    c.serialNumber = true;
    c.fineGainDecimals = 3;
    return c;
}

constexpr SetupLayout velkrin()
{
    SetupLayout c =
        active(HvPage | DiscriminatorPage | SerialPage | GainPage | StabiliserPage | MonitorPage);
    c.discriminators = c.conversionGain = c.noise = c.coarseGain = SetupGroup::On;
    c.hvDefault = 1200;
    c.serialLink = true;
    c.spectrumTransfer = true;
    c.stabEditable = SetupWhen::PulseHeightMode;
    c.serialNumber = true;
    return c;
}

constexpr SetupLayout pelkaro()
{
    SetupLayout c = active(HvPage | DiscriminatorPage | SerialPage | ShapingPage | GainPage);
    c.discriminators = c.noise = c.coarseGain = SetupGroup::On;
    c.shaping = SetupGroup::On;
    c.registerSets = true;
    c.spectrumTransfer = true;
    c.serialNumber = true;
    return c;
}

constexpr SetupLayout vospa()
{
    SetupLayout c = active(HvPage | GainPage | StabiliserPage);
    c.coarseGain = SetupGroup::On;
    c.hvDefault = 1200;
    return c;
}

constexpr SetupLayout sandrel()
{
    SetupLayout c = active(HvPage | SerialPage | GainPage | StabiliserPage | NetworkPage);
    c.networkPageNamedByModel = true;
    c.coarseGain = SetupGroup::On;
    c.hvFixedMaximum = 1200;
    c.shaping = SetupGroup::Keep;
    c.stabEditable = SetupWhen::Always;
    c.serialNumber = true;
    c.dwellExternal = true;
    c.dwellOffValue = 2;
    return c;
}

constexpr SetupLayout counter() { return passive(StabiliserPage); }

constexpr SetupLayout noInstrument()
{
    SetupLayout c = passive(0);
    c.serialNumber = true;
    return c;
}

constexpr SetupLayout pantrix()
{
    SetupLayout c = passive(SerialPage | NetworkPage);
    c.networkPageNamedByModel = true;
    c.externalStartStop = true;
    return c;
}

} // namespace setup

struct CardType {
    char letter;
    // The driver family that serves the letter (its folder name); none: the
    // general family.
    const char *family = nullptr;
    DriverDefaults driver{};
    Names names{};
    uint64_t traits = 0;
    // The longest spectrum the core allows a port of this type (0: 8,192).
    int32_t maxSpectrumLength = 0;
    // The hardware setup's layout, and the one of a card of flavour 'P' where
    // that card is laid out apart.
    SetupLayout setup{}, setupPro{};
};

// One row per letter, both cases where the programs know both.
inline constexpr CardType kCardTypes[] = {
    // Blank letters are port-I/O positions until the driver's start-up names
    // them.
    {.letter = ' ', .family = "portio", .traits = Unasked},
    {.letter = 'A',
     .family = "portio",
     .driver = {.model = " Q U M A", .channels = 8192, .quirks = PortIoCard | StartsByControlCodes},
     .names = {.parameterFile = {"QUMA"},
               .hint = {"QUMA"},
               .xml = {"QUMA"},
               .chn = {"qUMA"},
               .configMap = {"qUMA"},
               .networkRefusal = {"QUMA"},
               .preset = {"QUMA"},
               .setup = {"QUMA"}},
     .traits = WidePeakWindowShortSpectra,
     .setup = setup::counter()},
    {.letter = 'a',
     .names = {.hint = {"QUMA"},
               .xml = {"QUMA"},
               .chn = {"qUMA"},
               .configMap = {"qUMA"},
               .networkRefusal = {"QUMA"},
               .preset = {"QUMA"},
               .setup = {"QUMA"}},
     .setup = setup::counter()},
    {.letter = 'E',
     .family = "serial",
     .driver = {.model = " J o s t r e l",
                .channels = 64000,
                .quirks = ReportsSerialErrors | EventStream | SerialEvents | Refreshed |
                          InstrumentHistogramMode | TextSettings | HvCurrentReadback | NotProbed},
     .names = {.parameterFile = {"uMORVAL"},
               .hint = {"Jostrel"},
               .xml = {"Jostrel"},
               .chn = {"Jostrel"},
               .configMap = {"Jostrel"},
               .networkRefusal = {"Jostrel"},
               .preset = {"Jostrel"},
               .setup = {"Jostrel"},
               .terminal = {"Jostrel"},
               .transfer = {"Jostrel"}},
     .traits = ScriptZemxLld | ZemxDiscriminators | ZemxConversionGain | ZemxDiscriminatorWrites |
               SpectrumAutoTransfer | PresetsUpToLiveTime | Stabiliser | PoleZeroStatus |
               RampLocksHvSwitches | GainPagePollsFineGain | CardSetupParameters | CardSetupE,
     .maxSpectrumLength = 65536,
     .setup = setup::jostrel(false),
     .setupPro = setup::jostrel(true)},
    {.letter = 'e',
     .names = {.chn = {"Jostrel"},
               .configMap = {"Jostrel"},
               .networkRefusal = {"Jostrel"},
               .transfer = {"Jostrel"}},
     .traits = ScriptZemxLld | ZemxDiscriminators | ZemxConversionGain | ZemxDiscriminatorWrites |
               SpectrumAutoTransfer | PresetsUpToLiveTime | Stabiliser | RampLocksHvSwitches |
               GainPagePollsFineGain | CardSetupParameters | CardSetupE,
     .maxSpectrumLength = 65536},
    {.letter = 'F',
     .family = "serial",
     .driver = {.model = " T r o v e n i k",
                .channels = 2048,
                .hvModuleLimit = 1275,
                .quirks = ReportsSerialErrors | OwnPortCommands | SerialEvents | Refreshed |
                          DacSettings | FourGains | HvCurrentReadback | NotProbed,
                .hv = {5, 1}},
     .names = {.parameterFile = {"Trovenik"},
               .hint = {"Trovenik"},
               .xml = {"Trovenik"},
               .chn = {"Ardimex"},
               .configMap = {"Trovenik"},
               .networkRefusal = {"Trovenik"},
               .preset = {"Trovenik"},
               .setup = {"Trovenik"},
               .terminal = {"Trovenik"},
               .transfer = {"Trovenik"}},
     .traits = SecondSerial | HandheldEnergyRange | PeakCheck | SpectrumAutoTransfer |
               TransferredHandheld,
     .setup = setup::trovenik()},
    {.letter = 'f',
     .names = {.hint = {"Trovenik"},
               .xml = {"Trovenik"},
               .chn = {"Ardimex"},
               .configMap = {"Trovenik"},
               .networkRefusal = {"Trovenik"},
               .preset = {"Trovenik"},
               .setup = {"Trovenik"},
               .transfer = {"Trovenik"}},
     .traits = SecondSerial | HandheldEnergyRange | PeakCheck | SpectrumAutoTransfer |
               TransferredHandheld,
     .setup = setup::trovenik()},
    {.letter = 'I',
     .family = "portio",
     .driver = {.model = " I S A",
                .channels = 8192,
                .hvModuleLimit = 4500,
                .quirks = PortIoCard | IsaCard | IsaAnalogue,
                .hv = {35, 2}},
     .names = {.parameterFile = {"ISA"},
               .hint = {"ISA"},
               .xml = {"ISA"},
               .chn = {"iSA"},
               .configMap = {"iSA"},
               .networkRefusal = {"ISA/Quelta"},
               .preset = {"ISA"},
               .setup = {"ISA"}},
     .traits = DefaultLevels,
     .setup = setup::isa(false)},
    {.letter = 'i',
     .family = "serial",
     .driver = {.model = " Q u e l t a",
                .channels = 8192,
                .hvModuleLimit = 4500,
                .quirks = SerialEvents | DacSettings | IsaAnalogue | NotProbed,
                .hv = {35, 2}},
     .names = {.parameterFile = {"Quelta"},
               .hint = {"Quelta"},
               .xml = {"Quelta"},
               .chn = {"Quelta"},
               .configMap = {"Quelta"},
               .networkRefusal = {"ISA/Quelta"},
               .preset = {"Quelta"},
               .setup = {"Quelta"},
               .terminal = {"Quelta "}},
     .traits = DefaultLevels,
     .setup = setup::isa(true)},
    {.letter = 'L',
     .names = {.hint = {"Marnoq"},
               .xml = {"Marnoq"},
               .configMap = {"Marnoq"},
               .networkRefusal = {"Marnoq"},
               .preset = {"Marnoq"},
               .setup = {"Marnoq"}},
     .traits = ScriptZemxLld | CodedSerial | PeakCheck | ZemxDiscriminators |
               ZemxDiscriminatorWrites | NoMaxChannelPreset | DwellSweeps | Stabiliser |
               HvSetDirectly | CoarseFineGainStep | NoLatentStabilisation |
               StabilisationMinimumTime,
     .maxSpectrumLength = 1024,
     .setup = setup::marnoq()},
    {.letter = 'l',
     .family = "usb",
     .driver = {.model = " M a r n o q ",
                .channels = 1024,
                .hvModuleLimit = 1500,
                .quirks = UsbInstrument},
     .names = {.parameterFile = {"Marnoq"},
               .hint = {"Marnoq"},
               .xml = {"Marnoq"},
               .configMap = {"Marnoq"},
               .networkRefusal = {"Marnoq"},
               .preset = {"Marnoq"},
               .setup = {"Marnoq"}},
     .traits = ScriptZemxLld | CodedSerial | PeakCheck | ZemxDiscriminators |
               ZemxDiscriminatorWrites | NoMaxChannelPreset | DwellSweeps | Stabiliser |
               HvSetDirectly | NoLatentStabilisation | StabilisationMinimumTime,
     .maxSpectrumLength = 1024,
     .setup = setup::marnoq()},
    {.letter = 'M',
     .driver = {.channels = 8192, .quirks = StopLeavesCard},
     .traits = NothingToAcquire},
    {.letter = 'N',
     .family = "serial",
     .driver = {.model = " V e l k r i n",
                .channels = 2048,
                .hvModuleLimit = 1275,
                .quirks = ReportsSerialErrors | EventStream | WeightedEvents | SerialEvents |
                          Refreshed | InstrumentHistogramMode | DacSettings | FourGains |
                          HvCurrentReadback | NotProbed,
                .hv = {5, 1}},
     .names = {.parameterFile = {"Velkrin"},
               .hint = {"Velkrin"},
               .xml = {"Velkrin"},
               .chn = {"Velkrin"},
               .configMap = {"Velkrin"},
               .networkRefusal = {"Velkrin"},
               .preset = {"Velkrin"},
               .setup = {"Velkrin"},
               .terminal = {"Velkrin "},
               .transfer = {"Velkrin"}},
     .traits = SpectrumAutoTransfer | WidePeakWindow,
     .setup = setup::velkrin()},
    {.letter = 'n',
     .names = {.hint = {"Velkrin"},
               .xml = {"Velkrin"},
               .chn = {"Velkrin"},
               .configMap = {"Velkrin"},
               .networkRefusal = {"Velkrin"},
               .preset = {"Velkrin"},
               .setup = {"Velkrin"},
               .transfer = {"Velkrin"}},
     .traits = SpectrumAutoTransfer | WidePeakWindow,
     .setup = setup::velkrin()},
    {.letter = 'P',
     .family = "zemx",
     .driver = {.model = " Z e m x ",
                .quirks = SpectraOnCard | OwnPortCommands | OwnAnalogue | NotProbed},
     .names = {.parameterFile = {"Zemx"},
               .hint = {"Zemx", "Zemx-pro"},
               .xml = {"Zemx", "Zemx-pro"},
               .chn = {"Zemx"},
               .configMap = {"Zemx"},
               .networkRefusal = {"Zemx"},
               .preset = {"Zemx", "Zemx-pro"},
               .setup = {"Zemx", "Zemx-pro"}},
     .traits = ScriptZemxLld | PeakCheck | ZemxDiscriminators | ZemxConversionGain |
               ZemxDiscriminatorWrites | Stabiliser | HvSetDirectly | RampLocksHvSwitches |
               UldAfterRamp | GainPagePollsFineGain | CardSetupParameters,
     .maxSpectrumLength = 65536,
     .setup = setup::zemx(false),
     .setupPro = setup::zemx(true)},
    {.letter = 'p',
     .names = {.hint = {"Zemx", "Zemx-pro"},
               .xml = {"Zemx", "Zemx-pro"},
               .chn = {"Zemx"},
               .configMap = {"Zemx"},
               .networkRefusal = {"Zemx"},
               .preset = {"Zemx", "Zemx-pro"},
               .setup = {"Zemx", "Zemx-pro"}},
     .traits = ScriptZemxLld | PeakCheck | ZemxDiscriminators | ZemxConversionGain |
               ZemxDiscriminatorWrites | Stabiliser | HvSetDirectly | RampLocksHvSwitches |
               UldAfterRamp | GainPagePollsFineGain | CardSetupParameters,
     .maxSpectrumLength = 65536,
     .setup = setup::zemx(false),
     .setupPro = setup::zemx(true)},
    {.letter = 'R',
     .family = "serial",
     .driver = {.model = " P e l k a r o", .quirks = Refreshed},
     .names = {.setup = {"Pelkaro"}},
     .traits = ZemxDiscriminatorWrites | SpectrumAutoTransfer | Stabiliser | PelkaroRegisterFiles |
               PelkaroParameters,
     .setup = setup::pelkaro()},
    {.letter = 'r',
     .traits = ZemxDiscriminatorWrites | SpectrumAutoTransfer | Stabiliser | PelkaroRegisterFiles |
               PelkaroParameters},
    {.letter = 'S',
     .family = "serial",
     .driver = {.model = " H a l v e x o r", .channels = 1024, .quirks = Refreshed},
     .names = {.parameterFile = {"Halvexor"}}},
    {.letter = 'T',
     .family = "portio",
     .driver = {.model = " V O S P A",
                .channels = 2048,
                .hvModuleLimit = 1275,
                .quirks = PortIoCard | VospaGain | HvCurrentReadback,
                .hv = {5, 1}},
     .names = {.parameterFile = {"VOSPA"},
               .hint = {"VOSPA"},
               .xml = {"VOSPA"},
               .chn = {"Vospa"},
               .configMap = {"Vospa"},
               .networkRefusal = {"Vospa"},
               .preset = {"VOSPA"},
               .setup = {"VOSPA"}},
     .traits = WidePeakWindow,
     .setup = setup::vospa()},
    {.letter = 't',
     .names = {.hint = {"VOSPA"},
               .xml = {"VOSPA"},
               .chn = {"Vospa"},
               .configMap = {"Vospa"},
               .networkRefusal = {"Vospa"},
               .preset = {"VOSPA"},
               .setup = {"VOSPA"}},
     .traits = WidePeakWindow,
     .setup = setup::vospa()},
    {.letter = 'U',
     .driver = {.channels = 8192, .quirks = NotProbed},
     .names = {.hint = {"????"},
               .xml = {"????"},
               .configMap = {"???"},
               .preset = {"????"},
               .setup = {"????"}},
     .traits = NoInstrument | SimulationTemplate,
     .maxSpectrumLength = 65536,
     .setup = setup::noInstrument()},
    {.letter = 'u',
     .names = {.hint = {"????"},
               .xml = {"????"},
               .configMap = {"???"},
               .preset = {"????"},
               .setup = {"????"}},
     .traits = NoInstrument,
     .maxSpectrumLength = 65536,
     .setup = setup::noInstrument()},
    {.letter = 'V',
     .names = {.hint = {"Trovenik MK2"},
               .preset = {"ORBALT Instrument"},
               .setup = {"ORBALT Instrument"}},
     .traits = FixedPresets,
     .setup = setup::passive(0)},
    {.letter = 'v',
     .names = {.hint = {"Trovenik MK2"},
               .preset = {"ORBALT Instrument"},
               .setup = {"ORBALT Instrument"}},
     .traits = FixedPresets,
     .setup = setup::passive(0)},
    {.letter = 'X',
     .names = {.hint = {"Pantrix"},
               .xml = {"Pantrix"},
               .configMap = {"Pantrix"},
               .preset = {"Pantrix"},
               .setup = {"Pantrix"}},
     .setup = setup::pantrix()},
    {.letter = 'x',
     .names = {.hint = {"Pantrix"},
               .xml = {"Pantrix"},
               .configMap = {"Pantrix"},
               .preset = {"Pantrix"},
               .setup = {"Pantrix"}},
     .setup = setup::pantrix()},
    {.letter = 'Y',
     .names =
         {.hint = {"Sandrel"}, .xml = {"Sandrel"}, .preset = {"Sandrel"}, .setup = {"Sandrel"}},
     .traits = Stabiliser | HvSetDirectly | NoLatentStabilisation,
     .setup = setup::sandrel()},
    {.letter = 'y',
     .names =
         {.hint = {"Sandrel"}, .xml = {"Sandrel"}, .preset = {"Sandrel"}, .setup = {"Sandrel"}},
     .traits = Stabiliser | HvSetDirectly,
     .setup = setup::sandrel()},
    {.letter = 'Z',
     .names = {.hint = {"Jostrel-2"},
               .xml = {"Jostrel-2"},
               .preset = {"Jostrel-2"},
               .setup = {"Jostrel-2", "Zemx-pro"}},
     .traits = ZemxDiscriminators | ZemxConversionGain | ZemxDiscriminatorWrites | Stabiliser |
               HvSetDirectly | GainPagePollsFineGain | SetupWaits,
     .maxSpectrumLength = 65536,
     .setup = setup::jostrel2(false),
     .setupPro = setup::jostrel2(true)},
    {.letter = 'z',
     .names = {.hint = {"Jostrel-2"}, .xml = {"Jostrel-2"}, .preset = {"Jostrel-2"}},
     .traits = ZemxDiscriminators | ZemxConversionGain | ZemxDiscriminatorWrites | Stabiliser |
               HvSetDirectly | GainPagePollsFineGain | SetupWaits,
     .maxSpectrumLength = 65536},
};

// Quirks of single models (the port's card model) of a card type.
struct ModelQuirks {
    char letter;
    int32_t model;
    uint32_t quirks;
};

inline constexpr ModelQuirks kModelQuirks[] = {
    {.letter = 'P', .model = 'S', .quirks = StandardBoard},
    {.letter = 'P', .model = 'P', .quirks = ProBoard},
};

namespace detail {

inline constexpr int kNoRow = -1;

constexpr std::array<int8_t, 256> makeIndex()
{
    std::array<int8_t, 256> index{};
    index.fill(kNoRow);
    for (int i = 0; i < static_cast<int>(std::size(kCardTypes)); ++i)
        index[static_cast<unsigned char>(kCardTypes[i].letter)] = static_cast<int8_t>(i);
    return index;
}

constexpr bool lettersUnique()
{
    for (size_t i = 0; i < std::size(kCardTypes); ++i)
        for (size_t j = i + 1; j < std::size(kCardTypes); ++j)
            if (kCardTypes[i].letter == kCardTypes[j].letter)
                return false;
    return true;
}
static_assert(lettersUnique(), "a card-type letter has two rows");

inline constexpr std::array<int8_t, 256> kIndex = makeIndex();

inline constexpr SetupLayout kNoSetupLayout{};

// A pro layout only beside a plain one, and only pages the setup has.
constexpr bool setupLayoutsSound()
{
    for (const CardType &c : kCardTypes) {
        if (c.setupPro.known && !c.setup.known)
            return false;
        if ((c.setup.pages | c.setupPro.pages) & ~kAllSetupPages)
            return false;
    }
    return true;
}
static_assert(setupLayoutsSound(), "a setup layout names a page the setup has not, or a pro "
                                   "layout stands without a plain one");

} // namespace detail

// The row of a letter; nullptr when it has none.
constexpr const CardType *find(char letter)
{
    const int8_t i = detail::kIndex[static_cast<unsigned char>(letter == 0 ? ' ' : letter)];
    return i == detail::kNoRow ? nullptr : &kCardTypes[i];
}

constexpr bool has(char letter, Trait trait)
{
    const CardType *c = find(letter);
    return c && (c->traits & trait) != 0;
}

// The name the context shows for the letter, the pro name for flavour 'P'
// where the context has one; nullptr when the context names no such letter.
constexpr const char *name(char letter, Context context, char flavour = 0)
{
    const CardType *c = find(letter);
    if (!c)
        return nullptr;
    const Names &n = c->names;
    Name v;
    switch (context) {
    case ParameterFile:
        v = n.parameterFile;
        break;
    case Hint:
        v = n.hint;
        break;
    case XmlModel:
        v = n.xml;
        break;
    case ChnDetector:
        v = n.chn;
        break;
    case ConfigMap:
        v = n.configMap;
        break;
    case NetworkRefusal:
        v = n.networkRefusal;
        break;
    case Preset:
        v = n.preset;
        break;
    case Setup:
        v = n.setup;
        break;
    case Terminal:
        v = n.terminal;
        break;
    case Transfer:
        v = n.transfer;
        break;
    }
    return flavour == 'P' && v.pro ? v.pro : v.plain;
}

// The hardware setup's layout of a letter for a card of that flavour (either
// case): the row's layout for flavour 'P' where it has one of its own, else
// its plain one; a letter without a row has none (not known).
constexpr const SetupLayout &setupLayout(char letter, char flavour)
{
    const CardType *c = find(letter);
    if (!c)
        return detail::kNoSetupLayout;
    const bool pro = flavour == 'P' || flavour == 'p';
    return pro && c->setupPro.known ? c->setupPro : c->setup;
}

// The driver family that serves the letter; empty for the general family.
constexpr std::string_view family(char letter)
{
    const CardType *c = find(letter);
    return c && c->family ? std::string_view(c->family) : std::string_view();
}

// The longest spectrum the core allows a port of the letter.
constexpr int32_t maxSpectrumLength(char letter)
{
    const CardType *c = find(letter);
    return c && c->maxSpectrumLength ? c->maxSpectrumLength : 8192;
}

// The energy slope (keV per channel, from 0 keV) of a spectrum of `length`
// channels of a HandheldEnergyRange handheld whose energy range selector is
// `range`: range 1 gives 3 keV per channel below 2,048 channels and 1.5 keV
// from 2,048 channels on; any other range half of that.
constexpr double handheldEnergySlope(int64_t range, int32_t length)
{
    if (range == 1)
        return length < 2048 ? 3.0 : 1.5;
    return length < 2048 ? 1.5 : 0.75;
}

} // namespace cards

#endif
