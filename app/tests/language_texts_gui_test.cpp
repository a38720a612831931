// The windows in French and Italian: every text they show comes from the
// language module through its decoding (no replacement character, no stray
// control character), in the chosen language, whole and with one accelerator
// letter per key; Qt's own printer dialog speaks the language too.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/analysis/energycal.h"
#include "app/analysis/intresult.h"
#include "app/display/roiform.h"
#include "app/instrument/alarmmonitor.h"
#include "app/instrument/presetservice.h"
#include "app/instrument/setup.h"
#include "app/shell/menudef.h"
#include "app/shell/users.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "ui/languagetexts.h"

#include <QtCore/QTimer>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

using namespace shelltest;
using shell::QumaWin;

namespace {

struct Language {
    const char *label;  // as the language choice lists it
    const char *module; // as the settings keep it
};
const Language kLanguages[] = {
    {.label = "fran\u00e7ais", .module = "QUMALANGFRANCAIS32.DLL"},
    {.label = "italiano", .module = "QUMALANGITALIANO32.DLL"},
};

void choose(QumaWin &w, const char *label)
{
    w.chooseValue = [label](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
    };
    w.selectLanguageMenuClick();
    pump(20);
}

QAction *menuEntry(QumaWin &w, const char *keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

// Every text a window shows: its title, the captions of its labels,
// buttons, group boxes and tabs, the entries of its lists, combo boxes and
// tables with their headers, what its edits hold or propose, its hints and
// the entries of its menus.
QStringList shownTexts(QWidget *top)
{
    QStringList out;
    const auto add = [&](const QString &t) {
        if (!t.isEmpty())
            out << t;
    };
    add(top->windowTitle());
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        add(w->toolTip());
        for (const QAction *a : w->actions()) {
            add(a->text());
            add(a->toolTip());
        }
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title());
        if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i));
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            add(e->text());
            add(e->placeholderText());
        }
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model()) {
            const QAbstractItemModel *m = v->model();
            for (int c = 0; c < m->columnCount(); ++c)
                add(m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < std::min(m->rowCount(), 60); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    add(m->index(r, c).data().toString());
        }
    }
    return out;
}

// No text of the window lost a letter on its way from the module.
void expectWholeTexts(QWidget *top, const std::string &what, int atLeast = 4)
{
    const QStringList texts = shownTexts(top);
    EXPECT_GE(texts.size(), atLeast) << what;
    for (const QString &t : texts) {
        EXPECT_FALSE(t.contains(QChar::ReplacementCharacter)) << what << ": " << t.toStdString();
        for (const QChar c : t)
            EXPECT_FALSE(c.unicode() < 0x20 && c != '\n' && c != '\r' && c != '\t')
                << what << ": " << t.toStdString();
        for (const QChar c : t)
            EXPECT_FALSE(c.unicode() >= 0x7F && c.unicode() < 0xA0)
                << what << ": " << t.toStdString();
    }
}

bool shows(QWidget *top, const QString &text) { return shownTexts(top).contains(text); }

// The accelerator letters of the window's buttons, each once.
void expectOneLetterPerButton(QWidget *top, const std::string &what)
{
    QStringList captions;
    for (QAbstractButton *b : top->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(top) && !ui::acceleratorOf(b->text()).isNull())
            captions << b->text();
    for (int i = 0; i < captions.size(); ++i)
        for (int k = i + 1; k < captions.size(); ++k)
            EXPECT_NE(ui::acceleratorOf(captions[i]), ui::acceleratorOf(captions[k]))
                << what << ": " << captions[i].toStdString() << " / "
                << captions[k].toStdString();
}

std::string shotName(const char *window, const Language &l)
{
    return std::string(window) + "_" + (l.module[8] == 'F' ? "francais" : "italiano");
}

class LanguageTextsTest : public ShellTest {
protected:
    QumaWin &shown()
    {
        QumaWin &w = start();
        w.show();
        pump(50);
        w.timer3Timer();
        return w;
    }
    void TearDown() override
    {
        if (window)
            choose(*window, "english");
        ShellTest::TearDown();
    }
};

} // namespace

// The user administration: every caption from the module (the priority with
// its accent, the log-out time and the password's "unchanged" too), and the
// save and clear buttons on letters of their own.
TEST_F(LanguageTextsTest, UserAdministration)
{
    QumaWin &w = shown();
    struct Case {
        const Language &language;
        const char *priority, *logout, *unchanged, *clear;
    } cases[] = {
        {kLanguages[0], "Priorit\u00e9", "D\u00e9lai de d\u00e9connexion automatique [s]",
         "inchang\u00e9", "E&ffacer"},
        {kLanguages[1], "Priorit\u00e0", "Tempo di disconnessione automatica [s]", "invariata",
         "&Cancella"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.label);
        choose(w, c.language.label);
        ASSERT_EQ(w.state().languageModuleName, c.language.module);
        shell::PasswordDialog d(configDir(), &w);
        unsigned char title[256] = {};
        SetLangString(title, 212);
        ASSERT_TRUE(d.administrationDialog(base::getShortString(title)));
        d.show();
        pump(20);
        expectWholeTexts(&d, "user administration");
        expectOneLetterPerButton(&d, "user administration");
        auto *props = d.findChild<QGroupBox *>("PropertyBox");
        auto *form = qobject_cast<QFormLayout *>(props->layout());
        ASSERT_NE(form, nullptr);
        const auto labelOf = [&](const char *field) {
            auto *l = qobject_cast<QLabel *>(form->labelForField(d.findChild<QWidget *>(field)));
            return l ? l->text() : QString();
        };
        EXPECT_EQ(labelOf("PrioritySpin"), QString::fromUtf8(c.priority));
        EXPECT_EQ(labelOf("LogoutTimeEdit"), QString::fromUtf8(c.logout));
        EXPECT_EQ(d.findChild<QLineEdit *>("PasswordEdit")->placeholderText(),
                  QString::fromUtf8(c.unchanged));
        EXPECT_EQ(d.findChild<QPushButton *>("ClearButton")->text(), QString::fromUtf8(c.clear));
        shot(d, shotName("users", c.language).c_str());
        d.reject();
    }
}

// Printer Setup: the title and the two buttons from the module, the rest
// from Qt's translation of its own dialog; nothing of it stays English,
// neither on its first page nor among its options (the page range, two-sided
// printing), which Qt's French and Italian translations leave out.
TEST_F(LanguageTextsTest, PrinterSetup)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    QumaWin &w = shown();
    const Language german = {.label = "deutsch", .module = "QUMALANGDEUTSCH32.DLL"};
    struct Case {
        const Language &language;
        const char *title, *print, *cancel, *qtText, *pages;
        const char *same; // a text the language writes as English does
    } cases[] = {
        {kLanguages[0], "Configuration de l'imprimante", "&Imprimer", "&Annuler", "Imprimante",
         "Pages", ""},
        {kLanguages[1], "Impostazioni stampante", "&Stampa", "&Annulla", "Stampante", "Pagine",
         ""},
        {german, "Druckereinrichtung", "&Drucken", "&Abbrechen", "Drucker", "Seiten", "&Name:"},
    };
    QStringList english = {"Printer", "&Name:", "P&roperties", "Location:", "Type:",
                           "Output &file:", "&Print", "Cancel", "&Cancel",
                           "Double Sided Printing", "Off", "Long side binding",
                           "Short side binding", "Print range", "Pages from", "Current Page",
                           "Collate", "Reverse", "Color Mode", "Grayscale"};
    english << "Specify pages or ranges separated by commas. Ranges are specified by two numbers "
               "separated by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language.label);
        choose(w, c.language.label);
        bool seen = false;
        quma::test::ModalHand<QPrintDialog> hand("the printer set-up", [&](QPrintDialog &d) {
            QPrintDialog *dialog = &d;
            seen = true;
            expectWholeTexts(dialog, "printer setup");
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
            EXPECT_TRUE(shows(dialog, QString::fromUtf8(c.print)));
            EXPECT_TRUE(shows(dialog, QString::fromUtf8(c.cancel)));
            EXPECT_TRUE(shows(dialog, QString::fromUtf8(c.qtText)));
            // The page range: its choice in the language (the same word in
            // French), its hint not in English.
            EXPECT_TRUE(shows(dialog, QString::fromUtf8(c.pages)));
            if (std::string_view(c.pages) != "Pages") {
                EXPECT_FALSE(shows(dialog, "Pages"));
            }
            for (const QString &t : shownTexts(dialog))
                EXPECT_FALSE(english.contains(t) && t != c.same) << t.toStdString();
            shot(*dialog, shotName("printer_setup", c.language).c_str());
            dialog->reject();
        });
        QAction *setup = menuEntry(w, "PRINTERSETUP");
        ASSERT_NE(setup, nullptr);
        setup->trigger();
        EXPECT_TRUE(seen);
    }
}

// The analysis windows: integration result, energy calibration and the ROI
// editor, whose headers are whole.
TEST_F(LanguageTextsTest, AnalysisWindows)
{
    // The installation's nuclide table.
    fs::copy_file(fs::path(QUMA_SOURCE_DIR) / "config" / "NUCDATA" / "Nuclide.db",
                  fs::path(quma::test::instance().home) / "NUCDATA" / "Nuclide.db",
                  fs::copy_options::overwrite_existing);
    SetNuclideDatabaseName("Nuclide.db");
    QumaWin &w = shown();
    SetSpectrumLength(0, 3, 1024);
    for (int ch = 0; ch < 1024; ++ch)
        SetChannel(0, 3, ch, 20 + static_cast<int>(2000 * std::exp(-0.5 * (ch - 500) * (ch - 500) / 9.0)));
    SetEnergyCalibration(3, 0, 0, 1.32, 0); // a calibration without its unit
    SetXUnit(3, "");
    DefineROI(3, 1, 480, 520, 0x00FF00);
    activate(w, 3);
    SetCursorPosition(3, 500);
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.label);
        choose(w, l.label);

        ASSERT_NE(menuEntry(w, "INTEGRATE"), nullptr);
        menuEntry(w, "INTEGRATE")->trigger();
        pump(20);
        analysis::TIntResult *r = analysis::integrationWindow(3);
        ASSERT_NE(r, nullptr);
        auto *note = r->findChild<QLabel *>("PeakNote");
        EXPECT_FALSE(note->isHidden());
        EXPECT_TRUE(note->text().startsWith(l.module[8] == 'F' ? "Pas d'unit\u00e9 X"
                                                               : "Nessuna unit\u00e0 X"))
            << note->text().toStdString();
        expectWholeTexts(r, "integration result");
        shot(*r, shotName("intres_peak", l).c_str());
        r->findChild<QTabWidget *>("IntresPageControl")->setCurrentIndex(1);
        expectWholeTexts(r, "integration result, count rate");
        shot(*r, shotName("intres_rate", l).c_str());
        r->close();
        pump(20);

        ASSERT_NE(menuEntry(w, "ENERGYCALIBRATION"), nullptr);
        menuEntry(w, "ENERGYCALIBRATION")->trigger();
        pump(20);
        analysis::TEnergyCalibrationForm *e = analysis::energyCalibrationForm();
        ASSERT_NE(e, nullptr);
        e->Timer1Timer();
        expectWholeTexts(e, "energy calibration");
        EXPECT_TRUE(e->findChild<QLabel *>("NuclideHint")->isVisibleTo(e));
        shot(*e, shotName("energycal", l).c_str());
        e->close();
        pump(20);

        ASSERT_NE(menuEntry(w, "DEFINEROI"), nullptr);
        menuEntry(w, "DEFINEROI")->trigger();
        pump(20);
        QWidget *roi = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == "RoiForm" && t->isVisible())
                roi = t;
        ASSERT_NE(roi, nullptr);
        expectWholeTexts(roi, "ROI editor");
        auto *table = roi->findChild<QTableView *>("RoiVST");
        QHeaderView *header = table->horizontalHeader();
        for (int c = 1; c < header->count(); ++c) {
            const QString text = table->model()->headerData(c, Qt::Horizontal).toString();
            // The style draws a header's text inside its margins, cut with an
            // ellipsis where it does not fit.
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin);
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(text) + 2 * margin)
                << text.toStdString();
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c),
                      table->viewport()->width())
                << text.toStdString();
        }
        shot(*roi, shotName("roi_editor", l).c_str());
        roi->close();
        pump(20);
    }
    SetEnergyCalibration(3, 0, 0, 0, 0);
}

// The instrument windows: the preset dialog with its four tabs side by side,
// the hardware setup and the alarm monitor.
TEST_F(LanguageTextsTest, InstrumentWindows)
{
    QumaWin &w = shown();
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.label);
        choose(w, l.label);

        ASSERT_NE(menuEntry(w, "SERVICE"), nullptr);
        menuEntry(w, "SERVICE")->trigger();
        pump(20);
        instrument::TPresetService *p = instrument::presetServiceForm();
        ASSERT_NE(p, nullptr);
        expectWholeTexts(p, "preset dialog");
        auto *tabs = p->findChild<QTabWidget *>("PageControl")->tabBar();
        const QRect last = tabs->tabRect(tabs->count() - 1);
        EXPECT_LE(last.right(), tabs->width()) << "every tab in view, no scroll arrows";
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_GE(tabs->tabRect(i).width(),
                      tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                << tabs->tabText(i).toStdString();
        shot(*p, shotName("preset", l).c_str());
        p->close();
        pump(20);

        ASSERT_NE(menuEntry(w, "SETUP"), nullptr);
        menuEntry(w, "SETUP")->trigger();
        pump(20);
        instrument::TSetup *s = instrument::setupForm();
        ASSERT_NE(s, nullptr);
        expectWholeTexts(s, "hardware setup");
        shot(*s, shotName("setup", l).c_str());
        s->close();
        pump(20);

        ASSERT_NE(w.alarmMonitorForm(), nullptr);
        w.alarmMonitorForm()->AddButtonClick();
        w.alarmMonitorForm()->show();
        pump(20);
        expectWholeTexts(w.alarmMonitorForm(), "alarm monitor");
        shot(*w.alarmMonitorForm(), shotName("alarm_monitor", l).c_str());
        w.alarmMonitorForm()->DeleteAlarmRatemeter(0);
        w.alarmMonitorForm()->close();
        pump(20);
    }
}

// The main window after the change: its menus and bars in the language, and
// the start and stop buttons as the idle port stands (stop not active).
TEST_F(LanguageTextsTest, MainWindowAfterTheChange)
{
    QumaWin &w = shown();
    for (int port = 1; port <= GetNumberOfLocalPorts(); ++port)
        StartStopAcquisition(port, 0, 0);
    w.timer3Timer();
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.label);
        choose(w, l.label);
        QToolButton *stop = w.menuDefinitions()->stopButton();
        QToolButton *start = w.menuDefinitions()->startButton();
        ASSERT_TRUE(stop && start);
        EXPECT_FALSE(stop->isEnabled()) << "nothing acquires";
        EXPECT_TRUE(start->isEnabled());
        expectWholeTexts(&w, "main window");
        for (QMenu *m : w.menuBar()->findChildren<QMenu *>()) {
            expectWholeTexts(m, "menu " + m->title().toStdString(), 0);
            // A menu key the language has no caption for is never shown as
            // the key itself.
            EXPECT_FALSE(m->title().endsWith("_S")) << m->title().toStdString();
            for (const QAction *a : m->actions())
                EXPECT_FALSE(a->text().endsWith("_S")) << a->text().toStdString();
        }
        shot(w, shotName("main", l).c_str());
    }
}
