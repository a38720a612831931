// Reach-back posts against a loopback server started by the test: the
// multipart fields, the server's rejections, TLS with an authority the
// client trusts through its setting, and the servers it must refuse. The
// certificates are made with the openssl program.
#include "programs/transfer/reachback.h"
#include "programs/transfer/tests/loopbackserver.h"

#include "testsupport/instance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace transfer;

namespace {

class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override { app = std::make_unique<QCoreApplication>(argc, argv); }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "posting_test";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new CoreApplication);

class Posting : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QString::fromStdString(quma::test::instance().root) + "/n42";
        QDir().mkpath(folder);
        for (const char *name : {"trovenik12-3456_2024-03-10_09-00-10-000.N42",
                                 "trovenik12-3456_2024-03-11_09-01-15-001.N42"}) {
            QFile f(folder + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("<RadInstrumentData>") + name + "</RadInstrumentData>");
            files << f.fileName();
        }
        options.startSpacingMs = 20;
        options.postDelayMs = 10;
        options.timeoutMs = 10000;
        options.socketText = [](int code) {
            return code == 10061   ? QString("Connection refused")
                   : code == 10060 ? QString("Connection timed out")
                                   : QString();
        };
    }

    // Posts the files and waits until every thread has reported.
    std::unique_ptr<Poster> post(const QString &uri)
    {
        auto poster = std::make_unique<Poster>(files, uri, options);
        poster->start();
        QElapsedTimer t;
        t.start();
        while (!poster->finished() && t.elapsed() < 30000)
            QTest::qWait(10);
        EXPECT_TRUE(poster->finished());
        EXPECT_EQ(poster->done(), poster->total());
        return poster;
    }

    QString folder;
    QStringList files;
    PostOptions options;
    loopback::Server server;
};

TEST_F(Posting, EachFileInOnePostWithItsFields)
{
    ASSERT_TRUE(server.start());
    // Capitals in the URI: the post goes to the lower-cased path.
    const auto poster = post(server.url("/Reachback").toUpper().replace("HTTP:", "http:"));
    EXPECT_TRUE(poster->failureMessages().isEmpty())
        << poster->failureMessages().join("|").toStdString();
    ASSERT_EQ(server.requests.size(), 2u);
    for (const loopback::Request &r : server.requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/reachback");
        EXPECT_FALSE(r.encrypted);
        ASSERT_EQ(r.parts.size(), 2u);
        EXPECT_EQ(r.parts[0].name, "serialnumber");
        EXPECT_EQ(r.parts[0].body, "12-3456");
        const loopback::Part &file = r.parts[1];
        EXPECT_EQ(file.name, "reachbackfile");
        EXPECT_EQ(file.contentType, "application/vnd.ANSI-N42.42+xml");
        EXPECT_TRUE(file.fileName.startsWith("trovenik12-3456_2024-03-1"));
        EXPECT_EQ(file.body, "<RadInstrumentData>" + file.fileName + "</RadInstrumentData>");
    }
}

TEST_F(Posting, SameRejectionOfTwoFilesIsOneMessageWithBothNames)
{
    server.answer = [](const loopback::Request &) {
        return loopback::Answer{.status = 400,
                                .reason = "Bad Request",
                                .headers = {{"X-ReachbackError", "Unknown instrument"}}};
    };
    ASSERT_TRUE(server.start());
    const auto poster = post(server.url());
    EXPECT_EQ(poster->failureMessages(),
              QStringList{"Response from Reachback server: \nUnknown instrument"});
    QStringList names = poster->failedNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"trovenik12-3456_2024-03-10_09-00-10-000",
                                  "trovenik12-3456_2024-03-11_09-01-15-001"}));
}

TEST_F(Posting, TlsToAServerOfTheConfiguredAuthority)
{
    const QString dir = loopback::certificates();
    ASSERT_TRUE(server.start(dir + "/server.pem", dir + "/server.key"));
    options.caFile = dir + "/trusted.pem";
    const auto poster = post(server.url("/Up").toUpper().replace("HTTPS:", "HTTPS:"));
    EXPECT_TRUE(poster->failureMessages().isEmpty())
        << poster->failureMessages().join("|").toStdString();
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_TRUE(server.requests[0].encrypted);
    EXPECT_EQ(server.requests[0].path, "/up");
}

TEST_F(Posting, ServersThatCannotBeTrustedGetNothing)
{
    const QString dir = loopback::certificates();
    struct Case {
        const char *name;
        const char *certificate;
        const char *caFile; // "" for the system's authorities alone
        const char *reason;
    };
    const Case cases[] = {
        {.name = "another authority",
         .certificate = "strangers",
         .caFile = "trusted.pem",
         .reason = "issuer"},
        {.name = "authority not configured",
         .certificate = "server",
         .caFile = "",
         .reason = "issuer"},
        {.name = "another host name",
         .certificate = "elsewhere",
         .caFile = "trusted.pem",
         .reason = "host name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loopback::Server tls;
        ASSERT_TRUE(
            tls.start(dir + "/" + c.certificate + ".pem", dir + "/" + c.certificate + ".key"));
        options.caFile = *c.caFile ? dir + "/" + c.caFile : QString();
        const auto poster = post(tls.url());
        ASSERT_EQ(poster->failureMessages().size(), 1);
        const QString message = poster->failureMessages().first();
        EXPECT_TRUE(message.contains(c.reason, Qt::CaseInsensitive)) << message.toStdString();
        EXPECT_EQ(poster->failedNames().size(), 2);
        EXPECT_TRUE(tls.requests.empty());
        EXPECT_GT(tls.accepted, 0);
    }
}

TEST_F(Posting, ConnectionFailures)
{
    // A port nobody listens on: the language's text of the socket error.
    ASSERT_TRUE(server.start());
    const QString closed = server.url();
    server.close();
    EXPECT_EQ(post(closed)->failureMessages(), QStringList{"Connection refused"});

    // A server that never answers: the post times out.
    loopback::Server silent;
    silent.silent = true;
    ASSERT_TRUE(silent.start());
    options.timeoutMs = 300;
    EXPECT_EQ(post(silent.url())->failureMessages(), QStringList{"Connection timed out"});

    // An authority file without a certificate: nothing is sent.
    QFile empty(folder + "/empty.pem");
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    options.caFile = empty.fileName();
    const QStringList m = post("https://127.0.0.1:1/x")->failureMessages();
    ASSERT_EQ(m.size(), 1);
    EXPECT_TRUE(m.first().startsWith("No certificate in")) << m.first().toStdString();

    // Nothing to post: finished at once, no message.
    files.clear();
    const auto none = post("http://127.0.0.1:1/");
    EXPECT_EQ(none->total(), 0);
    EXPECT_TRUE(none->failureMessages().isEmpty());
}

} // namespace
