#include "app/shell/ftploader.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "app/shell/formplace.h"
#include "app/shell/msgbox.h"
#include "base/cp1252.h"
#include "base/savetarget.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "platform/trace.h"

namespace shell {

namespace {

int g_retryPauseMs = 2000;
std::mutex g_connectToMutex;
std::string g_connectTo;

constexpr long kReadTimeoutS = 20;
// What a server may send: an instrument's folder lists a few files and its
// spectrum and text are far smaller than these; a server that sends more is
// refused rather than filling the memory or the spectrum folder.
constexpr std::size_t kMaxListingBytes = 1 << 20;
constexpr std::size_t kMaxListingEntries = 10000;
constexpr curl_off_t kMaxDownloadBytes = curl_off_t(64) << 20;

void curlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A listing as it arrives, ended (the transfer fails) once it passes the
// limits of bytes or names.
struct Listing {
    std::string text;
    std::size_t lines = 0;
    bool overLimit = false;
};

size_t appendListing(char *data, size_t size, size_t count, void *target)
{
    auto *l = static_cast<Listing *>(target);
    const std::string_view piece(data, size * count);
    l->lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    if (l->text.size() + piece.size() > kMaxListingBytes || l->lines > kMaxListingEntries) {
        l->overLimit = true;
        return 0;
    }
    l->text.append(piece);
    return piece.size();
}

// A download as it arrives, ended once it passes kMaxDownloadBytes.
struct Download {
    FILE *file = nullptr;
    curl_off_t bytes = 0;
    bool overLimit = false;
};

size_t writeDownload(char *data, size_t size, size_t count, void *target)
{
    auto *d = static_cast<Download *>(target);
    d->bytes += static_cast<curl_off_t>(size * count);
    if (d->bytes > kMaxDownloadBytes) {
        d->overLimit = true;
        return 0;
    }
    return std::fwrite(data, size, count, d->file) * size;
}

void trace(const std::string &text) { platform::SendDebugMessage(text); }

using base::upper;

// A curl handle with the loader's settings: passive mode, the read time-out
// (no transfer slower than a byte in 20 s), no proxy.
struct Curl {
    CURL *h;
    curl_slist *connectTo = nullptr;
    char error[CURL_ERROR_SIZE] = {0};
    Curl(const std::string &url, const std::string &user, const std::string &password)
    {
        curlOnce();
        h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kReadTimeoutS);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kReadTimeoutS);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        std::lock_guard lock(g_connectToMutex);
        if (!g_connectTo.empty()) {
            connectTo = curl_slist_append(nullptr, g_connectTo.c_str());
            curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
        }
    }
    ~Curl()
    {
        curl_easy_cleanup(h);
        curl_slist_free_all(connectTo);
    }
    CURLcode code = CURLE_OK;
    bool perform(std::string *message)
    {
        code = curl_easy_perform(h);
        if (code == CURLE_OK)
            return true;
        if (message)
            *message = error[0] ? error : curl_easy_strerror(code);
        return false;
    }
};

} // namespace

FtpClient::FtpClient(std::string h, std::string u, std::string p)
    : host(std::move(h)), user(std::move(u)), password(std::move(p))
{
}

void FtpClient::setConnectTo(const std::string &rule)
{
    std::lock_guard lock(g_connectToMutex);
    g_connectTo = rule;
}

std::string FtpClient::url(const std::string &path) const { return "ftp://" + host + "/" + path; }

std::optional<std::vector<std::string>> FtpClient::list(std::string *error, bool *overLimit) const
{
    Listing listing;
    Curl c(url(""), user, password);
    curl_easy_setopt(c.h, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, appendListing);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &listing);
    const bool done = c.perform(error);
    if (overLimit)
        *overLimit = listing.overLimit;
    if (listing.overLimit && error)
        *error = "the listing is longer than " + std::to_string(kMaxListingEntries) + " names or " +
                 std::to_string(kMaxListingBytes >> 20) + " MB";
    if (!done)
        return std::nullopt;
    const std::string &text = listing.text;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

bool FtpClient::download(const std::string &remote, const std::string &local, std::string *error,
                         bool *overLimit) const
{
    if (overLimit)
        *overLimit = false;
    // Only a regular file the user may write is replaced (through its
    // links, which stay): a FIFO or a folder under the name stays.
    std::string why;
    const std::optional<base::SaveTarget> target = base::saveTarget(local, why);
    if (!target) {
        if (error)
            *error = why;
        return false;
    }
    // The file arrives in a temporary file of the target folder (a name of
    // its own, so that two loads never share one) and replaces the target
    // only when it came whole.
    std::string temp = target->path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    FILE *f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        if (error)
            *error = "cannot create a file in the folder of " + local;
        return false;
    }
    Download d{.file = f};
    Curl c(url(remote), user, password);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, writeDownload);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &d);
    // A server that announces a larger file is refused before it sends.
    curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, kMaxDownloadBytes);
    bool ok = c.perform(error);
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!ok || !closed) {
        std::filesystem::remove(temp, ec);
        if (d.overLimit || c.code == CURLE_FILESIZE_EXCEEDED) {
            if (overLimit)
                *overLimit = true;
            if (error)
                *error =
                    remote + " is larger than " + std::to_string(kMaxDownloadBytes >> 20) + " MB";
        }
        return false;
    }
    std::filesystem::rename(temp, target->path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        if (error)
            *error = "cannot write " + local;
        return false;
    }
    return true;
}

void FtpLoadDialog::setRetryPauseMs(int ms) { g_retryPauseMs = ms; }

FtpLoadDialog::FtpLoadDialog(int spec, QWidget *parent) : QDialog(parent), spectrum(spec)
{
    setObjectName("FTPLoad");
    setWindowTitle(lang2Text(112, "Download of spectra via FTP"));
    auto *title = new QLabel(langText(29, "Spectrum") + " " + QString::number(spectrum));
    title->setObjectName("Title");
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    ipEdit = new QLineEdit;
    ipEdit->setObjectName("IPEdit");
    ipEdit->setMaxLength(15);
    // Four groups of up to three digits.
    ipEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(R"(\d{0,3}(\.\d{0,3}){0,3})"), ipEdit));
    userEdit = new QLineEdit;
    userEdit->setObjectName("UserEdit");
    passwordEdit = new QLineEdit;
    passwordEdit->setObjectName("PasswordEdit");
    passwordEdit->setEchoMode(QLineEdit::Password);
    fileNameLabel = new QLabel;
    fileNameLabel->setObjectName("FileNameLabel");
    statusMemo = new QPlainTextEdit;
    statusMemo->setObjectName("StatusMemo");
    statusMemo->setReadOnly(true);
    statusMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    loadButton = new QPushButton(langText(106, "&Load"));
    loadButton->setObjectName("LoadButton");
    auto *quit = new QPushButton(langText(157, "&Quit"));
    quit->setObjectName("QuitButton");
    auto *grid = new QGridLayout;
    auto label = [](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(langText(236, "TCP Address"), ipEdit), 0, 0);
    grid->addWidget(ipEdit, 0, 1);
    grid->addWidget(label(langText(203, "Username"), userEdit), 1, 0);
    grid->addWidget(userEdit, 1, 1);
    grid->addWidget(label(langText(204, "Password"), passwordEdit), 2, 0);
    grid->addWidget(passwordEdit, 2, 1);
    grid->addWidget(new QLabel(noAmpersand(lang2Text(15, "File"))), 3, 0);
    grid->addWidget(fileNameLabel, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(loadButton);
    buttons->addWidget(quit);
    auto *top = new QVBoxLayout(this);
    top->addWidget(title);
    top->addLayout(grid);
    top->addWidget(new QLabel(langText(8, "Status")));
    top->addWidget(statusMemo);
    top->addLayout(buttons);
    resize(420, 360);
    connect(loadButton, &QPushButton::clicked, this, [this] { loadClick(); });
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);
}

QString FtpLoadDialog::statusText() const { return statusMemo->toPlainText(); }

void FtpLoadDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        loadClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FtpLoadDialog::error(const QString &text)
{
    // (The text as it is: a name in it keeps letters code page 1252 lacks.)
    showMessageBox(this, langText(137, "Error"), text, 16, languageButtonTexts());
}

void FtpLoadDialog::waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a transfer on its own thread while the window's events go on.
template <typename F>
auto FtpLoadDialog::inBackground(F job) -> decltype(job())
{
    auto future = std::async(std::launch::async, std::move(job));
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            loop.quit();
    });
    poll.start(10);
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        loop.exec();
    return future.get();
}

bool FtpLoadDialog::loadClick()
{
    if (!loadButton->isEnabled())
        return false;
    loadButton->setEnabled(false);
    struct Enable {
        QPushButton *b;
        ~Enable() { b->setEnabled(true); }
    } enable{loadButton};
    // The host is the dotted address without the mask's blanks.
    QString address = ipEdit->text();
    address.remove(' ');
    const std::string host = base::toCp1252(address);
    statusMemo->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    const FtpClient client(host, base::toCp1252(userEdit->text()),
                           base::toCp1252(passwordEdit->text()));
    std::string why;
    bool overLimit = false;
    const auto first = inBackground([&] { return client.list(&why, &overLimit); });
    if (!first) {
        trace("Status=" + why);
        if (overLimit)
            error(lang2Text(110, "Error receiving spectrum from FTP server") + " " + address +
                  ": " + QString::fromStdString(why));
        else
            error(lang2Text(111, "Error connecting to FTP server") + " " + address);
        return false;
    }
    const auto spectrumFile = getFile(client, "ZIRU", ".SPC");
    if (!spectrumFile)
        return false;
    const std::string name = std::filesystem::path(*spectrumFile).filename().string();
    if (LoadSpectrum(spectrum, spectrumFile->c_str()) != 0) {
        error(lang2Text(110, "Error receiving spectrum from FTP server") + " " + address + ": " +
              QString::fromStdString(name));
        return false;
    }
    SetSpectrumName(spectrum, name.c_str());
    waitMs(std::min(500, g_retryPauseMs));
    if (const auto text = getFile(client, "ZEREVURI", ".TXT")) {
        QFile f(QString::fromStdString(*text));
        if (f.open(QIODevice::ReadOnly))
            statusMemo->setPlainText(base::fromCp1252(f.readAll().toStdString()));
    }
    return true;
}

// Looks for Name + Extension in up to three listings and fetches it into the
// spectrum directory under Name + the address's digits + Extension.
std::optional<std::string> FtpLoadDialog::getFile(const FtpClient &client, const std::string &name,
                                                  const std::string &extension)
{
    const std::string wanted = name + extension;
    fileNameLabel->setText(QString::fromStdString(wanted));
    struct Clear {
        QLabel *l;
        ~Clear() { l->clear(); }
    } clear{fileNameLabel};
    const std::string folder = spectrumFolder(spectrum);
    QString address = ipEdit->text();
    address.remove(' ');
    const std::string digits = base::toCp1252(QString(address).remove('.'));
    std::string remote;
    for (int attempt = 1; attempt <= 3 && remote.empty(); ++attempt) {
        std::string why;
        bool overLimit = false;
        const auto names = inBackground([&] { return client.list(&why, &overLimit); });
        if (!names) {
            error(lang2Text(110, "Error receiving spectrum from FTP server") + " " + address +
                  (overLimit ? ": " + QString::fromStdString(why) : QString()));
            return std::nullopt;
        }
        if (names->empty())
            break;
        for (const std::string &entry : *names) {
            trace("RepeatCounter=" + std::to_string(attempt));
            trace("Filename=" + entry);
            if (upper(entry) == wanted) {
                remote = entry;
                break;
            }
        }
        if (remote.empty() && attempt < 3)
            waitMs(g_retryPauseMs);
    }
    if (remote.empty()) {
        error(lang2Text(110, "Error receiving spectrum from FTP server") + " " + address + ": " +
              QString::fromStdString(wanted));
        return std::nullopt;
    }
    // The file's name is the system's (code page 1252), as the spectrum's
    // folder is; on the file system it is named in UTF-8.
    const std::string local = folder + "/" + name + digits + extension;
    const std::string onDisk = base::fileSystemName(local);
    std::error_code ec;
    std::filesystem::remove(onDisk, ec);
    std::string why;
    bool overLimit = false;
    if (!inBackground([&] { return client.download(remote, onDisk, &why, &overLimit); })) {
        trace("Connect Failed: " + why);
        error(lang2Text(110, "Error receiving spectrum from FTP server") + " " + address +
              (overLimit ? ": " + QString::fromStdString(why) : QString()));
        return std::nullopt;
    }
    return local;
}

void FtpLoadDialog::showEvent(QShowEvent *event)
{
    if (!placed) {
        restorePlace(this, "LoadFTP");
        placed = true;
    }
    QDialog::showEvent(event);
    ipEdit->setFocus();
}

void FtpLoadDialog::hideEvent(QHideEvent *event)
{
    storePlace(this, "LoadFTP");
    QDialog::hideEvent(event);
}

} // namespace shell
