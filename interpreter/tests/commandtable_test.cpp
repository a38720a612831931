#include "interpreter/commandtable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using kordel::CommandEntry;
using kordel::commandTable;
using kordel::findCommand;

namespace {

std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

TEST(KordelCommandTable, HoldsTheWholeVocabularyOnce)
{
    const auto table = commandTable();
    ASSERT_EQ(table.size(), 542u);
    std::set<std::string> folded;
    std::set<std::string> handlers;
    for (const auto &e : table) {
        EXPECT_TRUE(folded.insert(upper(e.keyword)).second) << e.keyword;
        handlers.insert(e.handler);
    }
    EXPECT_EQ(handlers.size(), 162u);
}

// Every keyword is found in its own spelling, in upper and in lower case, and
// leads back to its own entry.
TEST(KordelCommandTable, EveryKeywordFindsItsEntryInAnyCase)
{
    for (const auto &e : commandTable()) {
        for (const std::string &w : {std::string(e.keyword), upper(e.keyword), lower(e.keyword)}) {
            const CommandEntry *found = findCommand(w);
            ASSERT_NE(found, nullptr) << w;
            EXPECT_EQ(found, &e) << w;
        }
    }
}

// Shared handlers hold exactly the keywords listed for them.
TEST(KordelCommandTable, SharedHandlersServeTheirWholeGroup)
{
    const std::map<std::string, int> expected = {
        {"DoPrintGroup", 5},
        {"DoMkNaiRoiGroup", 2},
        {"DoWriteMCSChannelGroup", 2},
        {"DoWaitCOMStringGroup", 2},
        {"DoSelectSpectrumFileGroup", 2},
        {"DoDDEConnectServerGroup", 2},
        {"DoDDERequestDataGroup", 2},
        {"DoStopLoopTimerGroup", 16},
        {"DoClearSpectrumGroup", 61},
        {"DoDDEChangeTopicGroup", 8},
        {"DoGetTimeGroup", 17},
        {"DoGetActualWindowGroup", 4},
        {"DoGetSpectrumNameGroup", 59},
        {"DoGetDblClickString", 1},
        {"DoSetVelkrinMeasurementStartGroup", 3},
        {"DoChannelToEnergyGroup", 3},
        {"DoGetNetLifeCpsGroup", 2},
        {"DoGetEnergyCalibrationCoefficientsGroup", 2},
        {"DoSWICloseComPortGroup", 3},
        {"DoSetSpectrumLengthGroup", 34},
        {"DoSetDLLFloatGroup", 22},
        {"DoSetSpectrumBGColorGroup", 16},
        {"DoSetProgramNameGroup", 29},
        {"DoSendVelkrinFileGroup", 4},
        {"DoSetVirtualMCSModeGroup", 7},
        {"DoSetParGroup", 13},
        {"DoDDEPokeDataGroup", 8},
        {"DoStrCatGroup", 9},
        {"DoAddVariableGroup", 3},
        {"DoStrCopyGroup", 2},
        {"DoRenameFile", 1},
        {"DoSPSSetAllOutPortsLowGroup", 6},
        {"DoPelkaroGetNLGroup", 22},
        {"DoPelkaroSetNLGroup", 25},
        {"DoPelkaroSetMDROParameterGroup", 5},
        {"DoFH40GClearDoseGroup", 9},
        {"DoFH40GReadDoseRateGroup", 3},
        {"DoFH40GWriteDoseRateAlarmLevelGroup", 4},
    };
    std::map<std::string, int> counted;
    int own = 0;
    for (const auto &e : commandTable()) {
        if (std::string(e.keyword) == e.handler) {
            ++own;
            EXPECT_EQ(e.mode, -1) << e.keyword;
        } else {
            ++counted[e.handler];
        }
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(own, 124);
}

struct Lookup {
    const char *word;
    const char *keyword;
    const char *handler;
    int mode;
    int selector;
};

// Synonyms share handler and mode; the misspelt keywords that procedures use
// stay; modes and selectors from every area.
TEST(KordelCommandTable, KeywordsLeadToTheirHandlerAndMode)
{
    const Lookup cases[] = {
        {.word = "goto", .keyword = "Goto", .handler = "Goto", .mode = -1, .selector = -1},
        {.word = "GOTO", .keyword = "Goto", .handler = "Goto", .mode = -1, .selector = -1},
        {.word = "PresetLivetime",
         .keyword = "PresetLivetime",
         .handler = "DoSetDLLFloatGroup",
         .mode = 106,
         .selector = -1},
        {.word = "PresetLifetime",
         .keyword = "PresetLifetime",
         .handler = "DoSetDLLFloatGroup",
         .mode = 106,
         .selector = -1},
        {.word = "GetLivetime",
         .keyword = "GetLivetime",
         .handler = "DoGetSpectrumNameGroup",
         .mode = 187,
         .selector = -1},
        {.word = "GetLifetime",
         .keyword = "GetLifetime",
         .handler = "DoGetSpectrumNameGroup",
         .mode = 187,
         .selector = -1},
        {.word = "GetNetLifeCps",
         .keyword = "GetNetLifeCps",
         .handler = "DoGetNetLifeCpsGroup",
         .mode = 550,
         .selector = -1},
        {.word = "GetNetLiveCps",
         .keyword = "GetNetLiveCps",
         .handler = "DoGetNetLifeCpsGroup",
         .mode = 550,
         .selector = -1},
        {.word = "MkNaiRoi",
         .keyword = "MkNaiRoi",
         .handler = "DoMkNaiRoiGroup",
         .mode = -1,
         .selector = -1},
        {.word = "DefineEnergyROI",
         .keyword = "DefineEnergyROI",
         .handler = "DoMkNaiRoiGroup",
         .mode = -1,
         .selector = -1},
        {.word = "GetEnergyCalibrationCoefficients",
         .keyword = "GetEnergyCalibrationCoefficients",
         .handler = "DoGetEnergyCalibrationCoefficientsGroup",
         .mode = -1,
         .selector = -1},
        {.word = "GetEnergyCalibrationCofficients",
         .keyword = "GetEnergyCalibrationCofficients",
         .handler = "DoGetEnergyCalibrationCoefficientsGroup",
         .mode = -1,
         .selector = -1},
        {.word = "KrempStartStopAllDataAcquisitonPorts",
         .keyword = "KrempStartStopAllDataAcquisitonPorts",
         .handler = "KrempStartStopAllDataAcquisitonPorts",
         .mode = -1,
         .selector = -1},
        {.word = "ChangeFileAttribut",
         .keyword = "ChangeFileAttribut",
         .handler = "ChangeFileAttribut",
         .mode = -1,
         .selector = -1},
        {.word = "MAXIMIZESPECTEXTWINDOW",
         .keyword = "MaximizeSpecTextWIndow",
         .handler = "DoClearSpectrumGroup",
         .mode = 28,
         .selector = -1},
        {.word = "DDEChangeTopic",
         .keyword = "DDEChangeTopic",
         .handler = "DoDDEChangeTopicGroup",
         .mode = 360,
         .selector = 0},
        {.word = "DDEAuxChangeTopic",
         .keyword = "DDEAuxChangeTopic",
         .handler = "DoDDEChangeTopicGroup",
         .mode = 360,
         .selector = 1},
        {.word = "DDEAuxSetItemName",
         .keyword = "DDEAuxSetItemName",
         .handler = "DoDDEChangeTopicGroup",
         .mode = 363,
         .selector = 1},
        {.word = "ExecuteIPCMacro",
         .keyword = "ExecuteIPCMacro",
         .handler = "DoDDEChangeTopicGroup",
         .mode = 364,
         .selector = 0},
        {.word = "print", .keyword = "Print", .handler = "DoPrintGroup", .mode = 0, .selector = -1},
        {.word = "SendVelkrinActualSpectrum",
         .keyword = "SendVelkrinActualSpectrum",
         .handler = "DoClearSpectrumGroup",
         .mode = 240,
         .selector = -1},
        {.word = "GetPulser",
         .keyword = "GetPulser",
         .handler = "DoGetSpectrumNameGroup",
         .mode = 87,
         .selector = -1},
        {.word = "GetDblClickString",
         .keyword = "GetDblClickString",
         .handler = "DoGetDblClickString",
         .mode = 480,
         .selector = -1},
        {.word = "RenameFile",
         .keyword = "RenameFile",
         .handler = "DoRenameFile",
         .mode = 510,
         .selector = -1},
        {.word = "HexToInt",
         .keyword = "HexToInt",
         .handler = "DoSetParGroup",
         .mode = 432,
         .selector = -1},
        {.word = "pelkaro_getecano",
         .keyword = "Pelkaro_GetECANO",
         .handler = "DoPelkaroSetMDROParameterGroup",
         .mode = 5052,
         .selector = -1},
        {.word = "SVG2ReadDoseRate",
         .keyword = "SVG2ReadDoseRate",
         .handler = "DoFH40GReadDoseRateGroup",
         .mode = 545,
         .selector = -1},
        {.word = "SPSSetDACPort",
         .keyword = "SPSSetDACPort",
         .handler = "DoSPSSetAllOutPortsLowGroup",
         .mode = 6,
         .selector = -1},
        {.word = "Eval", .keyword = "Eval", .handler = "Eval", .mode = -1, .selector = -1},
        {.word = "StopWaveFile",
         .keyword = "StopWaveFile",
         .handler = "StopWaveFile",
         .mode = -1,
         .selector = -1},
    };
    for (const auto &c : cases) {
        const CommandEntry *e = findCommand(c.word);
        ASSERT_NE(e, nullptr) << c.word;
        EXPECT_STREQ(e->keyword, c.keyword) << c.word;
        EXPECT_STREQ(e->handler, c.handler) << c.word;
        EXPECT_EQ(e->mode, c.mode) << c.word;
        EXPECT_EQ(e->selector, c.selector) << c.word;
    }
}

// Only whole words match, folding only 'a'..'z': no prefix, no trimming, no
// locale rules. '\x7f' would fold to '_' under a careless bit mask.
TEST(KordelCommandTable, WordsThatMatchNothing)
{
    const std::string cases[] = {
        "",
        "Gotox",
        "Got",
        "goto:",
        " Goto",
        "Goto ",
        "Go to",
        "Evall",
        "Eva",
        "Pelkaro\x7fGetNL",
        "PELKARO-GETNL",
        "Goto\t",
        std::string("Goto\0", 5),
        "G\xc3\xb6to",
        "\xc5val",
        std::string(300, 'A'),
        "EnergyCalibrationX",
    };
    for (const auto &w : cases)
        EXPECT_EQ(findCommand(w), nullptr) << w;
    ASSERT_NE(findCommand("PELKARO_GETNL"), nullptr);
}

// Mode numbers mean something only within their handler: the same number in
// two handlers stands for two commands.
TEST(KordelCommandTable, ModeNumbersRepeatAcrossHandlers)
{
    struct Clash {
        const char *a;
        const char *b;
        int mode;
    };
    const Clash clashes[] = {
        {.a = "SetStopBatch", .b = "GetActualWindow", .mode = 170},
        {.a = "GetExtendedDateTime", .b = "GetActualPort", .mode = 173},
        {.a = "GetDayOfWeek", .b = "SWICloseComPort", .mode = 176},
        {.a = "GetNumberOfPorts", .b = "SWIGetComPort", .mode = 177},
        {.a = "Random", .b = "SWIGetComSpeed", .mode = 178},
    };
    for (const auto &c : clashes) {
        const CommandEntry *a = findCommand(c.a);
        const CommandEntry *b = findCommand(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->mode, c.mode) << c.a;
        EXPECT_EQ(b->mode, c.mode) << c.b;
        EXPECT_STRNE(a->handler, b->handler) << c.a << " " << c.b;
    }
    for (const char *w :
         {"SetStopBatch", "GetExtendedDateTime", "GetDayOfWeek", "GetNumberOfPorts", "Random"})
        EXPECT_STREQ(findCommand(w)->handler, "DoGetTimeGroup") << w;
}

// Only the DDE topic group carries selectors: 1 exactly for its DDEAux
// keywords.
TEST(KordelCommandTable, SelectorsBelongToTheDdeTopicGroup)
{
    int withSelector = 0;
    for (const auto &e : commandTable()) {
        const std::string k = e.keyword;
        if (std::string(e.handler) == "DoDDEChangeTopicGroup") {
            ++withSelector;
            EXPECT_EQ(e.selector, k.rfind("DDEAux", 0) == 0 ? 1 : 0) << k;
        } else {
            EXPECT_EQ(e.selector, -1) << k;
        }
    }
    EXPECT_EQ(withSelector, 8);
}

} // namespace
