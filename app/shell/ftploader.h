#pragma once
// The FTP spectrum loader: fetches the last spectrum of an instrument that
// keeps it on its own FTP server into the active spectrum. The spectrum file
// "ZIRU.SPC" is found in the server's name listing by its name, letter case
// ignored; it is stored in the spectrum directory as "ZIRU" + the address's
// digits + ".SPC", loaded and named; then the information text
// "ZEREVURI.TXT" is shown. A transfer that fails keeps the spectrum and its
// name as they were. The transfers run beside the window, which stays
// responsive.
#include <QtWidgets/QDialog>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace shell {

// The FTP client's few operations over libcurl (passive mode, 20 s read
// time-out).
class FtpClient {
public:
    FtpClient(std::string host, std::string user, std::string password);
    // The names of the server's directory; nothing when the server cannot be
    // reached, refuses the log-on or sends a listing longer than any folder
    // of an instrument (10,000 names or 1 MB; then overLimit is set).
    std::optional<std::vector<std::string>> list(std::string *error = nullptr,
                                                 bool *overLimit = nullptr) const;
    // Fetches a file into local through a temporary file of its folder
    // (written whole or not at all). A file larger than 64 MB is refused
    // (overLimit) and leaves nothing behind.
    bool download(const std::string &remote, const std::string &local, std::string *error = nullptr,
                  bool *overLimit = nullptr) const;
    // Connections to host:21 go to another address ("host:21:other:port");
    // tests reach a local server so.
    static void setConnectTo(const std::string &rule);

private:
    std::string url(const std::string &path) const;
    std::string host, user, password;
};

class FtpLoadDialog : public QDialog {
    Q_OBJECT
public:
    // spectrum: the active spectrum.
    explicit FtpLoadDialog(int spectrum, QWidget *parent = nullptr);
    // One load: log on, fetch the spectrum and its text. True when the
    // spectrum was loaded.
    bool loadClick();
    // The pause between the listings of the file search (tests shorten it).
    static void setRetryPauseMs(int ms);
    QString statusText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<std::string> getFile(const FtpClient &client, const std::string &name,
                                       const std::string &extension);
    void error(const QString &text);
    void waitMs(int ms);
    template <typename F>
    auto inBackground(F job) -> decltype(job());

    int spectrum;
    bool placed = false;
    QLineEdit *ipEdit, *userEdit, *passwordEdit;
    QLabel *fileNameLabel;
    QPlainTextEdit *statusMemo;
    QPushButton *loadButton;
};

} // namespace shell
