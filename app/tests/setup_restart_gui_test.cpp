// What the hardware setup shows over an end of the main program and its next
// start, for each family of instruments of the default installation. The two
// runs are two processes of this test program on the same installation, so
// that the core and the driver end and start again as they do for the
// operator: the first sets every value the setup shows by keyboard and
// exits, the second starts, opens the setup on the same port and finds every
// value as it was set, or was told at its start that the port's instrument
// keeps no settings, and then finds the values the instrument starts with.
#include "setupfixture.h"

#include "app/instrument/setupwidgets.h"

#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace setuprestart {

using namespace setuptest;
using instrument::SetupPage;

// One value the setup shows: its page, the text the dialog shows for it, and
// how the operator changes it by keyboard.
struct ShownValue {
    std::string name;
    SetupPage page;
    std::function<QString(TSetup &)> shown;
    std::function<void(TSetup &, int port)> set;
    // How far a number read back after the restart may lie from the one
    // before it.
    int tolerance = 0;
};

struct Family {
    const char *name;
    int port;
    char card;
    // The instrument keeps its settings itself over a restart of the
    // program; the others start at the driver's defaults, and the start
    // says so.
    bool keeps;
    std::vector<ShownValue> values;
};

// The high voltage, typed and set with Enter. A card that ramps its module
// itself sets it in steps of its DAC (1.52 V on the 5 kV module): a run keeps
// the voltage it set as long as the read-back lies within 2 V of it, a start
// reads it back from the DAC.
ShownValue highVoltage(int volts, bool cardRamps = false)
{
    return {"HV", instrument::PageHV,
            [](TSetup &s) { return QString::number(control<QSpinBox>(s, "HVVal").value()); },
            [volts, cardRamps](TSetup &s, int port) {
                setHighVoltageByKeys(s, port, volts, cardRamps);
            },
            cardRamps ? 2 : 0};
}

// The detector limit a card that ramps its module itself needs above the
// voltage it is to take.
ShownValue detectorLimit(int volts)
{
    return {"detector limit", instrument::PageHV,
            [](TSetup &s) { return control<QLineEdit>(s, "HVLimitVal").text(); },
            [volts](TSetup &s, int) {
                typeInto(control<QLineEdit>(s, "HVLimitVal"), QString::number(volts));
            }};
}

// The coarse gain one position up the selector (down from its top).
ShownValue coarseGain()
{
    return {"coarse gain", instrument::PageGain,
            [](TSetup &s) { return control<QLabel>(s, "GainValueLabel").text(); },
            [](TSetup &s, int) {
                auto &selector = control<QSlider>(s, "GainSelector");
                stepCoarseGain(s, selector.value() < selector.maximum() ? Qt::Key_Right
                                                                        : Qt::Key_Left);
            }};
}

// The input polarity, switched with the space bar.
ShownValue polarity()
{
    return {"polarity", instrument::PageGain,
            [](TSetup &s) { return control<instrument::LedSwitch>(s, "PolaritySwitch").text(); },
            [](TSetup &s, int) {
                auto &polarity = control<instrument::LedSwitch>(s, "PolaritySwitch");
                polarity.setFocus();
                QTest::keyClick(&polarity, Qt::Key_Space);
                pump(10);
            }};
}

ShownValue fineGain(const char *typed)
{
    return {
        "fine gain", instrument::PageGain,
        [](TSetup &s) { return control<QDoubleSpinBox>(s, "FineGainEdit").text(); },
        [typed](TSetup &s, int) { typeInto(control<QDoubleSpinBox>(s, "FineGainEdit"), typed); }};
}

// A value box of the ULD page ("ULDVal", "LLDVal", "ConGainVal",
// "NoiseVal"); `share` of the box's maximum is typed.
ShownValue valueBox(const char *name, const char *edit, double share)
{
    return {name, instrument::PageULD,
            [edit](TSetup &s) { return QString::number(control<QSpinBox>(s, edit).value()); },
            [edit, share](TSetup &s, int) {
                auto &box = control<QSpinBox>(s, edit);
                typeInto(box, QString::number(static_cast<int>(TSetup::typedRange(&box).second * share)));
            }};
}

// The discriminators and the levels of the cards and instruments that have
// them, at values inside every family's range and away from the starts.
std::vector<ShownValue> levels(bool conversionGain)
{
    std::vector<ShownValue> v{valueBox("ULD", "ULDVal", 0.8), valueBox("LLD", "LLDVal", 0.05),
                              valueBox("noise", "NoiseVal", 0.12)};
    if (conversionGain)
        v.push_back(valueBox("conversion gain", "ConGainVal", 0.4));
    return v;
}

std::vector<ShownValue> joined(std::vector<ShownValue> a, const std::vector<ShownValue> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The ports of the default installation, one of each family.
std::vector<Family> families()
{
    return {
        // The ISA card has no discriminators: its level boxes are disabled.
        {"IsaCard", 1, 'I', false, {highVoltage(850), coarseGain(), polarity()}},
        {"VospaCard", 2, 'T', false, {highVoltage(850), coarseGain()}},
        {"Velkrin", 3, 'N', true, joined({highVoltage(850), coarseGain()}, levels(true))},
        {"TrovenikHandheld", 4, 'F', true, {highVoltage(850), valueBox("noise", "NoiseVal", 0.12)}},
        {"ZemxCard", 5, 'P', true,
         joined({coarseGain(), polarity(), fineGain("1.25")}, levels(false))},
        {"ZemxProCard", 7, 'P', true,
         joined({detectorLimit(1000), highVoltage(850, true), coarseGain(), polarity(),
                 fineGain("1.25")},
                levels(false))},
        {"UsbSpectrometer", 8, 'L', false,
         joined({highVoltage(850), fineGain("1.25")}, levels(false))},
    };
}

// How a failing test names its family.
void PrintTo(const Family &f, std::ostream *out) { *out << f.name << " (port " << f.port << ")"; }

// The detector limit of a Zemx-pro is the driver's, as the operator or a
// parameter file sets it in a run; it is not among the values compared.
bool compared(const ShownValue &v) { return v.name != "detector limit"; }

std::string phase()
{
    const char *p = std::getenv("QUMA_SETUP_RESTART_PHASE");
    return p ? p : "";
}

std::string notesFile() { return quma::test::instance().root + "/setup-restart.txt"; }

// The ports the start named as keeping no settings: "Ports 1, 2, 8 keep no
// settings over a restart: ...".
std::vector<int> portsToldReset(const std::string &status)
{
    std::vector<int> ports;
    const std::string head = "Ports ";
    const size_t end = status.find(" keep no settings over a restart");
    if (status.rfind(head, 0) != 0 || end == std::string::npos)
        return ports;
    std::stringstream list(status.substr(head.size(), end - head.size()));
    for (std::string item; std::getline(list, item, ',');)
        ports.push_back(std::atoi(item.c_str()));
    return ports;
}

class SetupRestartTest : public SetupDialogTest, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override
    {
        // The second run finds the installation as the first left it.
        if (phase() == "check") {
            application();
            boxes = std::make_unique<BoxTexts>();
            return;
        }
        SetupDialogTest::SetUp();
    }

    // Runs this test in a process of its own for one phase; its exit code.
    static int runPhase(const std::string &name)
    {
        ::setenv("QUMA_SETUP_RESTART_PHASE", name.c_str(), 1);
        const int rc = runCurrentTestInOwnProcess(name, 50000);
        ::unsetenv("QUMA_SETUP_RESTART_PHASE");
        if (rc == -2)
            ADD_FAILURE() << "the " << name << " run did not end within 50 s";
        return rc;
    }

    // The setup on the family's port, on the page of `value`.
    TSetup &setupOn(QumaWin &w, const Family &f)
    {
        EXPECT_TRUE(toPort(w, f.port)) << "port " << f.port;
        TSetup &s = openSetup(w);
        EXPECT_EQ(s.setupCardType(), f.card);
        return s;
    }
    static QString shown(TSetup &s, const ShownValue &v)
    {
        showPage(s, v.page);
        return v.shown(s);
    }
    static void exitSetup(TSetup &s)
    {
        auto &exit = control<QPushButton>(s, "ExitButton");
        exit.setFocus();
        QTest::keyClick(&exit, Qt::Key_Space);
        EXPECT_TRUE(pumpUntil([] { return instrument::setupForm() == nullptr; }, 5000))
            << "the setup still open 5 s after Exit";
    }
    void endRun()
    {
        window->mutableState().confirmClose = false;
        window->close();
        window.reset();
        pump(50);
    }

    // The first run: the values the setup shows at the start, then each set
    // by keyboard; the setup opened again reads from the instrument what it
    // set (an instrument may keep a value in its own steps).
    void setEveryValue(const Family &f)
    {
        QumaWin &w = start();
        showStarted(w);
        std::vector<QString> before;
        {
            TSetup &s = setupOn(w, f);
            // All read before any is set: one value may show another's
            // effect (the USB spectrometer's noise threshold in channels
            // follows its gain).
            for (const ShownValue &v : f.values)
                before.push_back(shown(s, v));
            for (const ShownValue &v : f.values) {
                SCOPED_TRACE(v.name);
                v.set(s, f.port);
            }
            exitSetup(s);
        }
        TSetup &s = setupOn(w, f);
        std::ofstream notes(notesFile(), std::ios::binary);
        for (size_t i = 0; i < f.values.size(); ++i) {
            const ShownValue &v = f.values[i];
            const QString set = shown(s, v);
            EXPECT_NE(set, before[i]) << v.name << ": the keys changed nothing";
            notes << v.name << '\t' << before[i].toStdString() << '\t' << set.toStdString() << '\n';
        }
        notes.close();
        exitSetup(s);
        endRun();
    }

    // The second run: the start names the port, or the setup shows what the
    // first run set.
    void findEveryValue(const Family &f)
    {
        QumaWin &w = start();
        showStarted(w);
        const std::string status = w.statusText(0).toStdString();
        const std::vector<int> reset = portsToldReset(status);
        const bool told = std::find(reset.begin(), reset.end(), f.port) != reset.end();
        EXPECT_EQ(told, !f.keeps) << "the start said: " << status;
        TSetup &s = setupOn(w, f);
        for (const auto &[name, before, set] : readNotes()) {
            SCOPED_TRACE(name);
            const ShownValue &v = valueNamed(f, name);
            if (!compared(v))
                continue;
            // A port the start named shows the values its instrument starts
            // with; any other, the values set before the restart.
            const std::string now = shown(s, v).toStdString();
            const std::string expected = told ? before : set;
            const bool near =
                v.tolerance > 0 &&
                std::abs(std::atoi(now.c_str()) - std::atoi(expected.c_str())) <= v.tolerance;
            EXPECT_TRUE(now == expected || near)
                << v.name << " shows " << now << " after the restart, "
                << (told ? "named as reset at the start" : "to be kept over it") << "; set " << set
                << ", at the first start " << before;
        }
        exitSetup(s);
        endRun();
    }

    static std::vector<std::tuple<std::string, std::string, std::string>> readNotes()
    {
        std::vector<std::tuple<std::string, std::string, std::string>> notes;
        std::ifstream in(notesFile(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            std::stringstream fields(line);
            std::string name, before, set;
            std::getline(fields, name, '\t');
            std::getline(fields, before, '\t');
            std::getline(fields, set, '\t');
            notes.emplace_back(name, before, set);
        }
        return notes;
    }
    static const ShownValue &valueNamed(const Family &f, const std::string &name)
    {
        for (const ShownValue &v : f.values)
            if (v.name == name)
                return v;
        throw std::runtime_error("no value " + name);
    }
};

TEST_P(SetupRestartTest, EveryValueOfTheSetupIsKeptOrTheStartSaysItWasReset)
{
    const Family &f = GetParam();
    if (phase() == "set")
        return setEveryValue(f);
    if (phase() == "check")
        return findEveryValue(f);
    // What a family's runs leave on the installation (the simulated
    // instruments' memories, the settings, the logs) is not the next one's.
    forgetEarlierTests();
    for (const auto &e : fs::directory_iterator(configDir()))
        if (e.path().filename().string().rfind("Sim", 0) == 0)
            fs::remove(e.path());
    ASSERT_EQ(runPhase("set"), 0) << "the first run failed (its output is above)";
    EXPECT_EQ(readNotes().size(), f.values.size()) << "the first run noted every value";
    EXPECT_EQ(runPhase("check"), 0) << "the run after the restart failed (its output is above)";
}

INSTANTIATE_TEST_SUITE_P(Families, SetupRestartTest, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Family> &info) {
                             return std::string(info.param.name);
                         });

} // namespace setuprestart
