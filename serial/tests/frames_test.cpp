// Frames written to the serial instruments and the readers of their
// answers, as tables of received bytes and what the library makes of them.
#include "serial/frames.h"

#include <gtest/gtest.h>
#include <string>

using namespace comm;
using namespace std::string_literals;

namespace {

TEST(ArlFrame, WritesLengthSumAndRefusesLongPayloads)
{
    EXPECT_EQ(arlFrame("AB"), "\x02"
                              "0007AB076\x03"s);
    EXPECT_EQ(arlFrame(""), "\x02"
                            "0005"
                            "199\x03"s);
    const std::string longest(kArlPayloadMax, 'x');
    ASSERT_TRUE(arlFrame(longest));
    EXPECT_EQ(arlFrame(longest)->size(), kArlFrameMax);
    EXPECT_FALSE(arlFrame(longest + "x"));
}

TEST(ArlFrame, ChecksReceivedFrames)
{
    struct Case {
        std::string frame;
        ArlCheck check;
        std::string text;
    } cases[] = {
        {"\x02"
         "0007AB076\x03",
         ArlCheck::Valid, "AB"},
        {"\x02"
         "0007AB077\x03",
         ArlCheck::BadChecksum, "AB"},
        {"\x02"
         "0008AB076\x03",
         ArlCheck::BadLength,
         "\x02"
         "0008AB076\x03"},
        {"\x02"
         "0006A07\x03",
         ArlCheck::BadLength,
         "\x02"
         "0006A07\x03"}, // under 11 bytes
        {"\x02"
         "00x7AB076\x03",
         ArlCheck::BadLength,
         "\x02"
         "00x7AB076\x03"}, // non-digit length
        {"\x02"
         "0007ABx76\x03",
         ArlCheck::BadChecksum, "AB"},
        {"", ArlCheck::BadLength, ""},
    };
    for (const Case &c : cases) {
        const ArlReceived r = arlCheck(c.frame);
        EXPECT_EQ(r.check, c.check) << c.frame;
        EXPECT_EQ(r.text, c.text) << c.frame;
    }
    // Every frame the writer makes reads back as valid.
    for (const std::string &p : {"GET_STATUS"s, "START_PS_MEASURE"s, std::string(500, 'q')}) {
        const ArlReceived r = arlCheck(*arlFrame(p));
        EXPECT_EQ(r.check, ArlCheck::Valid);
        EXPECT_EQ(r.text, p);
    }
}

TEST(Fhz621, FramesCommandsAndReadsAnswers)
{
    // BEL + "00" + "RD" = 7 + 96 + 82 + 68 = 253 = FD
    EXPECT_EQ(fhz621Frame("RD"), "\x07"
                                 "00RDFD\x03"s);
    struct Case {
        std::string line;
        std::optional<std::string> answer;
    } cases[] = {
        {"\x07"
         "001234F",
         "123"},
        {"\x07"
         "00X",
         "X"},
        {"\x07"
         "00",
         std::nullopt},
        {"", std::nullopt},
        {"ABCDEF", "ABCD"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fhz621Answer(c.line), c.answer) << c.line;
    EXPECT_TRUE(fhz621Unanswered("ct1"));
    EXPECT_TRUE(fhz621Unanswered("CG"));
    EXPECT_FALSE(fhz621Unanswered("RD"));
}

TEST(Bcl40, FramesTextAndReadsCodes)
{
    EXPECT_EQ(bcl40Frame("+"), "\x02+\r\n"s);
    EXPECT_TRUE(bcl40Frame(std::string(kBcl40TextMax, 'a')));
    EXPECT_FALSE(bcl40Frame(std::string(kBcl40TextMax + 1, 'a')));
    struct Case {
        std::string line;
        std::optional<std::string> code;
    } cases[] = {
        {"\x02"
         "1 X 4711",
         "4711"},
        {"\x02"
         "1 X 4711\x18",
         std::nullopt},
        {"\x02"
         "A X 4711",
         std::nullopt},
        {"1 X 4711", std::nullopt},
        {"\x02", std::nullopt},
        {"\x02"
         "1",
         "1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bcl40Code(c.line), c.code) << c.line;
}

TEST(Sig, ReadsStatusLines)
{
    struct Case {
        std::string line;
        uint16_t w1, w2;
        int32_t value;
        bool invalid;
    } cases[] = {
        {"\x06"
         "0001000200000010",
         1, 2, 16, false},
        {"\x06"
         "ABCDef01FFFFFC18",
         0xABCD, 0xEF01, 0xFFFF, false},
        {"\x06"
         "000100020000FFFE",
         1, 2, 0xFFFE, false},
        {"\x06"
         "000100020000FFFF",
         1, 2, 0, false},
        {"0001000200000010", 0, 0, 0, true},
        {"\x06"
         "00010002000000G0",
         0, 0, 0, true},
        {"\x06"
         "0001000200000010"
         "9999",
         0, 0, 0, true},
        {"", 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        const SigStatus s = sigStatus(c.line);
        EXPECT_EQ(s.word1, c.w1) << c.line;
        EXPECT_EQ(s.word2, c.w2) << c.line;
        EXPECT_EQ(s.value, c.value) << c.line;
        EXPECT_EQ(s.invalid, c.invalid) << c.line;
    }
}

TEST(Fh40g, CommandBytes)
{
    EXPECT_EQ(fh40gCommand(1, ""), "R\n");
    EXPECT_EQ(fh40gCommand(31, ""), "clr\n");
    EXPECT_EQ(fh40gCommand(21, "0.5"), "jW0.5\n");
    EXPECT_EQ(fh40gCommand(22, "240131235959"), "ZW240131235959\n");
    EXPECT_EQ(fh40gCommand(34, ""), "M\n");
    EXPECT_FALSE(fh40gCommand(9, ""));
}

TEST(Fh40g, InterpretsAnswers)
{
    struct Case {
        int type;
        std::string answer;
        std::string result;
    } cases[] = {
        {31, "#", "OK"},
        {1, "# 1.234E-01xx0y04", "0.1234@\xB5Sv/h@Probe status: Dose Rate Alert"},
        {1, "#1.200E-01xx0y00", "0.12@\xB5Sv/h@Probe status: OK"},
        {1, "#1.200E-01xx3y07",
         "0.12@cpm@Exterior Probe status: Dose Rate Alert and Display Range Overflow"},
        {1, "#1.200E-01xx0y12", "0.12@\xB5Sv/h@12"},
        {1, "#1.200E-01xx9y00",
         "Error->InterpretFH40GDimension: Cannot interpret FH40G dimension!"},
        {1, "#1.200E-01xx0yAB", "Error->InterpretFH40GStatus: Cannot interpret FH40G status!"},
        {1, "#12.00E-01xx0y00", "Error->FH40GReadDoseRate: Conversion Error!"},
        {1, "#1.20E-01xx0y00", "Error->FH40GReadDoseRate: Conversion Error!"},
        {1, "#0y00", "Error->FH40GReadDoseRate: Conversion Error!"},
        {1, "", "Error->FH40GReadDoseRate: Conversion Error!"},
        {2, "#3", "cpm"},
        {2, "", "Error->InterpretFH40GDimension: Cannot interpret FH40G dimension!"},
        {3, "#2.5", "2.5"},
        {3, "#x", "Error->FH40GReadDoseRateAlarmLevel: Conversion Error!"},
        {4, "#240131235959", "31.01.24@23:59:59@FH40GReadDateTime: Reading date / time OK!"},
        {4, "#24013123595", "Error->FH40GReadDateTime: Illegal date/time format!"},
        {4, "#230229120000", "Error->FH40GReadDateTime: Conversion Error!"},
        {4, "#240229126000", "Error->FH40GReadDateTime: Conversion Error!"},
        {5, "#FH40G", "FH40G"},
        {5, "#FH40G-10", "Error->FH40GReadHardwareName: Illegal hardware name format!"},
        {6, "#0815", "0815"},
        {7, "#36", "3.6 V"},
        {7, "#3x", "Error->FH40GReadBatteryPower: Conversion Error!"},
        {8, "#100", "100"},
        {21, "#x", ""},
        {34, "#50 1.5E-1 0 0", "1.5E-1@\xB5Sv/h@OK"},
        {34, "#50 1.5E-1 1 0", "50@\xB5Sv/h@SVG2: external probe detected"},
        {34, "#150 1.5E-1 1 0", "1.5E-1@\xB5Sv/h@SVG2: external probe detected"},
        {34, "#50 0.0000E+0 0 0", "0.0000E+0@\xB5Sv/h@Error<>SVG2: no dose rate value"},
        {34, "#50 1.5E-1 0 2", "1.5E-1@2@Error->SVG2: wrong dimension"},
        {34, "#x 1.5E-1 1 0", "Error->SVG2ReadDoseRate: Conversion Error!"},
        {34, "#50 1.5E-1", "Error->SVG2ReadDoseRate: Conversion Error!"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fh40gInterpret(c.type, c.answer), c.result) << c.type << " " << c.answer;
}

TEST(Sps, BuildsLines)
{
    struct Case {
        std::string command;
        int number;
        std::string data;
        bool ok;
        std::string text;
    } cases[] = {
        {"a00", 2, "", true, "a00b\n"},
        {"a00", 4, "", false, "Error: Siemens SPS S7 -> Invalid SPS Port number!"},
        {"a00", 0, "", false, "Error: Siemens SPS S7 -> Invalid SPS Port number!"},
        {"s00", 5, "", true, "s005\n"},
        {"s00", 12, "", true, "s012\n"},
        {"aa0", 3, "77", true, "aa03 77\n"},
        {"resa", 9, "", true, "resa\n"},
    };
    for (const Case &c : cases) {
        const SpsLine l = spsLine(c.command, c.number, c.data);
        EXPECT_EQ(l.ok, c.ok) << c.command;
        EXPECT_EQ(l.text, c.text) << c.command;
    }
}

TEST(Sps, ReadsAnswers)
{
    EXPECT_EQ(spsAnswer("a00b!0100"), "0100");
    EXPECT_EQ(spsAnswer("01001111x"), "0100");
    EXPECT_EQ(spsAnswer("12345678!"), "");
    EXPECT_FALSE(spsAnswer("a00b!???0"));
    EXPECT_FALSE(spsAnswer("a00b!010"));
    EXPECT_FALSE(spsAnswer(""));
    struct Case {
        std::string command, data, value;
        int result;
        std::string text;
    } cases[] = {
        {"a00", "", "0100", 1, "32"},
        {"a00", "", "01G0", -1, std::string(kSpsCommError)},
        {"a00", "", "", -1, std::string(kSpsCommError)},
        {"i00", "", "1111", 1, "1"},
        {"s00", "", "0000", 1, "0"},
        {"r00", "", "0101", -1, std::string(kSpsCommError)},
        {"aa0", "77", "0077", 1, "0077"},
        {"aa0", "77", "0078", -1, std::string(kSpsCommError)},
        {"resa", "", "0042", -1, "0042"},
    };
    for (const Case &c : cases) {
        const SpsResult r = spsResult(c.command, c.data, c.value);
        EXPECT_EQ(r.result, c.result) << c.command << " " << c.value;
        EXPECT_EQ(r.text, c.text) << c.command << " " << c.value;
    }
}

TEST(FandJ, ReadsTheWordAfterTheMark)
{
    EXPECT_EQ(fandjReading("$ST LPM->   12.5 l/min"), "12.5");
    EXPECT_EQ(fandjReading("LPM-> 3"), "3");
    EXPECT_EQ(fandjReading("LPM-> "), "");
    EXPECT_FALSE(fandjReading("LPM->12"));
}

TEST(Scale, ReadsWeightFrames)
{
    struct Case {
        std::string line;
        std::optional<double> weight;
    } cases[] = {
        {"-  12.5" + std::string(9, ' '), -12.5},         {"+  12.5" + std::string(11, ' '), 12.5},
        {"   3.25" + std::string(13, ' '), 3.25},         {"-  xx.5" + std::string(9, ' '), -9999},
        {"-  12.5" + std::string(10, ' '), std::nullopt}, {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scaleWeight(c.line), c.weight) << c.line;
}

TEST(Gps, ReadsGgaSentences)
{
    const auto fix = ggaFix("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    ASSERT_TRUE(fix);
    EXPECT_DOUBLE_EQ(fix->latitude, 4807.038);
    EXPECT_DOUBLE_EQ(fix->longitude, 1131.0);
    EXPECT_EQ(fix->quality, 1);
    EXPECT_EQ(fix->northSouth, 'N');
    EXPECT_EQ(fix->eastWest, 'E');

    const auto south = ggaFix("$GPGGA,1,3352.1,S,15112.5,W,x");
    ASSERT_TRUE(south);
    EXPECT_EQ(south->quality, 0);
    EXPECT_EQ(south->northSouth, 'S');
    EXPECT_EQ(south->eastWest, 'W');

    const auto empty = ggaFix("$GPGGA,,,,,,0,,");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->latitude, 0);
    EXPECT_EQ(empty->quality, 0);

    for (const char *bad : {"$GPRMC,123519,4807.038,N,01131.000,E,1", "$GPGGA,123519,4807.038,N",
                            "$GPGGA,1,48x7.0,N,01131.000,E,1", "$GPGGA,1,-4807.0,N,01131.000,E,1",
                            "$GPGGA,1,4807.0,N,1e3,E,1", ""})
        EXPECT_FALSE(ggaFix(bad)) << bad;
}

TEST(OpenRequest, CodesThePortAndLine)
{
    const OpenRequest r{3, 2, 4, 'N', 8, 1};
    EXPECT_EQ(openWParam(r), 0x0203u);
    EXPECT_EQ(openLParam(r), 0x01084E04u);
    const OpenRequest back = decodeOpen(0x0203, 0x01084E04);
    EXPECT_EQ(back.port, 3);
    EXPECT_EQ(back.deviceType, 2);
    EXPECT_EQ(back.baudCode, 4);
    EXPECT_EQ(back.parity, 'N');
    EXPECT_EQ(back.dataBits, 8);
    EXPECT_EQ(back.stopBits, 1);
    const OpenRequest odd =
        decodeOpen(openWParam({32, 11, 10, 'E', 7, 2}), openLParam({32, 11, 10, 'E', 7, 2}));
    EXPECT_EQ(odd.port, 32);
    EXPECT_EQ(odd.deviceType, 11);
    EXPECT_EQ(odd.parity, 'E');
    EXPECT_EQ(odd.dataBits, 7);
    EXPECT_EQ(odd.stopBits, 2);

    const std::pair<int, int> rates[] = {{0, 2400},  {1, 1200},    {4, 9600},
                                         {7, 28800}, {10, 115200}, {11, 2400}};
    for (auto [code, baud] : rates)
        EXPECT_EQ(baudOfCode(code), baud) << code;
}

} // namespace
