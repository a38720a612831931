#include "interpreter/commandtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using kordel::CommandRow;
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

// The handler of a keyword's row.
kordel::Handler handlerOf(const char *keyword)
{
    const CommandRow *row = findCommand(keyword);
    return row ? row->handler : nullptr;
}

TEST(KordelCommandTable, HoldsTheWholeVocabularyOnce)
{
    const auto table = commandTable();
    ASSERT_EQ(table.size(), 542u);
    std::set<std::string> folded;
    std::set<kordel::Handler> handlers;
    for (const auto &e : table) {
        EXPECT_TRUE(folded.insert(upper(e.keyword)).second) << e.keyword;
        EXPECT_NE(e.handler, nullptr) << e.keyword;
        handlers.insert(e.handler);
    }
    // 162 handlers of the language; the three Pelkaro groups are one handler.
    EXPECT_EQ(handlers.size(), 160u);
}

// Every keyword is found in its own spelling, in upper and in lower case, and
// leads back to its own entry.
TEST(KordelCommandTable, EveryKeywordFindsItsEntryInAnyCase)
{
    for (const auto &e : commandTable()) {
        for (const std::string &w : {std::string(e.keyword), upper(e.keyword), lower(e.keyword)}) {
            const CommandRow *found = findCommand(w);
            ASSERT_NE(found, nullptr) << w;
            EXPECT_EQ(found, &e) << w;
        }
    }
}

// Shared handlers hold exactly the keywords listed for them.
TEST(KordelCommandTable, SharedHandlersServeTheirWholeGroup)
{
    // Each group by one of its keywords; the three Pelkaro groups (22, 25 and 5
    // keywords) share one handler.
    const std::map<std::string, int> expected = {
        {"Print", 5},
        {"MkNaiRoi", 2},
        {"WriteMCSChannel", 2},
        {"WaitCOMString", 2},
        {"SelectSpectrumFile", 2},
        {"DDEConnectServer", 2},
        {"DDERequestData", 2},
        {"StopLoopTimer", 16},
        {"ClearSpectrum", 61},
        {"DDEChangeTopic", 8},
        {"GetTime", 17},
        {"GetActualWindow", 4},
        {"GetSpectrumName", 59},
        {"GetDblClickString", 1},
        {"SetVelkrinMeasurementStart", 3},
        {"ChannelToEnergy", 3},
        {"GetNetLifeCps", 2},
        {"GetEnergyCalibrationCoefficients", 2},
        {"SWICloseComPort", 3},
        {"SetSpectrumLength", 34},
        {"SetDLLFloat", 22},
        {"SetSpectrumBGColor", 16},
        {"SetProgramName", 29},
        {"SendVelkrinFile", 4},
        {"SetVirtualMCSMode", 7},
        {"SetPar", 13},
        {"DDEPokeData", 8},
        {"StrCat", 9},
        {"AddVariable", 3},
        {"StrCopy", 2},
        {"RenameFile", 1},
        {"SPSSetAllOutPortsLow", 6},
        {"FH40GClearDose", 9},
        {"FH40GReadDoseRate", 3},
        {"FH40GWriteDoseRateAlarmLevel", 4},
        {"Pelkaro_GetNL", 52},
    };
    std::map<kordel::Handler, int> rowsOf;
    for (const auto &e : commandTable())
        ++rowsOf[e.handler];
    std::map<std::string, int> counted;
    int own = 0;
    for (const auto &e : commandTable()) {
        if (rowsOf[e.handler] == 1 && e.mode == -1) {
            ++own;
            continue;
        }
        const auto group = std::find_if(expected.begin(), expected.end(), [&](const auto &g) {
            return handlerOf(g.first.c_str()) == e.handler;
        });
        ASSERT_NE(group, expected.end()) << e.keyword;
        ++counted[group->first];
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(own, 124);
}

struct Lookup {
    const char *word;
    const char *keyword;
    const char *group; // a keyword of the same handler (itself for a handler of its own)
    int mode;
    int selector;
};

// Synonyms share handler and mode; the misspelt keywords that procedures use
// stay; modes and selectors from every area.
TEST(KordelCommandTable, KeywordsLeadToTheirHandlerAndMode)
{
    const Lookup cases[] = {
        {.word = "goto", .keyword = "Goto", .group = "Goto", .mode = -1, .selector = -1},
        {.word = "GOTO", .keyword = "Goto", .group = "Goto", .mode = -1, .selector = -1},
        {.word = "PresetLivetime",
         .keyword = "PresetLivetime",
         .group = "SetDLLFloat",
         .mode = 106,
         .selector = -1},
        {.word = "PresetLifetime",
         .keyword = "PresetLifetime",
         .group = "SetDLLFloat",
         .mode = 106,
         .selector = -1},
        {.word = "GetLivetime",
         .keyword = "GetLivetime",
         .group = "GetSpectrumName",
         .mode = 187,
         .selector = -1},
        {.word = "GetLifetime",
         .keyword = "GetLifetime",
         .group = "GetSpectrumName",
         .mode = 187,
         .selector = -1},
        {.word = "GetNetLifeCps",
         .keyword = "GetNetLifeCps",
         .group = "GetNetLifeCps",
         .mode = 550,
         .selector = -1},
        {.word = "GetNetLiveCps",
         .keyword = "GetNetLiveCps",
         .group = "GetNetLifeCps",
         .mode = 550,
         .selector = -1},
        {.word = "MkNaiRoi",
         .keyword = "MkNaiRoi",
         .group = "MkNaiRoi",
         .mode = -1,
         .selector = -1},
        {.word = "DefineEnergyROI",
         .keyword = "DefineEnergyROI",
         .group = "MkNaiRoi",
         .mode = -1,
         .selector = -1},
        {.word = "GetEnergyCalibrationCoefficients",
         .keyword = "GetEnergyCalibrationCoefficients",
         .group = "GetEnergyCalibrationCoefficients",
         .mode = -1,
         .selector = -1},
        {.word = "GetEnergyCalibrationCofficients",
         .keyword = "GetEnergyCalibrationCofficients",
         .group = "GetEnergyCalibrationCoefficients",
         .mode = -1,
         .selector = -1},
        {.word = "KrempStartStopAllDataAcquisitonPorts",
         .keyword = "KrempStartStopAllDataAcquisitonPorts",
         .group = "KrempStartStopAllDataAcquisitonPorts",
         .mode = -1,
         .selector = -1},
        {.word = "ChangeFileAttribut",
         .keyword = "ChangeFileAttribut",
         .group = "ChangeFileAttribut",
         .mode = -1,
         .selector = -1},
        {.word = "MAXIMIZESPECTEXTWINDOW",
         .keyword = "MaximizeSpecTextWIndow",
         .group = "ClearSpectrum",
         .mode = 28,
         .selector = -1},
        {.word = "DDEChangeTopic",
         .keyword = "DDEChangeTopic",
         .group = "DDEChangeTopic",
         .mode = 360,
         .selector = 0},
        {.word = "DDEAuxChangeTopic",
         .keyword = "DDEAuxChangeTopic",
         .group = "DDEChangeTopic",
         .mode = 360,
         .selector = 1},
        {.word = "DDEAuxSetItemName",
         .keyword = "DDEAuxSetItemName",
         .group = "DDEChangeTopic",
         .mode = 363,
         .selector = 1},
        {.word = "ExecuteIPCMacro",
         .keyword = "ExecuteIPCMacro",
         .group = "DDEChangeTopic",
         .mode = 364,
         .selector = 0},
        {.word = "print", .keyword = "Print", .group = "ShowMessage", .mode = 0, .selector = -1},
        {.word = "SendVelkrinActualSpectrum",
         .keyword = "SendVelkrinActualSpectrum",
         .group = "ClearSpectrum",
         .mode = 240,
         .selector = -1},
        {.word = "GetPulser",
         .keyword = "GetPulser",
         .group = "GetSpectrumName",
         .mode = 87,
         .selector = -1},
        {.word = "GetDblClickString",
         .keyword = "GetDblClickString",
         .group = "GetDblClickString",
         .mode = 480,
         .selector = -1},
        {.word = "RenameFile",
         .keyword = "RenameFile",
         .group = "RenameFile",
         .mode = 510,
         .selector = -1},
        {.word = "HexToInt", .keyword = "HexToInt", .group = "SetPar", .mode = 432, .selector = -1},
        {.word = "pelkaro_getecano",
         .keyword = "Pelkaro_GetECANO",
         .group = "Pelkaro_SetMDROParameter",
         .mode = 5052,
         .selector = -1},
        {.word = "SVG2ReadDoseRate",
         .keyword = "SVG2ReadDoseRate",
         .group = "FH40GReadDoseRate",
         .mode = 545,
         .selector = -1},
        {.word = "SPSSetDACPort",
         .keyword = "SPSSetDACPort",
         .group = "SPSSetAllOutPortsLow",
         .mode = 6,
         .selector = -1},
        {.word = "Eval", .keyword = "Eval", .group = "Eval", .mode = -1, .selector = -1},
        {.word = "StopWaveFile",
         .keyword = "StopWaveFile",
         .group = "StopWaveFile",
         .mode = -1,
         .selector = -1},
    };
    for (const auto &c : cases) {
        const CommandRow *e = findCommand(c.word);
        ASSERT_NE(e, nullptr) << c.word;
        EXPECT_STREQ(e->keyword, c.keyword) << c.word;
        EXPECT_EQ(e->handler, handlerOf(c.group)) << c.word;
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
        const CommandRow *a = findCommand(c.a);
        const CommandRow *b = findCommand(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->mode, c.mode) << c.a;
        EXPECT_EQ(b->mode, c.mode) << c.b;
        EXPECT_NE(a->handler, b->handler) << c.a << " " << c.b;
    }
    for (const char *w :
         {"SetStopBatch", "GetExtendedDateTime", "GetDayOfWeek", "GetNumberOfPorts", "Random"})
        EXPECT_EQ(findCommand(w)->handler, handlerOf("GetTime")) << w;
}

// Only the DDE topic group carries selectors: 1 exactly for its DDEAux
// keywords.
TEST(KordelCommandTable, SelectorsBelongToTheDdeTopicGroup)
{
    int withSelector = 0;
    for (const auto &e : commandTable()) {
        const std::string k = e.keyword;
        if (e.handler == handlerOf("DDEChangeTopic")) {
            ++withSelector;
            EXPECT_EQ(e.selector, k.rfind("DDEAux", 0) == 0 ? 1 : 0) << k;
        } else {
            EXPECT_EQ(e.selector, -1) << k;
        }
    }
    EXPECT_EQ(withSelector, 8);
}

} // namespace

// The procedure editor takes its keywords and command popup from the
// installation's command list: the default one names every command of the
// language once, spelt as the table spells it, and nothing else.
TEST(KordelCommandTable, DefaultCommandListNamesEveryCommand)
{
    std::ifstream in(std::string(QUMA_DEFAULT_INSTALLATION) + "/CONFIG/Cmdlist.txt",
                     std::ios::binary);
    ASSERT_TRUE(in) << "no Cmdlist.txt in the default installation";
    std::vector<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        listed.push_back(line.substr(0, line.find(' ')));
    }
    std::set<std::string> table;
    for (const CommandRow &row : commandTable())
        table.insert(row.keyword);
    const std::set<std::string> unique(listed.begin(), listed.end());
    EXPECT_EQ(unique.size(), listed.size()) << "a command is listed twice";
    EXPECT_EQ(unique, table);
}
