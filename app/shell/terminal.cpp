#include "app/shell/terminal.h"

#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/cardtraits.h"
#include "platform/ui.h"
#include "ui/screenplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <unistd.h>

namespace shell {

namespace {

QString langText(int index)
{
    unsigned char buffer[256] = {0};
    SetLangString(buffer, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buffer));
}

QString lang2Text(int index)
{
    unsigned char buffer[256] = {0};
    SetLang2String(buffer, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buffer));
}

constexpr int kMinWidth = 350, kMinHeight = 280;

} // namespace

TTermForm::TTermForm(const std::string &installationSection, QWidget *parent)
    : QWidget(parent, Qt::Window), section(installationSection)
{
    setObjectName("TermForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinWidth, kMinHeight);
    auto *bar = new QToolBar(this);
    bar->setObjectName("TermToolBar");
    bar->setGeometry(0, 0, 400, 40);
    bar->setIconSize(QSize(24, 24));
    const struct {
        const char *name;
        QStyle::StandardPixmap icon;
    } buttons[] = {{"TermClearButton", QStyle::SP_DialogResetButton},
                   {"TermLoadButton", QStyle::SP_DialogOpenButton},
                   {"TermSaveButton", QStyle::SP_DialogSaveButton},
                   {"TermPrintButton", QStyle::SP_FileDialogDetailedView},
                   {"TermExitButton", QStyle::SP_DialogCloseButton}};
    for (const auto &b : buttons) {
        auto *t = new QToolButton(bar);
        t->setObjectName(b.name);
        t->setIcon(style()->standardIcon(b.icon));
        t->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(t);
    }
    group = new QGroupBox(this);
    group->setObjectName("TerminalGroupBox");
    memo = new QPlainTextEdit(group);
    memo->setObjectName("Memo");
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    memo->installEventFilter(this);

    connect(findChild<QToolButton *>("TermClearButton"), &QToolButton::clicked, this,
            [this] { termClearClick(); });
    connect(findChild<QToolButton *>("TermExitButton"), &QToolButton::clicked, this,
            [this] { close(); });
    connect(findChild<QToolButton *>("TermLoadButton"), &QToolButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, lang2Text(87), QString(),
                                                          langText(144) + " (*.txt)");
        if (!file.isEmpty())
            sendFile(file);
    });
    connect(findChild<QToolButton *>("TermSaveButton"), &QToolButton::clicked, this, [this] {
        QFileDialog dialog(this, lang2Text(88), QString(), langText(144) + " (*.txt)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("txt");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            saveLines(dialog.selectedFiles().first());
    });
    connect(findChild<QToolButton *>("TermPrintButton"), &QToolButton::clicked, this, [this] {
        char dir[256] = {0};
        GetCONFIGDirectory(dir);
        std::string file = dir;
        if (!file.empty() && file.back() != '/')
            file += '/';
        file += "Temp.txt";
        if (saveLines(base::fromCp1252(file))) {
            SetTextFileFont("MS LineDraw", 1.5);
            PrintTextFile(file.c_str(), "", "");
        }
    });
    timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [this] { timer1Timer(); });
    waitMs = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
}

TTermForm::~TTermForm() = default;

QString TTermForm::filterAmpersand(QString text) { return text.remove('&'); }

QString TTermForm::frameCaption() const { return group->title(); }
QString TTermForm::text() const { return memo->toPlainText(); }

void TTermForm::showEvent(QShowEvent *event)
{
    if (!shown) {
        shown = true;
        formShow();
    }
    QWidget::showEvent(event);
}

void TTermForm::formShow()
{
    Settings settings(section);
    const int x = static_cast<int>(settings.readInteger("TerminalX", 0));
    const int y = static_cast<int>(settings.readInteger("TerminalY", 0));
    const int w = static_cast<int>(settings.readInteger("TerminalXW", 280));
    const int h = static_cast<int>(settings.readInteger("TerminalYW", 350));
    resize(std::max(w, kMinWidth), std::max(h, kMinHeight));
    ui::moveOnScreen(this, {x, y});

    findChild<QToolButton *>("TermClearButton")->setToolTip(filterAmpersand(langText(95)));
    findChild<QToolButton *>("TermExitButton")->setToolTip(filterAmpersand(langText(7)));
    findChild<QToolButton *>("TermSaveButton")->setToolTip(filterAmpersand(lang2Text(88)));
    findChild<QToolButton *>("TermPrintButton")->setToolTip(filterAmpersand(langText(105)));
    findChild<QToolButton *>("TermLoadButton")->setToolTip(filterAmpersand(lang2Text(87)));

    terminalPort = GetActualPort();
    const char *model = cards::name(GetCardType(terminalPort, 0), cards::Terminal);
    QString name = model ? model : "";
    // An instrument registered through an instrument server is named as the
    // server names it: its card type is what the network reports for every
    // instrument, not its model.
    unsigned char instrument[256] = {}, channel[256] = {}, extra[256] = {};
    GetPortTCPOrbaltInfo(terminalPort, instrument, 255, channel, 255, extra, 255);
    if (const std::string served = base::getShortString(instrument); !served.empty())
        name = base::fromCp1252(served) + " ";
    // A local instrument's serial link; a network instrument has none: its
    // port names the address it is reached at.
    QString link;
    uint8_t kind = 0;
    if (GetTCPConnected(terminalPort, &kind)) {
        int32_t index = 0;
        unsigned char address[256] = {};
        GetPortTCPInfo(terminalPort, &index, address, 255);
        link = base::fromCp1252(base::getShortString(address));
    } else {
        int32_t comPort = 0, speed = 0;
        GetCOMPortParameter(terminalPort, 0, &comPort, &speed);
        link = "COM" + QString::number(comPort) + ":" + QString::number(speed);
    }
    group->setTitle(" " + name + " " + langText(48) + ": " + QString::number(terminalPort) + " " +
                    link + " ");
    setWindowTitle(langText(187));
    layoutFrame();
    memo->setFocus();
    timer->start();
}

void TTermForm::received(int byte)
{
    QTextCursor c = memo->textCursor();
    switch (byte) {
    case 10:
        return;
    case 13:
        c.insertText("\n");
        break;
    case 8:
        c.deletePreviousChar();
        break;
    default:
        c.insertText(
            QString(QChar(base::fromCp1252(std::string(1, static_cast<char>(byte))).at(0))));
        break;
    }
    memo->setTextCursor(c);
}

void TTermForm::timer1Timer()
{
    timer->stop();
    int32_t value = 0;
    // At most a screenful per turn, so that a talkative instrument cannot
    // hold the window.
    for (int n = 0; n < 4096 && ReceiveVelkrin(terminalPort, 0, &value); ++n) {
        received(value & 0xFF);
        QCoreApplication::processEvents();
        if (!isVisible())
            return;
    }
    timer->start();
}

void TTermForm::termClearClick() { memo->clear(); }

void TTermForm::sendText(const QString &text)
{
    for (char ch : base::toCp1252(text))
        SendVelkrin(terminalPort, 0, static_cast<uint8_t>(ch));
}

bool TTermForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == memo && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return event->isAccepted();
    }
    return QWidget::eventFilter(watched, event);
}

// What the operator types goes to the instrument; the text area shows only
// what comes back. Escape is never sent: it closes the terminal.
void TTermForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QString typed = event->text();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        typed = "\r";
    else if (event->key() == Qt::Key_Backspace)
        typed = "\b";
    if (typed.isEmpty() || typed == QString(QChar(27))) {
        event->ignore();
        return;
    }
    sendText(typed);
    event->accept();
}

void TTermForm::sendFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    bool first = true;
    while (!f.atEnd()) {
        QString line = base::fromCp1252(f.readLine(4096).toStdString());
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (!first && waitMs)
            waitMs(1000);
        first = false;
        sendText(line.left(255));
        SendVelkrin(terminalPort, 0, 13);
        QCoreApplication::processEvents();
    }
}

// The lines go only into a regular file its user may write (never into a
// FIFO, which would hold the window until something reads it); a file that
// cannot be written is told with the reason, and nothing is printed.
bool TTermForm::saveLines(const QString &file) const
{
    std::string why;
    const int fd = base::openSaveTarget(QFile::encodeName(file).toStdString(), false, why);
    QFile f;
    if (fd >= 0 && !f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = QFile::encodeName(file).toStdString();
    }
    if (f.isOpen()) {
        const std::string text = base::toCp1252(memo->toPlainText());
        std::string out;
        for (char ch : text)
            out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        if (!text.empty())
            out += "\r\n";
        if (f.write(out.data(), static_cast<qint64>(out.size())) ==
                static_cast<qint64>(out.size()) &&
            f.flush())
            return true;
        why = QFile::encodeName(file).toStdString();
    }
    platform::ui().messageBox("I/O error: " + base::systemName(why), "I/O error",
                              platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

void TTermForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFrame();
}

void TTermForm::layoutFrame()
{
    group->setGeometry(10, 48, width() - 30, height() - 93);
    memo->setGeometry(16, 24, group->width() - 31, group->height() - 38);
}

void TTermForm::closeEvent(QCloseEvent *event)
{
    timer->stop();
    Settings settings(section);
    settings.writeInteger("TerminalX", x());
    settings.writeInteger("TerminalY", y());
    settings.writeInteger("TerminalXW", width());
    settings.writeInteger("TerminalYW", height());
    if (closed)
        closed();
    event->accept();
}

} // namespace shell
