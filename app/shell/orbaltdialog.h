#pragma once
// The instrument-server dialog: registers a channel of an instrument that an
// Orbalt server offers on the port of the active window (register mode, the
// port is not connected), or deregisters the port's instrument (deregister
// mode). After either action a connection timer looks once a second whether
// the port reports connected (disconnected) and gives up after ten seconds.
#include <QtWidgets/QDialog>

#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ui {
class IpEdit;
} // namespace ui

namespace shell {

struct OrbaltLists;
class OrbaltListReader;

class OrbaltLoginDialog : public QDialog {
    Q_OBJECT
public:
    // port: the active window's number; lists: the main window's instrument,
    // channel and group lists, which the dialog fills.
    OrbaltLoginDialog(int port, OrbaltLists &lists, QWidget *parent = nullptr);
    ~OrbaltLoginDialog() override;

    // Chosen by the caller before the dialog is shown.
    void setRegisterMode(bool on) { registerMode = on; }
    bool isRegisterMode() const { return registerMode; }
    int port() const { return portNumber; }

    // The handlers of the buttons, the channel box and the connection timer.
    void getInstrumentListClick();
    void availableInstrumentsBoxChange(int index);
    void registerClick();
    void deregisterClick();
    void checkConnectionTimer();

    // The connection timer: its time-out in seconds, and whether it runs.
    void setTimeoutInterval(double seconds) { timeoutSeconds = seconds; }
    double timeoutInterval() const { return timeoutSeconds; }
    bool connectionTimerActive() const;
    bool listBusy() const;
    // The length of one timer turn (tests shorten it).
    static void setTurnMs(int ms);

signals:
    // The instrument list was read: true when the server offered instruments.
    void listRead(bool found);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void done(int result) override;

private:
    void formShow();
    void listFinished(bool found);
    void startConnectionTimer();
    void stopConnectionTimer();
    void fail(int text, const char *fallback);
    std::string serverAddress() const;

    int portNumber;
    OrbaltLists &lists;
    bool registerMode = false;
    bool shown = false;
    std::string instrument; // the port's instrument (deregister mode)
    std::string portAddress;
    double timeoutSeconds = 10;
    int64_t deadlineMs = 0;
    OrbaltListReader *reader;
    QTimer *connectionTimer;
    QLabel *serverIpLabel, *channelLabel, *groupLabel;
    ui::IpEdit *serverIpEdit;
    QPushButton *getInstrumentListButton, *actionButton, *quitButton;
    QGroupBox *availableInstrumentsGroupBox;
    QComboBox *availableInstrumentsBox;
    QLineEdit *groupText;
};

} // namespace shell
