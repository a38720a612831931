// Reach-back rules without a network: the URL a server URI is posted to,
// the serial number sent with a file, the messages of failed posts and the
// final report; and the channel values a spectrum preview reads.
#include "programs/transfer/preview.h"
#include "programs/transfer/reachback.h"

#include <gtest/gtest.h>

using namespace transfer;

namespace {

TEST(ReachbackRules, ServerUrl)
{
    struct Case {
        const char *uri;
        const char *url;
    };
    const Case cases[] = {
        {.uri = "HTTPS://Host/Path", .url = "https://host/path"},
        {.uri = "Host/Up", .url = "http://host/up"},
        {.uri = "   http://Host:8080/x", .url = "http://host:8080/x"},
        {.uri = "https://h", .url = "https://h"},
        {.uri = "HTTP://h/", .url = "http://h/"},
        // Only a URI beginning with https:// goes over TLS.
        {.uri = " https://h", .url = "https://h"},
        {.uri = "x https://h", .url = "http://x https://h"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reachbackUrl(c.uri), c.url) << c.uri;
}

TEST(ReachbackRules, SerialNumberFromTheFileName)
{
    struct Case {
        const char *path;
        const char *serial;
    };
    const Case cases[] = {
        {.path = "/data/trovenik12345_2024-03-10_09-00-10-000.N42", .serial = "12345"},
        {.path = "/data/trovenik12-3456_x.N42", .serial = "12-3456"},
        {.path = "/data/spectrum_1.N42", .serial = ""},
        {.path = "/data/trovenik12345.N42", .serial = ""},
        // A folder named like an instrument file does not count.
        {.path = "/home/trovenik9_backup/trovenik77_a.N42", .serial = "77"},
        {.path = "/home/trovenik9_backup/field.N42", .serial = ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reachbackSerial(c.path), c.serial) << c.path;
}

TEST(ReachbackRules, MessagesOfFailedPosts)
{
    const auto text = [](int code) {
        return code == 10061 ? QString("Connection refused") : QString();
    };
    struct Case {
        const char *name;
        PostReply reply;
        const char *message;
    };
    const Case cases[] = {
        {.name = "server's reason",
         .reply = {.status = 400,
                   .reason = "Bad Request",
                   .reachbackError = "Unknown serial",
                   .errorText = "Error transferring - server replied: Bad Request"},
         .message = "Response from Reachback server: \nUnknown serial"},
        {.name = "socket error with a text",
         .reply = {.socketError = 10061, .errorText = "Connection refused (Qt)"},
         .message = "Connection refused"},
        {.name = "socket error without a text",
         .reply = {.socketError = 11001, .errorText = "Host x not found"},
         .message = "Host x not found"},
        {.name = "an answer other than 200",
         .reply = {.status = 204, .reason = "No Content"},
         .message = "204 No Content"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(postMessage(c.reply, text), c.message) << c.name;

    EXPECT_EQ(failureReport({"Response from Reachback server: \nUnknown serial"}, "Affected",
                            {"trovenik1_a", "trovenik1_b"}),
              "Response from Reachback server: \nUnknown serial\nAffected:\ntrovenik1_a\n"
              "trovenik1_b");
}

TEST(SpectrumPreview, ChannelsOfASpcText)
{
    struct Case {
        const char *name;
        const char *text;
        std::vector<double> channels;
    };
    const Case cases[] = {
        {.name = "header, counts over two lines",
         .text = "SpectrumName           : x\r\nLength                 : 4\r\nComment : 1,2\r\n"
                 "0,5,17\r\n3,9,9\r\nDetectorLength         : 51 mm\r\n",
         .channels = {0, 5, 17, 3, 9}},
        {.name = "a length that does not convert is skipped",
         .text = "Length: many\r\nLength : 2\r\n,1,2,3\r\n",
         .channels = {1, 2, 3}},
        {.name = "no length", .text = "0,1,2\r\n", .channels = {}},
        {.name = "length 0", .text = "Length : 0\r\n7,8\r\n", .channels = {7}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(previewChannels(c.text), c.channels) << c.name;
}

} // namespace
