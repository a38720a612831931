// The argument reader of the commands: what each kind of value reads, which
// missing or wrong argument raises error 21, that it reads exactly as the
// format scanner does, and that an error raised below a handler reaches the
// task (or its Except part) with the handler stopped where it was raised.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interpreter/handler.h"
#include "interpreter/tests/kordeltest.h"

namespace {

using namespace kordel;

// Reads one value of each kind letter ('d' integer, 'l' number, 'f' float,
// 's' string, 'c' character; upper case: required, lower case: optional with
// the fallback -7, "-" or '-') and answers them joined by '|', or
// "21: <detail>" when the reader raised error 21.
std::string readAll(std::string_view text, std::string_view kinds)
{
    ArgumentReader arg(text);
    std::string out;
    try {
        for (const char k : kinds) {
            char number[64];
            std::string v;
            switch (k) {
            case 'D':
                v = std::to_string(arg.checkInteger());
                break;
            case 'd':
                v = std::to_string(arg.optInteger(-7));
                break;
            case 'L':
                std::snprintf(number, sizeof number, "%g", arg.checkNumber()), v = number;
                break;
            case 'l':
                std::snprintf(number, sizeof number, "%g", arg.optNumber(-7)), v = number;
                break;
            case 'F':
                std::snprintf(number, sizeof number, "%g", arg.checkFloat()), v = number;
                break;
            case 'f':
                std::snprintf(number, sizeof number, "%g", arg.optFloat(-7)), v = number;
                break;
            case 'S':
                v = arg.checkString();
                break;
            case 's':
                v = arg.optString("-");
                break;
            case 'C':
                v = std::to_string(int(arg.checkChar()));
                break;
            case 'c':
                v = std::to_string(int(arg.optChar('-')));
                break;
            }
            out += (out.empty() ? "" : "|") + v;
        }
    } catch (const ProcError &e) {
        return std::to_string(e.code) + ": " + e.detail;
    }
    return out;
}

TEST(ArgumentReader, ReadsEachKindAndRaisesWrongParametersWithTheWholeText)
{
    struct Case {
        const char *text;
        const char *kinds;
        std::string read;
    } cases[] = {
        {.text = "1 x 2.5", .kinds = "DSL", .read = "1|x|2.5"},
        {.text = "$1F -3", .kinds = "DD", .read = "31|-3"},
        {.text = "\"two words\" 3", .kinds = "SD", .read = "two words|3"},
        {.text = "ab \"\"", .kinds = "CC", .read = "97|0"},
        // Missing required values raise with the whole argument text.
        {.text = "", .kinds = "D", .read = "21: "},
        {.text = "1", .kinds = "DS", .read = "21: 1"},
        // A word that does not convert, wherever it stands.
        {.text = "x 2", .kinds = "DD", .read = "21: x 2"},
        {.text = "1 2.5", .kinds = "DD", .read = "21: 1 2.5"},
        {.text = "2147483648", .kinds = "D", .read = "21: 2147483648"},
        {.text = "1e39", .kinds = "F", .read = "21: 1e39"},
        {.text = "1e39", .kinds = "L", .read = "1e+39"},
        {.text = "$10", .kinds = "L", .read = "21: $10"},
        // Optional values: a missing one gives its fallback.
        {.text = "1", .kinds = "Ddls", .read = "1|-7|-7|-"},
        {.text = "", .kinds = "fc", .read = "-7|45"},
        // The first word that does not convert ends the reading: the values
        // after it fall back although their words would convert...
        {.text = "1 x 3 y", .kinds = "Ddds", .read = "1|-7|-7|-"},
        // ...and a required one after it raises.
        {.text = "1 x 3", .kinds = "DdD", .read = "21: 1 x 3"},
        // Words beyond the values read are ignored.
        {.text = "1 2 3 4", .kinds = "D", .read = "1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAll(c.text, c.kinds), c.read) << c.text << " / " << c.kinds;

    // A text value is cut to 255 characters.
    EXPECT_EQ(readAll(std::string(300, 'x'), "S"), std::string(255, 'x'));
}

TEST(ArgumentReader, CountsWhatWasGivenAndRequiresByCount)
{
    ArgumentReader arg("5 x y");
    EXPECT_EQ(arg.checkInteger(), 5);
    EXPECT_EQ(arg.optString(), "x");
    EXPECT_EQ(arg.optInteger(9), 9); // "y" is no integer: the reading ends
    EXPECT_EQ(arg.optString("z"), "z");
    EXPECT_EQ(arg.given(), 2);
    EXPECT_NO_THROW(arg.require(2));
    try {
        arg.require(3);
        ADD_FAILURE() << "three values were not given";
    } catch (const ProcError &e) {
        EXPECT_EQ(e.code, 21);
        EXPECT_EQ(e.detail, "5 x y");
    }
}

// The reader and the format scanner read the same words into the same
// values: a command's arguments mean what they meant when it scanned them
// with a format and raised 21 on fewer values than it required.
TEST(ArgumentReader, AgreesWithTheFormatScanner)
{
    const char *texts[] = {"",        "1",        "x",      "1 2",
                           "1 x",     "x 1",      "1.5 2",  "$10 \"a b\" 3",
                           "1 2 3 4", "-1 1e3 c", "1 \"\"", "7 y 8 z 9"};
    const char *formats[] = {"%d %d", "%d %s", "%s %d", "%lf %d %s", "%f %c %d", "%d %s %d %s %d"};
    for (const char *text : texts) {
        for (const char *format : formats) {
            std::vector<std::string> codes;
            for (std::string rest = format, code; getNextToken(rest, code);)
                codes.push_back(code);
            // What the scanner stores, as text.
            std::vector<int32_t> ints(codes.size());
            std::vector<double> numbers(codes.size());
            std::vector<float> floats(codes.size());
            std::vector<std::string> strings(codes.size());
            std::vector<char> chars(codes.size());
            std::vector<ScanTarget> targets;
            std::string kinds;
            for (size_t i = 0; i < codes.size(); ++i) {
                const std::string &c = codes[i];
                if (c == "%d")
                    targets.emplace_back(&ints[i]), kinds += 'd';
                else if (c == "%lf")
                    targets.emplace_back(&numbers[i]), kinds += 'l';
                else if (c == "%f")
                    targets.emplace_back(&floats[i]), kinds += 'f';
                else if (c == "%s")
                    targets.emplace_back(&strings[i]), kinds += 's';
                else
                    targets.emplace_back(&chars[i]), kinds += 'c';
            }
            const int stored = scanArguments(text, format, targets);
            for (size_t required = 0; required <= codes.size(); ++required) {
                std::string k = kinds;
                for (size_t i = 0; i < required; ++i)
                    k[i] = char(k[i] - 'a' + 'A');
                const std::string read = readAll(text, k);
                if (stored < int(required)) {
                    EXPECT_EQ(read, std::string("21: ") + text) << text << " / " << k;
                    continue;
                }
                // The values the scanner stored, then the fallbacks.
                std::string expected;
                for (size_t i = 0; i < codes.size(); ++i) {
                    char number[64];
                    std::string v;
                    const bool have = int(i) < stored;
                    switch (kinds[i]) {
                    case 'd':
                        v = std::to_string(have ? ints[i] : -7);
                        break;
                    case 'l':
                        std::snprintf(number, sizeof number, "%g", have ? numbers[i] : -7),
                            v = number;
                        break;
                    case 'f':
                        std::snprintf(number, sizeof number, "%g", have ? floats[i] : -7.0f),
                            v = number;
                        break;
                    case 's':
                        v = have ? strings[i] : "-";
                        break;
                    case 'c':
                        v = std::to_string(int(have ? chars[i] : '-'));
                        break;
                    }
                    expected += (expected.empty() ? "" : "|") + v;
                }
                EXPECT_EQ(read, expected) << text << " / " << k;
            }
        }
    }
}

bool g_afterTheError = false;

// Stands in for a command: reads a port and a file name, then fails deep in
// a helper with error 27.
void openDeep(const std::string &) { raiseError(27, "deep.txt"); }
void failingCommand(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    arg.checkInteger();
    openDeep(arg.checkString());
    g_afterTheError = true;
    nextLine(task);
}

class RaisedErrors : public kordeltest::KordelTest {};

TEST_F(RaisedErrors, AnErrorRaisedBelowTheHandlerIsTheTasksError)
{
    struct Case {
        const char *args;
        bool armedTry;
        int errorCode;
        const char *message; // ErrorText or ExceptionMessage contains it
    } cases[] = {
        {.args = "1 deep.txt",
         .armedTry = false,
         .errorCode = 27,
         .message = " Error file access: deep.txt"},
        {.args = "1", .armedTry = false, .errorCode = 21, .message = " Wrong parameter(s): 1"},
        {.args = "1 deep.txt",
         .armedTry = true,
         .errorCode = 0,
         .message = " Error file access: deep.txt"},
        {.args = "x y", .armedTry = true, .errorCode = 0, .message = " Wrong parameter(s): x y"},
    };
    for (const Case &c : cases) {
        KordelTask task;
        task.BatchName = "DEEP";
        task.Flags = FlagR;
        task.LineNumber = 4;
        if (c.armedTry) {
            task.ExceptLine = 7;
            task.EndTryLine = 9;
        }
        g_afterTheError = false;
        runHandler(failingCommand, task, c.args, -1, -1);
        EXPECT_FALSE(g_afterTheError) << c.args;
        EXPECT_EQ(task.ErrorCode, c.errorCode) << c.args;
        if (c.armedTry) {
            EXPECT_TRUE(task.InExcept) << c.args;
            EXPECT_EQ(task.LineNumber, 7) << c.args;
            EXPECT_EQ(task.ExceptionMessage, c.message) << c.args;
        } else {
            EXPECT_EQ(task.LineNumber, 4) << "the line did not advance: " << c.args;
            EXPECT_NE(task.ErrorText.find(c.message), std::string::npos) << task.ErrorText;
        }
    }
}

} // namespace
