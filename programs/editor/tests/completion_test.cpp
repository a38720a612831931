// Command completion and parameter hints of procedure files, the command
// list that feeds them, and the script completion's object names and
// answers from the main program.
#include "programs/editor/completion.h"
#include "programs/editor/vocabulary.h"

#include "testsupport/instance.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

namespace {

using editor::CompletionDecision;
using Popup = CompletionDecision::Popup;

TEST(Completion, NumberOfParams)
{
    const struct {
        const char *text;
        int count;
    } cases[] = {
        {"START 1 2", 2},
        {"START 1 2 ", 3},
        {"", 0},
        {"\"a b\" c", 1},
        {"   START", 0},
        {"START ", 1},
        {"Message \"open quote", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editor::getNumberOfParams(QString::fromLatin1(c.text)), c.count) << c.text;
}

TEST(Completion, VariablesLine)
{
    EXPECT_EQ(editor::checkForVariablesString({"START", "variables", "Variables"}), 2);
    EXPECT_EQ(editor::checkForVariablesString({"START", " Variables", "Variables x"}), 0);
    EXPECT_EQ(editor::checkForVariablesString({}), 0);
}

TEST(Completion, PopupsFollowTheCaret)
{
    const QStringList insert = {"START", "STOP", "WAIT"};
    const QStringList display = {"START \\column{} port", "STOP \\column{} port mode", "WAIT"};
    const struct {
        const char *what;
        editor::CaretPlace caret;
        Popup command;
        bool parameters;
        int current;
    } cases[] = {
        {"STA on an empty line", {.line = "STA", .column = 4}, Popup::Open, false, 0},
        {"ST is too short", {.line = "ST", .column = 3}, Popup::Close, false, 0},
        {"a known command", {.line = "STOP", .column = 5}, Popup::Close, false, 0},
        {"a comment keeps it", {.line = "#comment", .column = 9}, Popup::Keep, false, 0},
        {"a label keeps it", {.line = ":label", .column = 7}, Popup::Keep, false, 0},
        {"below Variables", {.line = "STA", .column = 4, .lineNumber = 5, .variablesLine = 3},
         Popup::Close, false, 0},
        {"above Variables", {.line = "STA", .column = 4, .lineNumber = 2, .variablesLine = 3},
         Popup::Open, false, 0},
        {"START and a blank", {.line = "START ", .column = 7}, Popup::Close, true, 0},
        {"indented START and a blank", {.line = "  START ", .column = 9}, Popup::Close, true, 0},
        {"start in lower case", {.line = "start ", .column = 7}, Popup::Close, true, 0},
        {"past START's only parameter", {.line = "START 1 ", .column = 9}, Popup::Close, false, 0},
        {"STOP's second parameter", {.line = "STOP 1 ", .column = 8}, Popup::Close, true, 1},
        {"caret inside the command word", {.line = "START 1 ", .column = 3}, Popup::Close, false,
         0},
        {"a command without parameters", {.line = "WAIT ", .column = 6}, Popup::Close, false, 0},
        {"an unknown word with a blank", {.line = "STAX ", .column = 6}, Popup::Close, false, 0},
    };
    for (const auto &c : cases) {
        const CompletionDecision d = editor::decideCompletion(c.caret, insert, display);
        EXPECT_EQ(d.command, c.command) << c.what;
        EXPECT_EQ(d.showParameters, c.parameters) << c.what;
        if (c.parameters) {
            EXPECT_EQ(d.currentParameter, c.current) << c.what;
            EXPECT_FALSE(d.parameters.isEmpty()) << c.what;
        }
    }
}

TEST(Completion, CommandListFillsTheLists)
{
    const QString path =
        QString::fromStdString(quma::test::instance().home + "/CONFIG/CmdlistTest.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("  START port  \r\nSTOPALL\r\n\r\nMESSAGE text x y\n");
    f.close();
    editor::CommandList lists;
    lists.keywords = {"OLD"};
    ASSERT_TRUE(editor::readCommandList(path, lists));
    EXPECT_EQ(lists.keywords, (QStringList{"START", "STOPALL", "", "MESSAGE"}));
    EXPECT_EQ(lists.insert, lists.keywords);
    EXPECT_EQ(lists.display, (QStringList{"START \\column{} port", "STOPALL", "",
                                          "MESSAGE \\column{} text x y"}));
    EXPECT_EQ(lists.widthHint, "STOPALL  ");

    // A list that cannot be read leaves what was there.
    EXPECT_FALSE(editor::readCommandList(path + ".missing", lists));
    EXPECT_EQ(lists.keywords.size(), 4);
}

TEST(ScriptCompletion, ObjectNameOfTheCaretLine)
{
    const struct {
        const char *line;
        std::optional<QString> name;
    } cases[] = {
        {"Set p = winQUMA.Ports.", "PORTS"},
        {"winQUMA.", "WINQUMA"},
        {"  x = winQUMA.Spectrum.", "SPECTRUM"},
        {"a = winquma.x + winQUMA.Roi.", "ROI"},
        {"x.y.", std::nullopt},
        {"winQUMA.Ports", std::nullopt},
        {"winQUMA..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editor::scriptObjectName(QString::fromLatin1(c.line)), c.name) << c.line;
}

TEST(ScriptCompletion, MemberReply)
{
    const QString reply = "OBJECTITEMS=procedure \\column{}Start \\column{} (Integer)\r\n"
                          "property \\column{}Count\\column{} integer\r\n"
                          " OBJECTINSERT=Start\r\nCount\r\n";
    const std::optional<editor::MemberLists> lists = editor::parseMemberReply(reply);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->display, (QStringList{"procedure \\column{}Start \\column{} (Integer)",
                                           "property \\column{}Count\\column{} integer"}));
    EXPECT_EQ(lists->insert, (QStringList{"Start", "Count"}));
    EXPECT_EQ(editor::objectPropertyParameter(lists->display[0]), "(Integer)");
    EXPECT_EQ(editor::objectPropertyParameter(lists->display[1]), "integer");
    EXPECT_EQ(editor::objectPropertyParameter("object \\column{}Roi"), "");

    EXPECT_FALSE(editor::parseMemberReply("OBJECTITEMS=a\r\nb"));
    EXPECT_FALSE(editor::parseMemberReply("SOMETHING ELSE"));
}

} // namespace
