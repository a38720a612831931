#pragma once
// Reach-back posting: each N42 file goes to the configured server in one
// HTTP POST of its own, made by a thread of its own, as multipart form data
// with the field "serialnumber" and the file field "reachbackfile" (content
// type "application/vnd.ANSI-N42.42+xml"). An "https://" server is reached
// over TLS 1.2 or newer with the peer's certificate and host name verified
// against the system's certificate authorities and those of the file that
// the setting "ReachbackCAFile" names.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtNetwork/QSslConfiguration>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace transfer {

inline constexpr const char *kN42ContentType = "application/vnd.ANSI-N42.42+xml";
inline constexpr const char *kReachbackErrorHeader = "X-ReachbackError";

// The URL a server URI is posted to: leading blanks removed, lower case,
// "http://" put in front unless it begins with "https://" or holds
// "http://" ("HTTPS://Host/Path" -> "https://host/path", "Host/Up" ->
// "http://host/up").
QString reachbackUrl(const QString &serverUri);

// The serial number sent with a file: the text between the first
// "trovenik" of its file name and the next '_' after it; empty when either
// is missing ("trovenik12345_2024..." -> "12345").
QString reachbackSerial(const QString &filePath);

// The TLS settings of a post: TLS 1.2 or newer, the peer verified, the
// system's authorities plus those of caFile (PEM) when it is given; nullopt
// with error set when caFile holds no certificate.
std::optional<QSslConfiguration> reachbackTls(const QString &caFile, QString &error);

// How one post ended.
struct PostReply {
    QString name{};           // file name without extension
    bool ok = false;          // the server answered 200
    int status = 0;           // HTTP status, 0 without an answer
    QString reason{};         // the status text ("OK")
    QString reachbackError{}; // the server's X-ReachbackError header
    int socketError = 0;      // Windows socket error number of a connection failure
    QString errorText{};      // the client's error text; empty when it reported none
};

// The message of a post as the final report shows it: the server's
// X-ReachbackError after "Response from Reachback server: " and a line
// break; else the socket error's text (socketText, when it has one) or the
// client's error text; else the status line of an answer other than 200.
QString postMessage(const PostReply &reply, const std::function<QString(int)> &socketText);

// The final error text: the distinct messages one a line, then
// "<affected>:" and the failed files' names one a line.
QString failureReport(const QStringList &messages, const QString &affected,
                      const QStringList &names);

struct PostOptions {
    int startSpacingMs = 500; // between the starts of two threads
    int postDelayMs = 500;    // a thread's wait before it posts
    int timeoutMs = 60000;    // a post without progress for this long fails
    QString caFile;           // further certificate authorities (PEM)
    // The language's text of a socket error number ("" when none).
    std::function<QString(int)> socketText;
};

class PostThread;

// One sending of files. Threads start one after the other; their end
// reports arrive on the poster's thread one at a time.
class Poster : public QObject {
    Q_OBJECT
public:
    Poster(QStringList files, QString serverUri, PostOptions options, QObject *parent = nullptr);
    // Stops the threads that still run and waits for them.
    ~Poster() override;

    void start();
    int total() const { return static_cast<int>(files.size()); }
    int done() const { return ended; }
    // Every thread has reported (at once when there are no files).
    bool finished() const { return isFinished; }
    const QStringList &failureMessages() const { return messages; }
    const QStringList &failedNames() const { return names; }

signals:
    void allDone();

private:
    void startNext();
    void threadEnded(PostThread *thread);

    QStringList files;
    QString serverUri;
    PostOptions options;
    std::vector<std::unique_ptr<PostThread>> threads;
    int started = 0;
    int ended = 0;
    bool isFinished = false;
    QStringList messages;
    QStringList names;
};

// A post of one file in a thread of its own; its result is read once the
// thread has finished. The result crosses to the poster's thread under a
// mutex of the standard library: the finished signal and wait() order it as
// well, but through Qt's futexes, which the thread sanitizer does not see.
class PostThread : public QThread {
public:
    PostThread(QString file, QString serverUri, const PostOptions &options);
    // Taking the mutex once more orders the thread's last use of this object
    // before its deletion (the poster has waited for the thread).
    ~PostThread() override;
    PostReply result() const;

protected:
    void run() override;

private:
    PostReply post();

    QString file;
    QString serverUri;
    PostOptions options;
    mutable std::mutex replyMutex;
    PostReply reply;
};

} // namespace transfer
