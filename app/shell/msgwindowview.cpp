#include "app/shell/msgwindowview.h"

#include "base/cp1252.h"

#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <string>

namespace shell {

namespace {

QString q(const char *cp1252) { return base::fromCp1252(cp1252 ? cp1252 : ""); }

// The window's font: Arial at 13 pixels (Liberation Sans has its metrics).
QFont windowFont()
{
    QFont f("Arial");
    f.setPixelSize(13);
    return f;
}

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The text in lines no wider than width: its own lines, each broken where it
// would pass the width, after a '/', '\\' or blank where there is one in
// the line's last third, else anywhere (a long file name has no blanks). A
// break put in is a line separator (U+2028), so that the text without them
// is the text given.
QString wrapped(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    for (QString line : text.split('\n')) {
        const bool carriage = line.endsWith('\r');
        if (carriage)
            line.chop(1);
        QStringList out;
        while (metrics.horizontalAdvance(line) > width && line.size() > 1) {
            qsizetype fits = 1;
            while (fits < line.size() && metrics.horizontalAdvance(line.left(fits + 1)) <= width)
                ++fits;
            qsizetype cut = fits;
            for (qsizetype i = fits; i > fits * 2 / 3; --i)
                if (line[i - 1] == '/' || line[i - 1] == '\\' || line[i - 1] == ' ') {
                    cut = i;
                    break;
                }
            out << line.left(cut);
            line.remove(0, cut);
        }
        out << line + (carriage ? QStringLiteral("\r") : QString());
        lines << out.join(QChar::LineSeparator);
    }
    return lines.join('\n');
}

// The width of the text's widest line.
int widestLine(const QString &text, const QFontMetrics &metrics)
{
    int widest = 0;
    for (const QString &line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(QString(line).remove('\r')));
    return widest;
}

// A layout whose texts outlive the library's call.
struct LayoutCopy {
    TMessageWindowLayout layout{};
    std::string caption, text, ok, no, cancel;
    explicit LayoutCopy(const TMessageWindowLayout &l)
        : layout(l), caption(l.Caption ? l.Caption : ""), text(l.Text ? l.Text : ""),
          ok(l.OkCaption ? l.OkCaption : ""), no(l.NoCaption ? l.NoCaption : ""),
          cancel(l.CancelCaption ? l.CancelCaption : "")
    {
        layout.Caption = caption.c_str();
        layout.Text = text.c_str();
        layout.OkCaption = ok.c_str();
        layout.NoCaption = no.c_str();
        layout.CancelCaption = cancel.c_str();
    }
};

} // namespace

MessageWindow::MessageWindow(const TMessageWindowLayout &l, QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("TMsgForm");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    setFont(windowFont());
    setWindowTitle(q(l.Caption));
    // A text of several lines (its own, or broken to the panel's width) makes
    // the window taller by as many lines: every part below the text moves
    // down.
    const QFontMetrics metrics(windowFont());
    const QString shown = wrapped(q(l.Text), metrics, std::max(l.PanelWidth, 20));
    const int extra =
        int(shown.count('\n') + shown.count(QChar::LineSeparator)) * metrics.lineSpacing();
    setFixedSize(std::max(l.ClientWidth, 120), std::max(l.ClientHeight, 91) + extra);

    // Along the top a white panel with the kind's picture and the text.
    auto *top = new QFrame(this);
    top->setObjectName("TopPanel");
    top->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    top->setPalette(white);
    top->setGeometry(0, 0, width(), 38 + extra);

    auto *picture = new QLabel(top);
    picture->setObjectName(l.Kind == 2                    ? "QuestionImage"
                           : (l.Kind == 0 || l.Kind == 3) ? "StopImage"
                                                          : "MsgImage");
    const QStyle::StandardPixmap icon = l.Kind == 2 ? QStyle::SP_MessageBoxQuestion
                                        : (l.Kind == 0 || l.Kind == 3)
                                            ? QStyle::SP_MessageBoxCritical
                                            : QStyle::SP_MessageBoxInformation;
    picture->setPixmap(style()->standardIcon(icon).pixmap(30, 30));
    picture->setGeometry(14, 3, 30, 30);

    auto *text = new QLabel(shown, top);
    text->setObjectName("MsgPanel");
    text->setTextFormat(Qt::PlainText);
    text->setGeometry(57, 8, l.PanelWidth, 25 + extra);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(0, 39 + extra, width(), 3);

    const char *captions[3] = {l.OkCaption, l.NoCaption, l.CancelCaption};
    const char *names[3] = {"OKButton", "NoButton", "CancelButton"};
    const int lefts[3] = {l.OkLeft, l.NoLeft, l.CancelLeft};
    const bool visible[3] = {l.OkVisible != 0, l.NoVisible != 0, l.CancelVisible != 0};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(q(captions[i]), this);
        b->setObjectName(names[i]);
        b->setGeometry(lefts[i], 62 + extra, 95, 25);
        b->setVisible(visible[i]);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [i] { MessageWindowButtonPressed(i); });
        buttons[i] = b;
    }
    buttons[0]->setEnabled(l.OkEnabled != 0);
    buttons[0]->setDefault(l.OkVisible && l.OkEnabled);

    progress = new QProgressBar(this);
    progress->setObjectName("ProgressBar");
    progress->setTextVisible(false);
    progress->setGeometry(8, 72 + extra, std::max(l.BarWidth, 0), 10);
    progress->setRange(0, std::max(l.BarMaximum, 1));
    progress->setValue(0);
    progress->setVisible(l.BarVisible != 0);
    QPalette navy = progress->palette();
    navy.setColor(QPalette::Highlight, QColor(0, 0, 128));
    progress->setPalette(navy);

    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(100);
    connect(countdownTimer, &QTimer::timeout, this, &MessageWindow::countdownTick);
    runningTimer = new QTimer(this);
    runningTimer->setInterval(200);
    connect(runningTimer, &QTimer::timeout, this, &MessageWindow::runningTick);
    if (l.RunningBar)
        runningTimer->start();
    else if (l.CountdownMs > 0)
        countdownTimer->start();

    if (l.Hourglass) {
        hourglass = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Centred on the screen.
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QPushButton *MessageWindow::button(int answer) const
{
    return answer >= 0 && answer < 3 ? buttons[answer] : nullptr;
}

void MessageWindow::closedByLibrary()
{
    countdownTimer->stop();
    runningTimer->stop();
    for (QPushButton *b : buttons)
        b->setEnabled(false);
    if (hourglass) {
        hourglass = false;
        QApplication::restoreOverrideCursor();
    }
}

void MessageWindow::countdownTick()
{
    // The library closes the window when its count-down has run out.
    progress->setValue(MessageWindowCountdownPosition());
}

void MessageWindow::runningTick()
{
    const int next = progress->value() + 1;
    progress->setValue(next > progress->maximum() ? progress->minimum() : next);
}

void MessageWindow::reject()
{
    if (buttons[2]->isVisible() && buttons[2]->isEnabled())
        buttons[2]->click();
}

void MessageWindow::closeEvent(QCloseEvent *event)
{
    // The window has no close button; only its buttons and the library end it.
    event->ignore();
}

MessageWindowView::MessageWindowView(QWidget *owner) : owner(owner)
{
    TMessageWindowView v{};
    v.Context = this;
    v.TextWidth = &MessageWindowView::textWidth;
    v.Show = &MessageWindowView::show;
    v.Closed = &MessageWindowView::closed;
    v.Release = &MessageWindowView::release;
    InstallMessageWindowView(&v);
}

MessageWindowView::~MessageWindowView()
{
    InstallMessageWindowView(nullptr);
    if (current) {
        current->closedByLibrary();
        delete current.data();
    }
}

int32_t MessageWindowView::textWidth(void *, const char *text)
{
    try {
        if (onGuiThread())
            return widestLine(q(text), QFontMetrics(windowFont()));
    } catch (...) {
    }
    return static_cast<int32_t>(std::string(text ? text : "").size() * 13 / 2);
}

void MessageWindowView::showOnGuiThread(const TMessageWindowLayout &layout)
{
    if (current) {
        current->closedByLibrary();
        delete current.data();
    }
    current = new MessageWindow(layout, owner);
    current->show();
    current->raise();
    if (QPushButton *ok = current->button(0); ok->isVisible() && ok->isEnabled())
        ok->setFocus();
}

// The library may show a window from another thread (a script); the widgets
// are made on the main thread.
void MessageWindowView::show(void *context, const TMessageWindowLayout *layout)
{
    auto *self = static_cast<MessageWindowView *>(context);
    if (!layout)
        return;
    try {
        if (onGuiThread()) {
            self->showOnGuiThread(*layout);
            return;
        }
        auto copy = std::make_shared<LayoutCopy>(*layout);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, copy] { self->showOnGuiThread(copy->layout); },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

void MessageWindowView::closed(void *context)
{
    auto *self = static_cast<MessageWindowView *>(context);
    auto job = [self] {
        if (self->current)
            self->current->closedByLibrary();
    };
    if (onGuiThread())
        job();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), job, Qt::QueuedConnection);
}

void MessageWindowView::release(void *context)
{
    auto *self = static_cast<MessageWindowView *>(context);
    auto job = [self] {
        if (self->current) {
            self->current->closedByLibrary();
            self->current->hide();
            self->current->deleteLater();
            self->current = nullptr;
        }
    };
    if (onGuiThread())
        job();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), job, Qt::QueuedConnection);
}

} // namespace shell
