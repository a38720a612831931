// The hardware setup on every family of the default installation in each of
// the four languages: every caption of every page stands whole in its
// control and no control lies over another; and the setup's questions and
// refusals (Clear Spectrum's question, a value outside its range, a high
// voltage above the detector's limit or on a card that takes none) speak
// the chosen language, with its buttons, whole in a box over the setup.
// With $QUMA_SHOTS set, each page and box is kept as a picture.
#include "setupfixture.h"

#include "include/Qumaint32.h"
#include "platform/ui.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <set>

namespace setuplanguages {

using namespace setuptest;

struct Language {
    const char *label; // as the language choice lists it
    const char *file;  // in the pictures' names
};
const Language kLanguages[] = {
    {.label = "english", .file = "english"},
    {.label = "deutsch", .file = "deutsch"},
    {.label = "fran\u00e7ais", .file = "francais"},
    {.label = "italiano", .file = "italiano"},
};

void PrintTo(const Language &l, std::ostream *os) { *os << l.file; }

std::string describe(const QWidget *w)
{
    return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
}

// A control whose text is shown on it (labels, buttons, boxes, edits).
bool isControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QSlider *>(w);
}

// The parts of a page that fail to show: a caption wider than its control,
// and two controls over each other.
std::vector<std::string> faultsOf(QWidget &page)
{
    std::vector<std::string> faults;
    std::vector<std::pair<QWidget *, QRect>> controls;
    for (QWidget *w : page.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&page))
            continue;
        const QFontMetrics fm(w->font());
        const auto tooNarrow = [&](const QString &text, int room) {
            const QString shown = QString(text).remove('&');
            if (!shown.isEmpty() && fm.horizontalAdvance(shown) > room)
                faults.push_back(describe(w) + " cuts \"" + shown.toStdString() + "\" (" +
                                 std::to_string(fm.horizontalAdvance(shown)) + " px in " +
                                 std::to_string(room) + ")");
        };
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && l->pixmap().isNull() &&
                                                 l->textFormat() != Qt::RichText &&
                                                 !Qt::mightBeRichText(l->text()))
            tooNarrow(l->text(), l->contentsRect().width());
        else if (auto *b = qobject_cast<QPushButton *>(w))
            tooNarrow(b->text(), b->width() - 4);
        else if (auto *c = qobject_cast<QCheckBox *>(w); c && c->width() < c->sizeHint().width())
            tooNarrow(c->text(), c->width() - (c->sizeHint().width() -
                                               fm.horizontalAdvance(QString(c->text()).remove('&'))));
        else if (auto *r = qobject_cast<QRadioButton *>(w); r && r->width() < r->sizeHint().width())
            tooNarrow(r->text(), r->width() - (r->sizeHint().width() -
                                               fm.horizontalAdvance(QString(r->text()).remove('&'))));
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            tooNarrow(g->title(), g->width() - 8);
        if (isControl(w) && !isControl(w->parentWidget()))
            controls.emplace_back(w, QRect(w->mapTo(&page, QPoint(0, 0)), w->size()));
    }
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].second.intersects(controls[j].second))
                faults.push_back(describe(controls[i].first) + " over " +
                                 describe(controls[j].first));
    return faults;
}

class SetupLanguagesTest : public SetupDialogTest,
                           public ::testing::WithParamInterface<Language> {};

// One port of each family (card letter and flavour) of the default
// installation, each page of its setup in the language.
TEST_P(SetupLanguagesTest, EveryFamilysPagesShowWholeCaptionsAndNoControlOverAnother)
{
    const Language &l = GetParam();
    QumaWin &w = startOnPort(1);
    chooseLanguage(w, l.label);
    std::set<std::pair<char, char>> seen;
    int families = 0;
    for (int port = 1; port <= GetNumberOfLocalPorts(); ++port) {
        const char type = GetCardType(port, 0);
        if (type == ' ' || type == 0 || !seen.insert({type, GetCardFlavor(port, 0)}).second)
            continue;
        SCOPED_TRACE("port " + std::to_string(port));
        ASSERT_TRUE(toPort(w, port));
        TSetup &s = openSetup(w);
        ++families;
        auto *tabs = child<QTabWidget>(s, "PageControl");
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            s.pollTick(); // the page shows what the card holds (the monitor's meters)
            pump(5);
            QWidget &page = *tabs->widget(i);
            SCOPED_TRACE(page.objectName().toStdString());
            for (const std::string &fault : faultsOf(page))
                ADD_FAILURE() << fault;
            shot(s, ("setup_" + s.modelName() + "_port" + std::to_string(port) + "_" +
                     page.objectName().toStdString() + "_" + l.file)
                        .c_str());
        }
        // The buttons below the pages too.
        for (const char *name : {"ExitButton", "ClearButton"}) {
            if (auto *b = s.findChild<QPushButton *>(name); b && b->isVisible()) {
                EXPECT_GE(b->width() - 4,
                          b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')))
                    << name;
            }
        }
        s.close();
        delete &s;
        pump(10);
    }
    EXPECT_GE(families, 5) << "families of the default installation";
    boxes->texts.clear();
    chooseLanguage(w, "english");
}

INSTANTIATE_TEST_SUITE_P(Languages, SetupLanguagesTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language> &i) {
                             return std::string(i.param.file);
                         });

// What a box showed, and whether it showed it whole over the setup.
struct Shown {
    QString text;
    QStringList buttons;
    bool whole = false;
    bool overSetup = false;
};

// Answers the next message box with the button of `answer` (or closes it),
// keeping what it showed and its picture.
class BoxWatch {
public:
    BoxWatch(QWidget &setup, int answer, std::string picture)
        : setup(setup), answer(answer), picture(std::move(picture))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }
    std::vector<Shown> shown;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("watched").toBool())
            return;
        box->setProperty("watched", true);
        Shown s;
        s.text = box->text();
        for (QAbstractButton *b : box->buttons())
            s.buttons << QString(b->text()).remove('&');
        const QLabel *label = box->findChild<QLabel *>("qt_msgbox_label");
        const QRect screen = box->screen()->availableGeometry();
        s.whole = label && label->height() >= label->heightForWidth(label->width()) &&
                  screen.contains(box->frameGeometry());
        s.overSetup = setup.frameGeometry().contains(box->frameGeometry().center());
        shown.push_back(s);
        shot(*box, picture.c_str());
        if (auto *b = box->findChild<QAbstractButton *>(QString("Button%1").arg(answer)))
            b->click();
        else
            box->done(0);
    }
    QWidget &setup;
    int answer;
    std::string picture;
    QTimer timer;
    quma::test::ModalBound bound;
};

// The setup's questions and refusals in each language: its own text, whole,
// with buttons in the language, over the setup; nothing is changed by a
// refusal or by Cancel.
TEST_F(SetupDialogTest, QuestionsAndRefusalsSpeakEachLanguageWholeOverTheSetup)
{
    constexpr int kVelkrin = 3, kZemx = 5, kPro = 7;
    QumaWin &w = startOnPort(kZemx);
    boxes.reset(); // the boxes are watched by each case
    struct Box {
        const char *what;
        int port;
        std::function<void(TSetup &)> ask;
        int answer;
        // The text told per language, in kLanguages' order.
        const char *told[4];
        const char *cancel[4]; // the cancelling button, or null for a lone Ok
    } cases[] = {
        {.what = "clear",
         .port = kZemx,
         .ask =
             [](TSetup &s) {
                 StartStopAcquisition(kZemx, 0, 1);
                 auto *clear = s.findChild<QPushButton *>("ClearButton");
                 clear->setFocus();
                 QTest::keyClick(clear, Qt::Key_Space);
             },
         .answer = platform::IDCANCEL,
         .told = {"Clear actual spectrum?", "Aktuelles Spektrum l\u00f6schen?",
                  "Effacer le spectre actuel\u00a0?", "Cancella spettro attuale?"},
         .cancel = {"Cancel", "Abbrechen", "Annuler", "Annulla"}},
        {.what = "range",
         .port = kZemx,
         .ask =
             [](TSetup &s) {
                 showPage(s, instrument::PageGain);
                 typeInto(control<QDoubleSpinBox>(s, "FineGainEdit"), "5.5");
             },
         .answer = platform::IDOK,
         .told = {"Port 5: 5.5 is outside the range 0 to 2; nothing was sent to the instrument.",
                  "Port 5: 5.5 liegt au\u00dferhalb des Bereichs 0 bis 2; an das Ger\u00e4t "
                  "wurde nichts gesendet.",
                  "Port 5 : 5.5 est hors de la plage 0 \u00e0 2 ; rien n'a \u00e9t\u00e9 "
                  "envoy\u00e9 \u00e0 l'instrument.",
                  "Porta 5: 5.5 \u00e8 fuori dall'intervallo da 0 a 2; non \u00e8 stato inviato "
                  "nulla allo strumento."},
         .cancel = {}},
        {.what = "hv_limit",
         .port = kVelkrin,
         .ask =
             [](TSetup &s) {
                 showPage(s, instrument::PageHV);
                 typeInto(control<QSpinBox>(s, "HVVal"), "2000");
             },
         .answer = platform::IDOK,
         .told = {"2000\u00a0V is above the detector limit",
                  "2000\u00a0V liegt \u00fcber der Detektorgrenze",
                  "2000\u00a0V d\u00e9passe la limite du d\u00e9tecteur",
                  "2000\u00a0V supera il limite del rivelatore"},
         .cancel = {}},
        {.what = "hv_none",
         .port = kPro,
         .ask =
             [](TSetup &s) {
                 SetHVLimit(kPro, 0, 0);
                 showPage(s, instrument::PageHV);
                 typeInto(control<QSpinBox>(s, "HVVal"), "900");
             },
         .answer = platform::IDOK,
         .told = {"the detector limit is 0\u00a0V", "Detektorgrenze ist 0\u00a0V",
                  "limite du d\u00e9tecteur est 0\u00a0V", "limite del rivelatore \u00e8 0\u00a0V"},
         .cancel = {}},
    };
    for (size_t li = 0; li < std::size(kLanguages); ++li) {
        const Language &l = kLanguages[li];
        chooseLanguage(w, l.label);
        for (const Box &c : cases) {
            SCOPED_TRACE(std::string(l.file) + " " + c.what);
            ASSERT_TRUE(toPort(w, c.port));
            const int64_t hv = GetHV(c.port, 0);
            const int64_t gain = GetFineGain(c.port, 0);
            TSetup &s = openSetup(w);
            s.move(150, 120);
            pump(20);
            std::vector<Shown> shown;
            {
                BoxWatch watch(s, c.answer, std::string("setup_box_") + c.what + "_" + l.file);
                c.ask(s);
                EXPECT_TRUE(pumpUntil([&] { return !watch.shown.empty(); }, 5000))
                    << "no box within 5 s";
                pump(20);
                shown = watch.shown;
            }
            StartStopAcquisition(c.port, 0, 0);
            ASSERT_EQ(shown.size(), 1u);
            const QString told = QString::fromUtf8(c.told[li]);
            EXPECT_TRUE(shown[0].text.contains(told))
                << shown[0].text.toStdString() << "\n  wanted " << told.toStdString();
            EXPECT_FALSE(shown[0].text.contains("%s")) << shown[0].text.toStdString();
            EXPECT_TRUE(shown[0].whole) << "cut or off the screen";
            EXPECT_TRUE(shown[0].overSetup) << "not over the setup";
            if (c.cancel[li]) {
                EXPECT_TRUE(shown[0].buttons.contains(QString::fromUtf8(c.cancel[li])))
                    << shown[0].buttons.join('|').toStdString();
            }
            EXPECT_EQ(GetHV(c.port, 0), hv) << "a refusal changes nothing";
            EXPECT_EQ(GetFineGain(c.port, 0), gain) << "a refusal changes nothing";
            s.close();
            delete &s;
            pump(10);
        }
    }
    chooseLanguage(w, "english");
    SetHVLimit(kPro, 0, 1000);
}

} // namespace setuplanguages
