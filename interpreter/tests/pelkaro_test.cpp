// The Pelkaro parameter commands: each keyword's request, and the argument rules.
#include <gtest/gtest.h>

#include <set>

#include "interpreter/commandtable.h"
#include "interpreter/pelkaro.h"
#include "interpreter/tests/kordelrun.h"

namespace {

// The requests as the instrument's command list gives them, for the value
// arguments X = 3 and Y = 1000.
struct Expected {
    const char *keyword;
    int64_t command;
    int64_t a;
    int64_t b;
};

constexpr int64_t X = 3;
constexpr int64_t Y = 1000;

const Expected kExpected[] = {
    {"Pelkaro_GetNL", 20, 14, 0},
    {"Pelkaro_GetQF", 20, 15, 0},
    {"Pelkaro_GetEN", 20, 16, 0},
    {"Pelkaro_GetDTN", 20, 17, 0},
    {"Pelkaro_GetPLS", 20, 18, 0},
    {"Pelkaro_GetIDPeakingTime", 202, 0, 0},
    {"Pelkaro_GetFIPeakingTime", 458, 0, 0},
    {"Pelkaro_GetActivePixel", 487, 0, 0},
    {"Pelkaro_GetIDCoarseGain", 241, 0, 0},
    {"Pelkaro_GetFICoarseGain", 497, 0, 0},
    {"Pelkaro_GetIDHV", 243, 0, 0},
    {"Pelkaro_GetFIHV", 499, 0, 0},
    {"Pelkaro_GetNEHV", 755, 0, 0},
    {"Pelkaro_GetIDSpecLen", 245, 0, 0},
    {"Pelkaro_GetFISpecLen", 501, 0, 0},
    {"Pelkaro_WriteEPROM", 2806, 0, 0},
    {"Pelkaro_GetCalibStatus", 3051, 0, 0},
    {"Pelkaro_ClearAllSpectra", 238, 0, 0},
    {"Pelkaro_SetNL", 19, 14, X},
    {"Pelkaro_SetQF", 19, 15, X},
    {"Pelkaro_SetEN", 19, 16, X},
    {"Pelkaro_SetDTN", 19, 17, X},
    {"Pelkaro_SetPLS", 19, 18, X},
    {"Pelkaro_SetIDPeakingTime", 201, X, 0},
    {"Pelkaro_SetFIPeakingTime", 457, X, 0},
    {"Pelkaro_GetMaskBit", 204, X, 0},
    {"Pelkaro_SetMaskBit", 460, X, 0},
    {"Pelkaro_ClrMaskBit", 716, X, 0},
    {"Pelkaro_SetMode", 207 + 256 * X, 0, 0},
    {"Pelkaro_SetActivePixel", 231, X, 0},
    {"Pelkaro_SetIDCoarseGain", 240, X, 0},
    {"Pelkaro_SetFICoarseGain", 496, X, 0},
    {"Pelkaro_SetIDHV", 242, X, 0},
    {"Pelkaro_SetFIHV", 498, X, 0},
    {"Pelkaro_SetNEHV", 754, X, 0},
    {"Pelkaro_SetIDSpecLen", 244, X, 0},
    {"Pelkaro_SetFISpecLen", 500, X, 0},
    {"Pelkaro_GetMDROParameter", 247, X, 0},
    {"Pelkaro_GetCALIDParameter", 503, X, 0},
    {"Pelkaro_GetCALIFParameter", 759, X, 0},
    {"Pelkaro_GetRUNTIMEParameter", 1015, X, 0},
    {"Pelkaro_GetEPROMParameter", 1271, X, 0},
    {"Pelkaro_SetCalibStatus", 3050, X, 0},
    {"Pelkaro_SetMDROParameter", 246, X, Y},
    {"Pelkaro_SetCALIDParameter", 502, X, Y},
    {"Pelkaro_SetCALIFParameter", 758, X, Y},
    {"Pelkaro_SetEPROMParameter", 1270, X, Y},
    {"Pelkaro_GetECANO", 2283, X, Y},
};

TEST(KordelPelkaro, EveryKeywordSendsItsRequest)
{
    std::set<int> modes;
    for (const Expected &e : kExpected) {
        const kordel::CommandRow *entry = kordel::findCommand(e.keyword);
        ASSERT_NE(entry, nullptr) << e.keyword;
        const auto request = kordel::pelkaroRequest(kordel::PelkaroMode(entry->mode), X, Y);
        ASSERT_TRUE(request.has_value()) << e.keyword;
        EXPECT_EQ(request->command, e.command) << e.keyword;
        EXPECT_EQ(request->a, e.a) << e.keyword;
        EXPECT_EQ(request->b, e.b) << e.keyword;
        EXPECT_EQ(request->c, 0) << e.keyword;
        modes.insert(entry->mode);
    }
    // Every row of the table is one of the keywords above; SetMode 3 is 975.
    EXPECT_EQ(modes.size(), kordel::pelkaroRows().size());
    using kordel::PelkaroMode;
    EXPECT_EQ(kordel::pelkaroRequest(PelkaroMode::Pelkaro_SetMode, 3, 0)->command, 975);
    for (PelkaroMode mode : {PelkaroMode::Pelkaro_GetHVFL, PelkaroMode::Pelkaro_GetIDHVADC,
                             PelkaroMode::Pelkaro_GetFIHVADC, PelkaroMode::Pelkaro_GetNEHVADC})
        EXPECT_FALSE(kordel::pelkaroRequest(mode, X, Y).has_value()) << int(mode);
}

class KordelPelkaroCommands : public kordeltest::KordelRunTest {};

TEST_F(KordelPelkaroCommands, ArgumentsAndUndefinedGetters)
{
    struct Case {
        const char *line;
        int error;
    };
    const Case cases[] = {
        {.line = "Pelkaro_GetNL R", .error = 21},
        {.line = "Pelkaro_SetNL R 2", .error = 21},
        {.line = "Pelkaro_SetCALIDParameter R 1 4", .error = 21},
        {.line = "Pelkaro_GetHVFL R 1", .error = 17},
        {.line = "Pelkaro_GetNEHVADC R 1", .error = 17},
        {.line = "Pelkaro_GetNL NOPE 1", .error = 2},
        {.line = "Pelkaro_GetNL R 2 9", .error = -1},
        {.line = "Pelkaro_SetCALIDParameter R 1 4 1000", .error = -1},
    };
    for (const auto &c : cases) {
        run({c.line, "Print $R"}, {"R %s \"old\""});
        EXPECT_EQ(endError(), c.error) << c.line;
        if (c.error == -1) {
            ASSERT_EQ(printed().size(), 1u) << c.line;
            EXPECT_NE(printed()[0], "\"old\"") << c.line;
        }
    }
}

} // namespace
