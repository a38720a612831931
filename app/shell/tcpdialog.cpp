#include "app/shell/tcpdialog.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"

namespace shell {

namespace {

int g_waitTurnMs = 1000;
constexpr int kWaitTurns = 10;

} // namespace

void TcpDialog::setWaitTurnMs(int ms) { g_waitTurnMs = ms; }

TcpDialog::TcpDialog(const std::string &config, int activeWindow, bool adc, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), configDirectory(config),
      window(activeWindow), networkAdc(adc)
{
    setObjectName("TCPForm");
    setWindowTitle(langText(242, "TCP Connection"));
    group = new QGroupBox(" " + lang2Text(21, "Window") + " " + QString::number(window) + " ");
    group->setObjectName("WindowGroupBox");
    ipSelect = new QListWidget;
    ipSelect->setObjectName("IPSelect");
    ipSelect->setSortingEnabled(true);
    ipSelect->setMinimumHeight(90);
    specNumEdit = new QComboBox;
    specNumEdit->setObjectName("SpecNumEdit");
    auto *ipLabel = new QLabel(langText(236, "TCP Address"));
    ipLabel->setBuddy(ipSelect);
    auto *specLabel = new QLabel(langText(237, "Remote spectrum"));
    specLabel->setBuddy(specNumEdit);
    auto *grid = new QGridLayout(group);
    grid->addWidget(ipLabel, 0, 0);
    grid->addWidget(ipSelect, 1, 0, 1, 2);
    grid->addWidget(specLabel, 2, 0);
    grid->addWidget(specNumEdit, 2, 1);
    connectButton = new QPushButton("&" + langText(238, "Connect"));
    connectButton->setObjectName("ConnectButton");
    disconnectButton = new QPushButton("&" + langText(239, "Disconnect"));
    disconnectButton->setObjectName("DisconnectButton");
    exitButton = new QPushButton(langText(7, "&Exit"));
    exitButton->setObjectName("SelectTCPExit");
    status = new QStatusBar;
    status->setObjectName("StatusBar");
    status->setSizeGripEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(connectButton);
    buttons->addWidget(disconnectButton);
    buttons->addStretch();
    buttons->addWidget(exitButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    top->addWidget(status);

    statusClearTimer = new QTimer(this);
    statusClearTimer->setInterval(3000);
    connect(statusClearTimer, &QTimer::timeout, this, [this] { status->clearMessage(); });
    ipUpdateTimer = new QTimer(this);
    ipUpdateTimer->setInterval(2000);
    ipUpdateTimer->setSingleShot(true);
    connect(ipUpdateTimer, &QTimer::timeout, this, [this] {
        for (int i = 0; i < 256; ++i) {
            char entry[101] = {0};
            if (GetIPEntryFromList(i, entry) == 0)
                break;
            addAddress(entry);
        }
    });
    waitTimer = new QTimer(this);
    waitTimer->setSingleShot(true);
    connect(waitTimer, &QTimer::timeout, this, [this] { waitTurn(); });
    connect(connectButton, &QPushButton::clicked, this, [this] { connectClick(); });
    connect(disconnectButton, &QPushButton::clicked, this, [this] { disconnectClick(); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::close);

    // The addresses: the search's answers, else the history file.
    if (networkAdc) {
        UDPBroadcastSearch();
        ipUpdateTimer->start();
    } else if (auto file = base::findCaseInsensitive(historyFile());
               file && std::filesystem::is_regular_file(*file)) {
        // (Only a regular file: a FIFO would hold the dialog.)
        std::ifstream in(*file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                addAddress(line);
        }
    }

    // The remote spectrum numbers.
    if (networkAdc) {
        specNumEdit->addItem("1");
        specNumEdit->setCurrentIndex(0);
    } else {
        for (int i = 1; i <= limits::kPorts; ++i)
            specNumEdit->addItem(QString::number(i));
        specNumEdit->setCurrentIndex(-1);
    }
    int32_t index = 0;
    unsigned char address[256] = {0};
    GetPortTCPInfo(window, &index, address, 255);
    const std::string current = base::getShortString(address);
    uint8_t kind = 0;
    if (GetTCPConnected(window, &kind)) {
        if (!current.empty()) {
            addAddress(current);
            const auto found = ipSelect->findItems(base::fromCp1252(current), Qt::MatchExactly);
            if (!found.isEmpty())
                ipSelect->setCurrentItem(found.first());
        }
        specNumEdit->setCurrentIndex(index - 1);
        connectButton->setEnabled(false);
        ipSelect->setEnabled(false);
        specNumEdit->setEnabled(false);
        disconnectButton->setEnabled(true);
    } else {
        connectButton->setEnabled(true);
        ipSelect->setEnabled(true);
        specNumEdit->setEnabled(true);
        disconnectButton->setEnabled(false);
        ipSelect->setFocus();
    }
    if (connectButton->isEnabled())
        connectButton->setDefault(true);
}

TcpDialog::~TcpDialog() = default;

void TcpDialog::addAddress(const std::string &address)
{
    const QString a = base::fromCp1252(address);
    if (!ipSelect->findItems(a, Qt::MatchExactly).isEmpty())
        return;
    auto *item = new QListWidgetItem(a);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    ipSelect->addItem(item);
}

std::vector<std::string> TcpDialog::addresses() const
{
    std::vector<std::string> out;
    for (int i = 0; i < ipSelect->count(); ++i)
        out.push_back(base::toCp1252(ipSelect->item(i)->text()));
    return out;
}

void TcpDialog::setTicked(const std::string &address, bool ticked)
{
    addAddress(address);
    for (QListWidgetItem *item : ipSelect->findItems(base::fromCp1252(address), Qt::MatchExactly))
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

QString TcpDialog::statusText() const { return status->currentMessage(); }

void TcpDialog::connectClick()
{
    if (busy())
        return;
    queue.clear();
    for (int i = 0; i < ipSelect->count(); ++i)
        if (ipSelect->item(i)->checkState() == Qt::Checked)
            queue.push_back(base::toCp1252(ipSelect->item(i)->text()));
    // Without a ticked address the selected row is the one to connect.
    if (queue.empty())
        for (const QListWidgetItem *item : ipSelect->selectedItems())
            queue.push_back(base::toCp1252(item->text()));
    if (queue.empty()) {
        QApplication::beep();
        ipSelect->setFocus();
        return;
    }
    connectButton->setEnabled(false);
    exitButton->setEnabled(false);
    remoteSpectrum = specNumEdit->currentIndex() + 1;
    failed = false;
    pending = window;
    startNext();
}

// Connects the next ticked address to the next port.
void TcpDialog::startNext()
{
    if (queue.empty() || pending > limits::kPorts) {
        finish();
        return;
    }
    const std::string address = queue.front();
    queue.erase(queue.begin());
    unsigned char text[256];
    base::putShortString(text, address);
    SetPortTCPInfo(pending, remoteSpectrum, text);
    ConnectTCP(pending);
    turns = 0;
    waitTurn();
}

void TcpDialog::waitTurn()
{
    uint8_t kind = 0;
    if (GetTCPConnected(pending, &kind)) {
        ++pending;
        startNext();
        return;
    }
    if (++turns > kWaitTurns) {
        failed = true;
        ++pending;
        startNext();
        return;
    }
    waitTimer->start(g_waitTurnMs);
}

void TcpDialog::finish()
{
    if (!queue.empty())
        failed = true; // no port left for the remaining addresses
    queue.clear();
    pending = -1;
    connectButton->setEnabled(true);
    exitButton->setEnabled(true);
    emit connectFinished(!failed);
    if (!failed) {
        close();
        return;
    }
    unsigned char text[256] = {0};
    SetTCPErrorString(text, 10060);
    QString message = base::fromCp1252(base::getShortString(text));
    if (message.isEmpty())
        message = "Connection timed out";
    status->showMessage(message);
    QApplication::beep();
    statusClearTimer->start();
}

void TcpDialog::disconnectClick()
{
    DisconnectTCP(window);
    close();
}

void TcpDialog::storeAddresses() const
{
    if (ipSelect->count() == 0)
        return;
    std::string text;
    for (const std::string &a : addresses())
        text += a + "\r\n";
    // Nobody asked for it: a history file that cannot be written (a FIFO
    // or a folder in its place, a file the user may not write) is left as
    // it is and logged.
    const std::string file = base::findCaseInsensitive(historyFile()).value_or(historyFile());
    if (std::string why; !base::replaceSaveTarget(file, text, why))
        logEvent("TCP", "address history not written: " + base::systemName(why));
}

// The history of the addresses, in the configuration folder.
std::string TcpDialog::historyFile() const
{
    return base::fileSystemName(configDirectory + "TCPADDR.TXT");
}

void TcpDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (connectButton->isEnabled())
        connectButton->setFocus();
}

void TcpDialog::closeEvent(QCloseEvent *event)
{
    if (busy()) {
        event->ignore();
        return;
    }
    storeAddresses();
    QDialog::closeEvent(event);
}

} // namespace shell
