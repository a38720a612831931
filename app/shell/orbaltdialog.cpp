#include "app/shell/orbaltdialog.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <climits>

#include "ui/ipedit.h"
#include "app/shell/formplace.h"
#include "app/shell/msgbox.h"
#include "app/shell/orbaltlist.h"
#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "ui/screenplace.h"

namespace shell {

namespace {

int g_turnMs = 1000;
constexpr const char *kPlace = "ORBALTLogin";
constexpr const char *kLastServer = "LastOrbaltServerIP";

void setBusyCursor(bool &busy, bool on)
{
    if (busy == on)
        return;
    busy = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool g_cursor = false; // the dialog's hourglass is shown

} // namespace

void OrbaltLoginDialog::setTurnMs(int ms) { g_turnMs = ms; }

// FormCreate: the controls, the connection timer (stopped, one turn, ten
// seconds) and the port of the active window.
OrbaltLoginDialog::OrbaltLoginDialog(int port, OrbaltLists &shared, QWidget *parent)
    : QDialog(parent), portNumber(port), lists(shared), reader(new OrbaltListReader(this)),
      connectionTimer(new QTimer(this))
{
    setObjectName("ORBALTLoginDialog");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    serverIpLabel = new QLabel("ORBALT Server &IP");
    serverIpLabel->setObjectName("ServerIPLabel");
    serverIpEdit = new ui::IpEdit;
    serverIpEdit->setObjectName("ORBALTServerIPEdit");
    serverIpEdit->setMinimumWidth(serverIpEdit->fontMetrics().horizontalAdvance("000.000.000.000") +
                                  40);
    serverIpLabel->setBuddy(serverIpEdit->field(1));
    getInstrumentListButton = new QPushButton;
    getInstrumentListButton->setObjectName("GetInstrumentListButton");

    availableInstrumentsGroupBox = new QGroupBox;
    availableInstrumentsGroupBox->setObjectName("AvailableInstrumentsGroupBox");
    channelLabel = new QLabel;
    channelLabel->setObjectName("ChannelLabel");
    availableInstrumentsBox = new QComboBox;
    availableInstrumentsBox->setObjectName("AvailableInstrumentsBox");
    availableInstrumentsBox->setMinimumWidth(180);
    channelLabel->setBuddy(availableInstrumentsBox);
    groupLabel = new QLabel;
    groupLabel->setObjectName("GroupLabel");
    groupText = new QLineEdit;
    groupText->setObjectName("GroupText");
    groupText->setEnabled(false);
    groupLabel->setBuddy(groupText);
    auto *grid = new QGridLayout(availableInstrumentsGroupBox);
    grid->addWidget(channelLabel, 0, 0);
    grid->addWidget(availableInstrumentsBox, 0, 1);
    grid->addWidget(groupLabel, 1, 0);
    grid->addWidget(groupText, 1, 1);

    actionButton = new QPushButton;
    actionButton->setObjectName("ActionButton");
    actionButton->setEnabled(false);
    quitButton = new QPushButton;
    quitButton->setObjectName("QuitButton");

    auto *server = new QHBoxLayout;
    server->addWidget(serverIpLabel);
    server->addWidget(serverIpEdit);
    server->addWidget(getInstrumentListButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(actionButton);
    buttons->addWidget(quitButton);
    auto *top = new QVBoxLayout(this);
    top->addLayout(server);
    top->addWidget(availableInstrumentsGroupBox);
    top->addLayout(buttons);

    connectionTimer->setInterval(g_turnMs);
    connect(connectionTimer, &QTimer::timeout, this, [this] { checkConnectionTimer(); });
    connect(reader, &OrbaltListReader::finished, this, [this](bool found) { listFinished(found); });
    connect(getInstrumentListButton, &QPushButton::clicked, this,
            [this] { getInstrumentListClick(); });
    connect(availableInstrumentsBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { availableInstrumentsBoxChange(index); });
    connect(quitButton, &QPushButton::clicked, this, &QDialog::close);
    connect(actionButton, &QPushButton::clicked, this, [this] {
        if (registerMode)
            registerClick();
        else
            deregisterClick();
    });
}

OrbaltLoginDialog::~OrbaltLoginDialog() { setBusyCursor(g_cursor, false); }

bool OrbaltLoginDialog::connectionTimerActive() const { return connectionTimer->isActive(); }

bool OrbaltLoginDialog::listBusy() const { return reader->busy(); }

std::string OrbaltLoginDialog::serverAddress() const
{
    if (!portAddress.empty())
        return portAddress;
    return serverIpEdit->ipString().toStdString();
}

void OrbaltLoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!shown) {
        shown = true;
        formShow();
    }
}

// FormShow: captions, then the mode's own part.
void OrbaltLoginDialog::formShow()
{
    getInstrumentListButton->setText("&" + lang2Text(167, "Get Instrument List"));
    availableInstrumentsGroupBox->setTitle(" " + lang2Text(166, "Available Instruments"));
    groupLabel->setText(lang2Text(165, "Group"));
    quitButton->setText(langText(157, "&Quit"));
    channelLabel->setText("&" + langText(32, "Channel"));
    serverIpEdit->setUiReady(true);

    const Settings settings(platform::installationSection());
    if (registerMode) {
        setWindowTitle(lang2Text(168, "ORBALT Register Dialog"));
        actionButton->setText("&" + lang2Text(163, "Register"));
        serverIpEdit->setIpString(
            QString::fromStdString(settings.readString(kLastServer, "127.0.0.1")));
        getInstrumentListButton->setDefault(true);
        serverIpEdit->field(1)->setFocus();
    } else {
        setWindowTitle(lang2Text(169, "ORBALT Deregister Dialog"));
        actionButton->setText("&" + lang2Text(164, "Deregister"));
        uint8_t kind = 0;
        if (GetTCPConnected(portNumber, &kind)) {
            int32_t index = 0;
            unsigned char text[256] = {0};
            GetPortTCPInfo(portNumber, &index, text, 255);
            portAddress = base::getShortString(text);
            serverIpEdit->setIpString(base::fromCp1252(portAddress));
            serverIpEdit->setEnabled(false);
            unsigned char first[256] = {0}, second[256] = {0}, third[256] = {0};
            GetPortTCPOrbaltInfo(portNumber, first, 255, second, 255, third, 255);
            instrument = base::getShortString(first);
            availableInstrumentsBox->clear();
            availableInstrumentsBox->addItem(base::fromCp1252(base::getShortString(second)));
            availableInstrumentsBox->setCurrentIndex(0);
            availableInstrumentsBox->setEnabled(false);
            groupText->setText(base::fromCp1252(base::getShortString(third)));
            getInstrumentListButton->hide();
            actionButton->setEnabled(true);
            actionButton->setDefault(true);
            actionButton->setFocus();
        }
    }
    adjustSize();
    const int x = static_cast<int>(settings.readInteger(std::string(kPlace) + "X", INT_MIN));
    const int y = static_cast<int>(settings.readInteger(std::string(kPlace) + "Y", INT_MIN));
    if (x != INT_MIN && y != INT_MIN) {
        ui::moveOnScreen(this, {x, y});
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

// Reads the server's instruments: the channels of every unregistered
// instrument (register mode) or registered one (deregister mode).
void OrbaltLoginDialog::getInstrumentListClick()
{
    if (listBusy())
        return;
    getInstrumentListButton->setEnabled(false);
    setBusyCursor(g_cursor, true);
    lists.clear();
    availableInstrumentsBox->clear();
    groupText->clear();
    reader->start(serverAddress(), registerMode, &lists);
}

void OrbaltLoginDialog::listFinished(bool found)
{
    for (const std::string &channel : lists.channels)
        availableInstrumentsBox->addItem(base::fromCp1252(channel));
    if (availableInstrumentsBox->count() > 0) {
        availableInstrumentsBox->setCurrentIndex(0);
        availableInstrumentsBoxChange(0);
        actionButton->setEnabled(true);
        actionButton->setDefault(true);
        availableInstrumentsBox->setFocus();
    }
    setBusyCursor(g_cursor, false);
    emit listRead(found);
}

void OrbaltLoginDialog::availableInstrumentsBoxChange(int index)
{
    if (index >= 0 && index < static_cast<int>(lists.groups.size()))
        groupText->setText(base::fromCp1252(lists.groups[static_cast<size_t>(index)]));
}

// Registers the chosen channel of the chosen instrument on the dialog's port.
void OrbaltLoginDialog::registerClick()
{
    quitButton->setEnabled(false);
    availableInstrumentsBox->setEnabled(false);
    actionButton->setEnabled(false);
    setBusyCursor(g_cursor, true);
    const int index = availableInstrumentsBox->currentIndex();
    const std::string channel = base::toCp1252(availableInstrumentsBox->currentText());
    if (!channel.empty() && index >= 0 && index < static_cast<int>(lists.channels.size()) &&
        lists.channels[static_cast<size_t>(index)] == channel) {
        unsigned char server[256] = {0}, name[256] = {0}, kind[256] = {0};
        base::putShortString(server, serverAddress());
        base::putShortString(name, lists.instruments[static_cast<size_t>(index)]);
        base::putShortString(kind, channel);
        OrbaltRegisterInstrument(server, name, kind, portNumber);
    }
    startConnectionTimer();
}

void OrbaltLoginDialog::deregisterClick()
{
    quitButton->setEnabled(false);
    actionButton->setEnabled(false);
    setBusyCursor(g_cursor, true);
    const std::string channel = base::toCp1252(availableInstrumentsBox->currentText());
    if (!channel.empty()) {
        unsigned char server[256] = {0}, name[256] = {0}, kind[256] = {0};
        base::putShortString(server, serverAddress());
        base::putShortString(name, instrument);
        base::putShortString(kind, channel);
        OrbaltDeregisterInstrument(server, name, kind, portNumber);
    }
    startConnectionTimer();
}

void OrbaltLoginDialog::startConnectionTimer()
{
    deadlineMs = platform::clock().monotonicMs() + static_cast<int64_t>(timeoutSeconds * 1000);
    connectionTimer->setInterval(g_turnMs);
    connectionTimer->start();
}

void OrbaltLoginDialog::stopConnectionTimer()
{
    connectionTimer->stop();
    quitButton->setEnabled(true);
    setBusyCursor(g_cursor, false);
}

void OrbaltLoginDialog::fail(int text, const char *fallback)
{
    raise();
    activateWindow();
    showMessageBox(this, base::toCp1252(langText(137, "Error")),
                   base::toCp1252(lang2Text(text, fallback)), 16, languageButtonTexts());
    quitButton->setFocus();
}

// Once a turn after an action: the port connected (disconnected) closes the
// dialog; ten seconds without it show the failure. Either way Quit works
// again.
void OrbaltLoginDialog::checkConnectionTimer()
{
    if (!connectionTimer->isActive())
        return;
    uint8_t kind = 0;
    const bool connected = GetTCPConnected(portNumber, &kind);
    const bool timedOut = platform::clock().monotonicMs() > deadlineMs;
    if (registerMode) {
        if (!connected && !timedOut)
            return;
        stopConnectionTimer();
        if (connected) {
            Settings settings(platform::installationSection());
            settings.writeString(kLastServer, serverAddress());
            accept();
            return;
        }
        fail(170, "Registration failed!");
    } else {
        if (connected && !timedOut)
            return;
        stopConnectionTimer();
        if (!connected) {
            accept();
            return;
        }
        fail(171, "Deregistration failed!");
    }
}

// Escape and the window's close button act only while Quit may be pressed.
void OrbaltLoginDialog::reject()
{
    if (quitButton->isEnabled() && !connectionTimer->isActive())
        QDialog::reject();
}

void OrbaltLoginDialog::done(int result)
{
    setBusyCursor(g_cursor, false);
    storePlace(this, kPlace);
    QDialog::done(result);
}

void OrbaltLoginDialog::closeEvent(QCloseEvent *event)
{
    if (connectionTimer->isActive()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace shell
