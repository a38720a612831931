#include "programs/transfer/reachback.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QHttpMultiPart>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslSocket>

namespace transfer {

namespace {

// The TLS errors a reply reports.
class TlsErrors : public QObject {
    Q_OBJECT
public:
    QList<QSslError> errors;

public slots:
    void take(const QList<QSslError> &e) { errors = e; }
};

// Windows socket error numbers of the connection failures the client
// reports, whose texts the language module holds.
int socketErrorNumber(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return 10061;
    case QNetworkReply::RemoteHostClosedError:
        return 10054;
    case QNetworkReply::HostNotFoundError:
        return 11001;
    case QNetworkReply::TimeoutError:
        return 10060;
    default:
        return 0;
    }
}

constexpr int kTimedOut = 10060;

// A file name as a quoted header parameter: no quotes, backslashes or line
// breaks.
QString headerSafe(QString name)
{
    name.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    name.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return name;
}

} // namespace

QString reachbackUrl(const QString &serverUri)
{
    qsizetype blanks = 0;
    while (blanks < serverUri.size() && serverUri[blanks] == QLatin1Char(' '))
        ++blanks;
    QString url = serverUri.mid(blanks).toLower();
    if (!url.startsWith("https://") && !url.contains("http://"))
        url.prepend("http://");
    return url;
}

QString reachbackSerial(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype at = name.indexOf("trovenik");
    if (at < 0)
        return {};
    const qsizetype from = at + 8;
    const qsizetype end = name.indexOf(QLatin1Char('_'), from);
    if (end < 0)
        return {};
    return name.mid(from, end - from);
}

std::optional<QSslConfiguration> reachbackTls(const QString &caFile, QString &error)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> own = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (own.isEmpty()) {
            error = QString("No certificate in %1").arg(caFile);
            return std::nullopt;
        }
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + own);
    }
    return tls;
}

QString postMessage(const PostReply &r, const std::function<QString(int)> &socketText)
{
    if (!r.errorText.isEmpty()) {
        if (!r.reachbackError.isEmpty())
            return "Response from Reachback server: \n" + r.reachbackError;
        if (r.socketError != 0 && socketText) {
            const QString text = socketText(r.socketError);
            if (!text.isEmpty())
                return text;
        }
        return r.errorText;
    }
    return QString::number(r.status) + (r.reason.isEmpty() ? QString() : " " + r.reason);
}

QString failureReport(const QStringList &messages, const QString &affected,
                      const QStringList &names)
{
    return messages.join('\n') + "\n" + affected + ":\n" + names.join('\n');
}

// --- Poster -------------------------------------------------------------------

Poster::Poster(QStringList f, QString uri, PostOptions o, QObject *parent)
    : QObject(parent), files(std::move(f)), serverUri(std::move(uri)), options(std::move(o))
{
}

Poster::~Poster()
{
    for (auto &t : threads)
        t->requestInterruption();
    for (auto &t : threads)
        t->wait();
}

void Poster::start()
{
    if (files.isEmpty()) {
        isFinished = true;
        emit allDone();
        return;
    }
    startNext();
}

void Poster::startNext()
{
    if (started >= files.size())
        return;
    auto thread = std::make_unique<PostThread>(files[started], serverUri, options);
    PostThread *t = thread.get();
    connect(t, &QThread::finished, this, [this, t] { threadEnded(t); });
    threads.push_back(std::move(thread));
    ++started;
    t->start();
    if (started < files.size())
        QTimer::singleShot(options.startSpacingMs, this, [this] { startNext(); });
}

void Poster::threadEnded(PostThread *thread)
{
    const PostReply r = thread->result();
    ++ended;
    if (!r.ok) {
        const QString message = postMessage(r, options.socketText);
        if (!messages.contains(message))
            messages << message;
        names << r.name;
    }
    if (ended == files.size()) {
        isFinished = true;
        emit allDone();
    }
}

// --- PostThread -------------------------------------------------------------------

PostThread::PostThread(QString f, QString uri, const PostOptions &o)
    : file(std::move(f)), serverUri(std::move(uri)), options(o)
{
}

PostThread::~PostThread() { const std::lock_guard lock(replyMutex); }

PostReply PostThread::result() const
{
    const std::lock_guard lock(replyMutex);
    return reply;
}

void PostThread::run()
{
    PostReply r = post();
    const std::lock_guard lock(replyMutex);
    reply = std::move(r);
}

PostReply PostThread::post()
{
    PostReply r;
    r.name = QFileInfo(file).completeBaseName();
    for (int waited = 0; waited < options.postDelayMs && !isInterruptionRequested(); waited += 10)
        QThread::msleep(10);
    if (isInterruptionRequested()) {
        r.errorText = "Cancelled";
        return r;
    }
    const QUrl url(reachbackUrl(serverUri), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        r.errorText = QString("Invalid server address \"%1\"").arg(serverUri);
        return r;
    }
    QNetworkRequest request(url);
    if (url.scheme() == "https") {
        if (!QSslSocket::supportsSsl()) {
            r.errorText = "TLS is not available on this computer";
            return r;
        }
        QString error;
        const std::optional<QSslConfiguration> tls = reachbackTls(options.caFile, error);
        if (!tls) {
            r.errorText = error;
            return r;
        }
        request.setSslConfiguration(*tls);
    }
    QFile content(file);
    if (!content.open(QIODevice::ReadOnly)) {
        r.errorText = QString("%1: %2").arg(file, content.errorString());
        return r;
    }

    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart serial;
    serial.setHeader(QNetworkRequest::ContentDispositionHeader,
                     QVariant("form-data; name=\"serialnumber\""));
    serial.setBody(reachbackSerial(file).toUtf8());
    QHttpPart data;
    data.setHeader(QNetworkRequest::ContentTypeHeader, QVariant(kN42ContentType));
    data.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QVariant("form-data; name=\"reachbackfile\"; filename=\"" +
                            headerSafe(QFileInfo(file).fileName()) + "\""));
    data.setBody(content.readAll());
    body->append(serial);
    body->append(data);

    QNetworkAccessManager manager;
    QEventLoop loop;
    QNetworkReply *answer = manager.post(request, body);
    body->setParent(answer);
    // The reply's signals are connected by their signatures, to slots of
    // QObjects: Qt's network thread may still hold the reply's connections
    // when this thread deletes the reply, and whichever lets go last frees
    // them. A lambda's or member pointer's slot object would then be freed
    // in that thread after this one called it, ordered only by Qt's
    // atomics, which the thread sanitizer does not see.
    TlsErrors tlsErrors;
    QObject::connect(answer, SIGNAL(sslErrors(QList<QSslError>)), &tlsErrors,
                     SLOT(take(QList<QSslError>)));
    bool timedOut = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        timedOut = true;
        answer->abort();
    });
    // Progress of either direction restarts the time-out.
    QObject::connect(answer, SIGNAL(uploadProgress(qint64, qint64)), &timeout, SLOT(start()));
    QObject::connect(answer, SIGNAL(downloadProgress(qint64, qint64)), &timeout, SLOT(start()));
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (isInterruptionRequested())
            answer->abort();
    });
    QObject::connect(answer, SIGNAL(finished()), &loop, SLOT(quit()));
    timeout.start(options.timeoutMs);
    stop.start(50);
    if (!answer->isFinished())
        loop.exec();

    r.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.reason = answer->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    r.reachbackError = QString::fromUtf8(answer->rawHeader(kReachbackErrorHeader));
    if (timedOut) {
        r.socketError = kTimedOut;
        r.errorText = "Connection timed out";
    } else if (answer->error() != QNetworkReply::NoError) {
        r.socketError = socketErrorNumber(answer->error());
        r.errorText = answer->errorString();
        QStringList reasons;
        for (const QSslError &e : tlsErrors.errors)
            reasons << e.errorString();
        if (!reasons.isEmpty() && !r.errorText.contains(reasons.first()))
            r.errorText += ": " + reasons.join("; ");
    }
    r.ok = r.errorText.isEmpty() && r.status == 200;
    delete answer;
    return r;
}

} // namespace transfer

#include "reachback.moc"
