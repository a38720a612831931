// Each value the hardware setup sets reaches the instrument: for one port of
// each family of the default installation the operator sets the high
// voltage, the gains and the discriminators in the dialog by keyboard, and a
// short acquisition on the simulated instrument shows what the setting did
// to the spectrum (no counts without high voltage, pulse heights that follow
// the voltage and the gains, counts only between the discriminators),
// against a spectrum taken at the settings the instrument started with.
#include "setupfixture.h"

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>

namespace setupacquire {

using namespace setuptest;

// A family's port, and its cases given the dialog open on that port.
struct AcquireFamily {
    const char *name;
    int port;
    char card;
    std::function<std::vector<ResponseCase>(TSetup &s)> cases;
};

void PrintTo(const AcquireFamily &f, std::ostream *out)
{
    *out << f.name << " (port " << f.port << ")";
}

int shownHighVoltage(TSetup &s)
{
    showPage(s, instrument::PageHV);
    return control<QSpinBox>(s, "HVVal").value();
}

// Sets a value box of the ULD page ("ULDVal", "LLDVal") by keyboard.
void typeLevel(TSetup &s, const char *box, int value)
{
    showPage(s, instrument::PageULD);
    typeInto(control<QSpinBox>(s, box), QString::number(value));
    EXPECT_EQ(control<QSpinBox>(s, box).value(), value) << box;
}

// The photomultiplier's gain follows the seventh power of the voltage; each
// case goes back to the voltage the detector started at. `toZero` adds a
// case at 0 V: the way back up takes a card that ramps in 5 V codes with
// 100 ms between them 16 s from 0 V, so the families whose way up is that
// slow leave it to the tests that set the voltage directly.
std::vector<ResponseCase> highVoltageCases(TSetup &s, int port, bool cardRamps, bool toZero)
{
    const int start = shownHighVoltage(s);
    EXPECT_GT(start, 0) << "the detector starts at its working voltage";
    const auto back = [&s, port, start, cardRamps] {
        setHighVoltageByKeys(s, port, start, cardRamps);
    };
    std::vector<ResponseCase> cases;
    if (toZero)
        cases.push_back(
            {.name = "HV 0 V",
             .port = port,
             .set = [&s, port, cardRamps] { setHighVoltageByKeys(s, port, 0, cardRamps); },
             .reset = back,
             .expect = Expect::NoCounts});
    // 700 V is a whole step of every family's DAC (17.5 V on the ISA card).
    cases.push_back(
        {.name = "HV 700 V",
         .port = port,
         .set = [&s, port, cardRamps] { setHighVoltageByKeys(s, port, 700, cardRamps); },
         .reset = back,
         .expect = Expect::Scaled,
         .ratio = std::pow(700.0 / start, 7)});
    return cases;
}

// The pulse heights of a gain against the start's: the values' ratio (the
// sign is the input polarity).
double gainRatio(int start, int raised)
{
    return static_cast<double>(std::abs(raised)) / std::abs(start);
}

// The coarse gain `steps` positions up the selector, and back.
ResponseCase coarseGainCase(TSetup &s, int port, int steps,
                            const std::function<double(int, int)> &ratio = gainRatio)
{
    showPage(s, instrument::PageGain);
    const int start = control<QLabel>(s, "GainValueLabel").text().toInt();
    const int raised = stepCoarseGain(s, Qt::Key_Right, steps);
    stepCoarseGain(s, Qt::Key_Left, steps);
    EXPECT_GT(std::abs(raised), std::abs(start)) << "the selector's keys raise the gain";

    return {.name = "coarse gain up",
            .port = port,
            .set = [&s, steps] { stepCoarseGain(s, Qt::Key_Right, steps); },
            .reset = [&s, steps] { stepCoarseGain(s, Qt::Key_Left, steps); },
            .expect = Expect::Scaled,
            .ratio = ratio(start, raised)};
}

// The discriminators: counts only above the lower, only below the upper.
// `scale` channels make one step of a level.
std::vector<ResponseCase> discriminatorCases(TSetup &s, int port, int lld, int uld, int scale)
{
    showPage(s, instrument::PageULD);
    const int startLld = control<QSpinBox>(s, "LLDVal").value();
    const int startUld = control<QSpinBox>(s, "ULDVal").value();
    const int length = static_cast<int>(GetSpectrumLength(0, port));
    return {
        {.name = "LLD",
         .port = port,
         .set = [&s, lld] { typeLevel(s, "LLDVal", lld); },
         .reset = [&s, startLld] { typeLevel(s, "LLDVal", startLld); },
         .expect = Expect::Window,
         .lowest = lld * scale,
         .highest = length - 1},
        {.name = "ULD",
         .port = port,
         .set = [&s, uld] { typeLevel(s, "ULDVal", uld); },
         .reset = [&s, startUld] { typeLevel(s, "ULDVal", startUld); },
         .expect = Expect::Window,
         .lowest = 0,
         .highest = (uld + 1) * scale - 1},
    };
}

// The fine gain typed at half as much again (three quarters where that is
// beyond the edit's top), and back.
ResponseCase fineGainCase(TSetup &s, int port)
{
    showPage(s, instrument::PageGain);
    auto &edit = control<QDoubleSpinBox>(s, "FineGainEdit");
    const double start = edit.value();
    EXPECT_GT(start, 0);
    const double top = TSetup::typedRange(&edit).second;
    const double raised = start * 1.5 <= top ? start * 1.5 : start * 0.75;
    const QString typed = QString::number(raised, 'f', edit.decimals());
    const QString back = QString::number(start, 'f', edit.decimals());
    return {.name = "fine gain",
            .port = port,
            .set =
                [&s, typed] {
                    showPage(s, instrument::PageGain);
                    typeInto(control<QDoubleSpinBox>(s, "FineGainEdit"), typed);
                },
            .reset =
                [&s, back] {
                    showPage(s, instrument::PageGain);
                    typeInto(control<QDoubleSpinBox>(s, "FineGainEdit"), back);
                },
            .expect = Expect::Scaled,
            .ratio = typed.toDouble() / start};
}

template <typename... Lists>
std::vector<ResponseCase> all(Lists... lists)
{
    std::vector<ResponseCase> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

std::vector<AcquireFamily> acquireFamilies()
{
    return {
        {"IsaCard", 1, 'I',
         [](TSetup &s) {
             return all(highVoltageCases(s, 1, false, true),
                        std::vector<ResponseCase>{coarseGainCase(s, 1, 4)});
         }},
        // Each 16 steps of the gain, from 0, add the start's pulse heights
        // once more.
        {"VospaCard", 2, 'T',
         [](TSetup &s) {
             return all(
                 highVoltageCases(s, 2, false, false),
                 std::vector<ResponseCase>{coarseGainCase(
                     s, 2, 16, [](int start, int raised) { return 1 + (raised - start) / 16.0; })});
         }},
        // Its levels are steps of the converter's 256 over 2048 channels.
        {"Velkrin", 3, 'N',
         [](TSetup &s) {
             return all(highVoltageCases(s, 3, false, false),
                        std::vector<ResponseCase>{coarseGainCase(s, 3, 2)},
                        discriminatorCases(s, 3, 128, 127, 8));
         }},
        // The handheld of port 4 measures in the instrument and does not
        // acquire by a start: its setup's values come back over a restart
        // (the restart test) but give no spectrum here.
        {"ZemxCard", 5, 'P',
         [](TSetup &s) {
             return all(std::vector<ResponseCase>{coarseGainCase(s, 5, 1), fineGainCase(s, 5)},
                        discriminatorCases(s, 5, 1500, 1800, 1));
         }},
        // The card ramps its module itself, up to the detector limit the
        // operator sets.
        {"ZemxProCard", 7, 'P',
         [](TSetup &s) {
             showPage(s, instrument::PageHV);
             typeInto(control<QLineEdit>(s, "HVLimitVal"), "1000");
             return all(highVoltageCases(s, 7, true, false),
                        std::vector<ResponseCase>{coarseGainCase(s, 7, 1)});
         }},
        {"UsbSpectrometer", 8, 'L',
         [](TSetup &s) {
             return all(highVoltageCases(s, 8, false, true), discriminatorCases(s, 8, 512, 300, 1));
         }},
    };
}

class SetupAcquireTest : public SetupDialogTest,
                         public ::testing::WithParamInterface<AcquireFamily> {};

TEST_P(SetupAcquireTest, EveryValueSetInTheSetupShowsInTheSpectrum)
{
    const AcquireFamily &f = GetParam();
    QumaWin &w = startOnPort(f.port);
    TSetup &s = openSetup(w);
    ASSERT_EQ(s.setupCardType(), f.card);
    s.rampPeriodMs = 2; // the dialog's own ramp in 5 V steps, without its pauses
    expectResponses(f.cases(s));
    shot(s, (std::string("setup_acquire_") + f.name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Families, SetupAcquireTest, ::testing::ValuesIn(acquireFamilies()),
                         [](const ::testing::TestParamInfo<AcquireFamily> &info) {
                             return std::string(info.param.name);
                         });

} // namespace setupacquire
