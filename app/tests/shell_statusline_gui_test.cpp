// The message field of the main window's status line: a procedure's message
// longer than the field is cut visibly at its end and stays whole in the
// field's hint (over the field, and at once on a click), in every language;
// the status line keeps its one-line height, and what a test or script reads
// of the field is the whole text.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "base/cp1252.h"
#include "include/Qumaint32.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QTextDocumentFragment>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolTip>

#include <optional>
#include <string>

using namespace shelltest;
using shell::QumaWin;

namespace {

const QChar kEllipsis(0x2026);

QLabel *messageField(QumaWin &w) { return w.findChild<QLabel *>("StatusPanel0"); }

// A hint as the operator reads it.
QString hintText(const QString &hint)
{
    return QTextDocumentFragment::fromHtml(hint).toPlainText();
}

// The language chosen as the operator chooses it in the Program menu.
void chooseStatusLanguage(QumaWin &w, const char *label)
{
    w.chooseValue = [label](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
    };
    w.selectLanguageMenuClick();
    pump(20);
}

// A message queued as a procedure's Print queues it, until the main window's
// 1 s job has put it on the status line (each call of the job counts the
// shown message's seconds down by one).
bool showProcedureMessage(QumaWin &w, const QString &text, int code)
{
    SetProcMessage(base::toCp1252(text).c_str(), code);
    return pumpUntil(
        [&] {
            w.timer2Timer();
            return w.statusText(0) == text;
        },
        10000);
}

// The hint window on the screen, for its picture.
QWidget *shownHint()
{
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->inherits("QTipLabel"))
            return t;
    return nullptr;
}

} // namespace

// Long messages in English and German at a narrow, the reported and a wide
// window: cut with an ellipsis and whole in the hint where they do not fit,
// whole and without a hint where they do; the status line's height is that
// of the empty line throughout. Markup in a message is text, in the field and
// in its hint.
TEST_F(ShellTest, LongStatusMessagesEndInAnEllipsisAndStayWholeInTheHint)
{
    QumaWin &w = start();
    w.resize(1051, 700);
    w.show();
    pump(50);
    // The window keeps within its screen, which is 800 pixels wide here.
    w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QLabel *field = messageField(w);
    ASSERT_NE(field, nullptr);
    const int lineHeight = w.statusBar()->height();
    struct Message {
        const char *language, *name;
        QString text;
    } messages[] = {
        {.language = "english",
         .name = "english",
         .text = "Port 1 ENERCAL: No significant Cs-137 peak between channels 1550 and 1760 of "
                 "spectrum 1 (net 0.00 counts): not calibrated. Set the gain so that 662 keV "
                 "falls there, or calibrate in the Energy Calibration window."},
        {.language = "deutsch",
         .name = "deutsch",
         .text = QString::fromUtf8(
             "Port 1 ENERCAL: Kein deutlicher Cs-137-Peak zwischen den Kan\u00e4len 1550 und "
             "1760 von Spektrum 1 (netto 0,00 Impulse): nicht kalibriert. Stellen Sie die "
             "Verst\u00e4rkung so ein, dass 662 keV dort liegt, oder kalibrieren Sie im Fenster "
             "Energiekalibrierung.")},
        {.language = "english",
         .name = "markup",
         .text = "Port 2 LIMITS: <b>rate</b> > 5000 cps & dead time > 60 % on detector <i>A</i> "
                 "for 10 s: the run goes on, but its counts are not to be trusted. Move the "
                 "source away or choose a longer distance, then start again."},
    };
    struct Width {
        int pixels;
        bool cut;
    } widths[] = {{.pixels = 760, .cut = true}, {.pixels = 1051, .cut = true},
                  {.pixels = 3000, .cut = false}};
    for (const Message &m : messages) {
        SCOPED_TRACE(m.name);
        ASSERT_LE(m.text.size(), 255) << "a procedure message holds 255 characters";
        chooseStatusLanguage(w, m.language);
        w.resize(1051, 700);
        pump(20);
        ASSERT_TRUE(showProcedureMessage(w, m.text, 2)) << "the message on the status line";
        for (const Width &width : widths) {
            SCOPED_TRACE(width.pixels);
            w.resize(width.pixels, 700);
            pump(20);
            ASSERT_EQ(w.width(), width.pixels);
            const QString shown = field->text();
            EXPECT_EQ(w.statusText(0), m.text) << "what a script reads stays whole";
            EXPECT_EQ(w.statusBar()->height(), lineHeight) << "the status line stays one line";
            EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->contentsRect().width())
                << shown.toStdString();
            EXPECT_EQ(field->textFormat(), Qt::PlainText);
            if (width.cut) {
                EXPECT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
                EXPECT_TRUE(m.text.startsWith(shown.chopped(1))) << shown.toStdString();
                EXPECT_EQ(hintText(field->toolTip()), m.text);
            } else {
                EXPECT_EQ(shown, m.text);
                EXPECT_EQ(field->toolTip(), "") << "a message that fits has no hint";
            }
            shot(w, ("statusline_" + std::string(m.name) + "_" + std::to_string(width.pixels))
                        .c_str());
        }
    }
}

// The hint of a cut message appears over the field and at once on a click,
// with the whole text, also for an error (red); a short message is whole on
// the line, and a click on it opens nothing.
TEST_F(ShellTest, TheWholeStatusMessageIsShownOverTheFieldAndOnAClick)
{
    QumaWin &w = start();
    w.resize(1051, 700);
    w.show();
    pump(50);
    QLabel *field = messageField(w);
    ASSERT_NE(field, nullptr);
    const QString refusal =
        "Port 1 ENERCAL: No significant Cs-137 peak between channels 1550 and 1760 of spectrum 1 "
        "(net 0.00 counts): not calibrated. Set the gain so that 662 keV falls there, or "
        "calibrate in the Energy Calibration window.";
    ASSERT_TRUE(showProcedureMessage(w, refusal, -1)) << "the error on the status line";
    const QPoint middle = field->rect().center();

    QHelpEvent over(QEvent::ToolTip, middle, field->mapToGlobal(middle));
    QApplication::sendEvent(field, &over);
    ASSERT_TRUE(pumpUntil([] { return QToolTip::isVisible(); }, 5000))
        << "the hint over the cut message";
    EXPECT_EQ(hintText(QToolTip::text()), refusal);
    if (QWidget *hint = shownHint())
        shot(*hint, "statusline_hint");
    QToolTip::hideText();
    ASSERT_TRUE(pumpUntil([] { return !QToolTip::isVisible(); }, 5000)) << "the hint gone";

    QTest::mouseClick(field, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(pumpUntil([] { return QToolTip::isVisible(); }, 5000))
        << "the hint after a click on the cut message";
    EXPECT_EQ(hintText(QToolTip::text()), refusal);
    QToolTip::hideText();
    ASSERT_TRUE(pumpUntil([] { return !QToolTip::isVisible(); }, 5000)) << "the hint gone";

    const QString saved = "Port 1 ACQSAVE: spectrum saved as ACQSAVE.SPC after 3 s real time";
    ASSERT_TRUE(showProcedureMessage(w, saved, 2)) << "the short message on the status line";
    EXPECT_EQ(field->text(), saved);
    EXPECT_EQ(field->toolTip(), "");
    QTest::mouseClick(field, Qt::LeftButton, {}, middle);
    pump(100);
    EXPECT_FALSE(QToolTip::isVisible()) << hintText(QToolTip::text()).toStdString();
}

// The program's own message on the status line (the start's ports without
// kept settings) is said again in the language the operator chooses while
// it shows; a procedure's message stays as the procedure wrote it.
TEST_F(ShellTest, TheProgramsMessageFollowsTheChosenLanguage)
{
    QumaWin &w = start();
    showStarted(w);
    const char *ports = "Ports 1, 2, 8, 9, 10, 11 ";
    ASSERT_EQ(w.statusText(0).toStdString(),
              std::string(ports) +
                  "keep no settings over a restart: HV, gains, mode and LLD/ULD are at their "
                  "defaults.");
    struct Case {
        const char *language;
        const char *said;
    };
    const Case cases[] = {
        {"deutsch", "behalten keine Einstellungen: HV, Verst\u00e4rkungen, Modus und LLD/ULD "
                    "stehen auf Vorgabe."},
        {"fran\u00e7ais", "sans r\u00e9glages gard\u00e9s au red\u00e9marrage : HV, gains, mode "
                          "et LLD/ULD par d\u00e9faut."},
        {"english", "keep no settings over a restart: HV, gains, mode and LLD/ULD are at their "
                    "defaults."},
    };
    for (const Case &c : cases) {
        chooseLanguage(w, c.language);
        EXPECT_EQ(w.statusText(0), QString::fromUtf8(ports) + QString::fromUtf8(c.said))
            << c.language;
        if (std::string(c.language) == "deutsch")
            shot(w, "status_message_german");
    }
    const QString printed = QStringLiteral("Sample 7 ready");
    ASSERT_TRUE(showProcedureMessage(w, printed, 1)) << "the procedure's message was not shown";
    chooseLanguage(w, "deutsch");
    EXPECT_EQ(w.statusText(0), printed);
    chooseLanguage(w, "english");
}
