// The Program menu of the main window: choosing the language module at run
// time, and the routing of help requests.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/menudef.h"
#include "app/shell/ratemeterbar.h"
#include "app/shell/settings.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

using namespace shelltest;
using shell::QumaWin;

namespace {

QString actionText(QumaWin &w, const char *name)
{
    auto *a = w.findChild<QAction *>(name);
    return a ? a->text() : QString("<none>");
}

QString programMenuTitle(QumaWin &w)
{
    return w.menuBar()->findChild<QMenu *>("ProgramMenu")->title();
}

} // namespace

TEST_F(ShellTest, SelectLanguageSwitchesTheTextsAtRunTime)
{
    QumaWin &w = start();
    w.show();
    pump(20);
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGENGLISH32.DLL");
    EXPECT_EQ(programMenuTitle(w), "Pro&gram");
    EXPECT_EQ(actionText(w, "ChangePWDMenu"), "&Change Password");

    struct Step {
        const char *choice; // nullptr: Cancel
        const char *module;
        const char *programMenu, *changePassword, *help;
    };
    const Step steps[] = {
        {"deutsch", "QUMALANGDEUTSCH32.DLL", "Pro&gramm", "&Passwort \u00e4ndern", "&Hilfe"},
        {nullptr, "QUMALANGDEUTSCH32.DLL", "Pro&gramm", "&Passwort \u00e4ndern", "&Hilfe"},
        {"english", "QUMALANGENGLISH32.DLL", "Pro&gram", "&Change Password", "&Help"},
    };
    QString current = "english";
    for (const Step &s : steps) {
        SCOPED_TRACE(s.choice ? s.choice : "Cancel");
        QStringList offered;
        int preselected = -1;
        QString title;
        w.chooseValue = [&](const QString &t, const QStringList &labels,
                            int p) -> std::optional<int> {
            title = t;
            offered = labels;
            preselected = p;
            if (!s.choice)
                return std::nullopt;
            return static_cast<int>(labels.indexOf(QString::fromUtf8(s.choice)));
        };
        w.selectLanguageMenuClick();
        // The modules present, in their order, the loaded one preselected.
        ASSERT_GE(offered.size(), 2);
        EXPECT_EQ(offered[0], "english");
        EXPECT_EQ(offered[1], "deutsch");
        EXPECT_EQ(offered.value(preselected), current);
        EXPECT_EQ(title, current == "english" ? "Select language" : "Sprache w\u00e4hlen");
        EXPECT_EQ(w.state().languageModuleName, s.module);
        EXPECT_EQ(programMenuTitle(w), QString::fromUtf8(s.programMenu));
        EXPECT_EQ(actionText(w, "ChangePWDMenu"), QString::fromUtf8(s.changePassword));
        EXPECT_EQ(actionText(w, "HelpM"), QString::fromUtf8(s.help));
        if (s.choice) {
            current = s.choice;
            // The choice is kept for the next start.
            EXPECT_EQ(shell::Settings(w.state().installationSection).readString("LanguageDLL", ""),
                      s.module);
        }
    }
}

TEST_F(ShellTest, HelpOnlyWithoutShiftOrCtrlAndNotWhileClosing)
{
    QumaWin &w = start();
    w.show();
    pump(20);
    std::vector<std::pair<std::string, int>> shown;
    w.showHelp = [&](const std::string &file, int context) { shown.emplace_back(file, context); };
    struct Case {
        const char *name;
        Qt::Key held; // Qt::Key_unknown: none
        bool closing;
        bool help;
    };
    const Case cases[] = {
        {"plain", Qt::Key_unknown, false, true},
        {"Shift held", Qt::Key_Shift, false, false},
        {"Ctrl held", Qt::Key_Control, false, false},
        {"closing", Qt::Key_unknown, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        if (c.held != Qt::Key_unknown)
            QTest::keyPress(&w, c.held);
        w.mutableState().programClosing = c.closing;
        w.findChild<QAction *>("HelpM")->trigger();
        if (c.held != Qt::Key_unknown)
            QTest::keyRelease(&w, c.held);
        w.mutableState().programClosing = false;
        ASSERT_EQ(shown.size(), c.help ? 1u : 0u);
        if (c.help) {
            EXPECT_EQ(shown[0].first, w.state().programDirectory + "winQUMA32english.hlp");
            EXPECT_EQ(shown[0].second, 70);
        }
    }
    // After a release the modifier no longer blocks help.
    EXPECT_TRUE(w.helpRequest(360));
}

// Without an installed help file the operator is told which file is missing
// (nothing opening silently).
TEST_F(ShellTest, HelpWithoutItsFileSaysSo)
{
    QumaWin &w = start();
    w.show();
    pump();
    w.showHelp = nullptr;
    fs::remove(w.state().programDirectory + "winQUMA32english.hlp");
    BoxTexts boxes;
    w.findChild<QAction *>("HelpM")->trigger();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "File not found: " + w.state().programDirectory + "winQUMA32english.hlp");
}

namespace {

// The text of the menu entry bound to a keyword.
QString entryText(QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a->text();
    return "<none>";
}

} // namespace

// The default menus speak the chosen language in every entry, the ones the
// installation adds included, and the English ones say "Configuration".
TEST_F(ShellTest, DefaultMenusSpeakTheChosenLanguageInEveryEntry)
{
    QumaWin &w = start();
    w.show();
    pump(20);
    struct Entry {
        const char *keyword;
        const char *english, *german;
    } entries[] = {
        {"PORTCONFIGURATION", "Port Configuration", "Port-Konfiguration"},
        {"SAVEMATRIX", "Save matrix", "Matrix speichern"},
        {"SAVEMATRIXAS", "Save matrix as", "Matrix speichern unter"},
        {"RESCALESPECTRUMXAXIS", "Rescale X-axis", "X-Achse umskalieren"},
        {"CALCNONLINEARITY", "Non-linearity", "Nichtlinearit\u00e4t"},
        {"PRINTMULTSPECTRUM", "Print multiple", "Mehrere drucken"},
        {"SIMPLEPEAKSEARCH", "Simple peak search", "Einfache Peaksuche"},
        {"CHECKPEAK", "Stabiliser check", "Stabilisator pr\u00fcfen"},
        {"DECONV", "Deconvolution library", "Entfaltungsbibliothek"},
        {"SENDPELKAROINIFILE", "Pelkaro INI-file", "Pelkaro-INI-Datei"},
        {"SWIMONITOR", "SWI Monitor", "SWI-Monitor"},
        {"PELKAROMENU", "Pelkaro parameters", "Pelkaro-Parameter"},
        {"PELKAROSETUPMENU", "Pelkaro setup", "Pelkaro-Einrichtung"},
        {"ZEMXMENU", "ZEMX parameters", "ZEMX-Parameter"},
    };
    for (const char *language : {"deutsch", "english"}) {
        chooseLanguage(w, language);
        const bool german = std::string(language) == "deutsch";
        for (const Entry &e : entries) {
            SCOPED_TRACE(std::string(language) + " " + e.keyword);
            EXPECT_EQ(entryText(w, e.keyword).remove('&'),
                      QString::fromUtf8(german ? e.german : e.english));
        }
        // The example procedures' menu, the installation's own.
        QMenu *procedures = nullptr;
        for (QAction *top : w.menuBar()->actions())
            if (top->text().remove('&') == (german ? "Prozeduren" : "Procedures"))
                procedures = top->menu();
        ASSERT_NE(procedures, nullptr);
        ASSERT_FALSE(procedures->actions().isEmpty());
        EXPECT_EQ(procedures->actions()[2]->text().remove('&'),
                  QString::fromUtf8(german ? "Cs-137-ROI alle 5 s integrieren"
                                           : "Integrate the Cs-137 ROI every 5 s"));
        // Every caption of the bar and its menus is a text, not a key.
        for (QAction *top : w.menuBar()->actions()) {
            EXPECT_FALSE(top->text().endsWith("_S")) << top->text().toStdString();
            if (QMenu *m = top->menu()) {
                for (QAction *a : m->actions())
                    EXPECT_FALSE(a->text().endsWith("_S")) << a->text().toStdString();
            }
        }
        auto *batch = w.findChild<QLabel *>("BatchCaption");
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->text(), german ? "Prozedur:" : "Batch:");
        // The View menu's bars, the window-select buttons' hint and the rate
        // meter (its unit kept) in the chosen language.
        const struct {
            const char *bar, *english, *german;
        } bars[] = {{"WindowSelectMenu", "Spectrum Select", "Spektrumauswahl"},
                    {"RatemeterMenu", "Count Rate", "Z\u00e4hlrate"},
                    {"WindowlistMenu", "Window list", "Fensterliste"}};
        for (const auto &b : bars) {
            auto *entry = w.findChild<QAction *>(b.bar);
            ASSERT_NE(entry, nullptr) << b.bar;
            EXPECT_EQ(entry->text().remove('&'), QString::fromUtf8(german ? b.german : b.english))
                << b.bar;
        }
        auto *button = w.findChild<QWidget *>("SpecButton1");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(german ? "Spektrumauswahl" : "Spectrum Select"));
        shell::RateMeterBar *meter = w.rateMeter();
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->caption(), QString::fromUtf8(german ? "Z\u00e4hlrate [cps]" : "Count Rate [cps]"));
        shot(w, (std::string("menus_") + language).c_str());
    }
}
