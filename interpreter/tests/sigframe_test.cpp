// Drive frames of the SIG drives and the fields of the sample changer's
// messages, as tables.
#include <gtest/gtest.h>

#include "interpreter/arlmessage.h"
#include "interpreter/serialport.h"
#include "interpreter/sigframe.h"

namespace {

TEST(SigFrame, BuildsFramesAndRefusesWhatDoesNotFit)
{
    struct Case {
        const char *command;
        const char *frame; // nullptr: not understood
    } cases[] = {
        {"MOVE X1,1000", "000A7800000003E8"},
        {"MOVE X2,-1000", "000A7801FFFFFC18"},
        {"move x1,1000", "000A7800000003E8"},
        {"MOVE X01,5", "000A780000000005"},
        {"SETCURRENT X1,500,STAND", "000D780001F40008"},
        {"SETCURRENT X1,500,RUN", nullptr},
        {"SETCURRENT X1,70000,STAND", nullptr},
        {"CLRSIG_SR X1,SWSTOP", "001D780000800000"},
        {"CLRSIG_SR X1,ALL", "001D7800FFFF0000"},
        {"CLRSIG_SR X1,NOTHING", nullptr},
        {"GETPOS X3,TARGET", "0050780220000000"},
        {"WRITE_OUTPUT 1,5,BOOL,1", "001F000105000001"},
        {"WRITE_OUTPUT 1,5,INT,1", "001F000105020001"},
        {"WRITE_OUTPUT 2,5,BOOL,1", nullptr},
        {"WRITE_OUTPUT 1,256,BOOL,1", nullptr},
        {"GETERROR", "005F000000000000"},
        {"INITDRIVE X10", "0004780900000000"},
        {"INITDRIVE X11", nullptr},
        {"INITDRIVE X0", nullptr},
        {"MOVE Y1,10", nullptr},
        {"MOVE X1", nullptr},
        {"MOVE X1,4294967296", nullptr},
        {"MOVE,X1,1000", nullptr},
        {"#RESET X1", "#RESET"},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::string text = c.command;
        const bool ok = kordel::buildSIGFrame(text, 255);
        EXPECT_EQ(ok, c.frame != nullptr) << c.command;
        if (c.frame) {
            EXPECT_EQ(text, c.frame) << c.command;
        }
    }
}

TEST(ArlMessage, FieldsAreReadByExactKey)
{
    const std::string m = "START_PS_MEASURE@SID10=TEN@SID1= A B @WSId=7@Bare@SID5=\"RM\"@   ";
    EXPECT_EQ(kordel::arl::name(m), "START_PS_MEASURE");
    EXPECT_EQ(kordel::arl::name(" GET_STATUS @x=1@"), "GET_STATUS");
    struct Case {
        const char *key;
        std::optional<std::string> value;
    } cases[] = {
        {"SID1", "AB"},         {"SID10", "TEN"},
        {"SID", std::nullopt},  {"WSId", "7"},
        {"wsid", std::nullopt}, {"Bare", std::nullopt},
        {"SID5", "\"RM\""},     {"START_PS_MEASURE", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kordel::arl::value(m, c.key), c.value) << c.key;
    EXPECT_EQ(kordel::arl::value("X@K=" + std::string(200, 'v') + "@", "K")->size(),
              kordel::arl::kValueMax);
    EXPECT_EQ(kordel::arl::number9(1234.5), "1.23E+003");
    EXPECT_EQ(kordel::arl::number9(0), "0.00E+000");
}

TEST(SerialRequest, BaudCodes)
{
    struct Case {
        int baud;
        int code;
    } cases[] = {{1200, 1}, {9600, 4}, {9650, 4}, {28800, 7}, {115200, 10}, {10000, 0}, {300, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(kordel::baudCode(c.baud), c.code) << c.baud;
}

} // namespace
