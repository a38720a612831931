#pragma once
// The TCP instrument dialog: connects the port of the active window to one
// or more network instruments by address, one port per ticked address
// counting up from the window's number (never beyond port 64), or
// disconnects it. The addresses are kept sorted in "TCPADDR.TXT" of the
// configuration directory; with the network-ADC library they come from its
// search instead. Each connection is awaited for up to ten one-second turns
// of a timer, so the program goes on working meanwhile.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;

namespace shell {

class TcpDialog : public QDialog {
    Q_OBJECT
public:
    // window: the active window (the first port to connect); networkAdc: the
    // network-ADC library is loaded.
    TcpDialog(const std::string &configDirectory, int window, bool networkAdc,
              QWidget *parent = nullptr);
    ~TcpDialog() override;

    // The addresses in list order, and which are ticked.
    std::vector<std::string> addresses() const;
    void setTicked(const std::string &address, bool ticked);
    void connectClick();
    void disconnectClick();
    bool busy() const { return pending >= 0; }
    QString statusText() const;
    // The length of one wait turn (tests shorten it).
    static void setWaitTurnMs(int ms);

signals:
    // All ticked addresses were handled: true when every port connected.
    void connectFinished(bool allConnected);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addAddress(const std::string &address);
    void startNext();
    void waitTurn();
    void finish();
    void storeAddresses() const;
    std::string historyFile() const;

    std::string configDirectory;
    int window;
    bool networkAdc;
    std::vector<std::string> queue; // ticked addresses still to connect
    int pending = -1;               // port being connected, -1 when idle
    int turns = 0;
    int remoteSpectrum = 0;
    bool failed = false;
    QGroupBox *group;
    QListWidget *ipSelect;
    QComboBox *specNumEdit;
    QPushButton *connectButton, *disconnectButton, *exitButton;
    QStatusBar *status;
    QTimer *statusClearTimer, *ipUpdateTimer, *waitTimer;
};

} // namespace shell
