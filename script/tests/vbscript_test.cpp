// The VBScript language against what the language defines: subtypes and
// conversions of the operators, the statements, the built-in functions, and
// errors with their numbers and lines. Each case runs a small script in the
// interpreter; MsgBox texts are what the script shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "script/vbscript/interp.h"

namespace {

class Boxes : public vb::Host {
public:
    int msgBox(const vb::String &prompt, int, const vb::String &) override
    {
        shown.push_back(vb::toUtf8(prompt));
        return 1;
    }
    bool inputBox(const vb::String &, const vb::String &, const vb::String &value,
                  vb::String &out) override
    {
        out = value + u"!";
        return true;
    }
    double now() override { return base::encodeDateTime(2024, 3, 15, 12, 30, 45); }
    std::vector<std::string> shown;
};

struct Ran {
    std::string shown; // the MsgBox texts, joined by '|'
    vb::Outcome outcome;
};

Ran runVb(const std::string &code)
{
    Boxes host;
    vb::Interpreter in(host, {});
    Ran r;
    r.outcome = in.run(vb::fromUtf8(code));
    for (size_t i = 0; i < host.shown.size(); ++i)
        r.shown += (i ? "|" : "") + host.shown[i];
    return r;
}

// "TypeName:value" of an expression.
std::string typed(const std::string &expression)
{
    const Ran r = runVb("v = " + expression + "\nMsgBox TypeName(v) & \":\" & v");
    if (!r.outcome.ok)
        return "error " + std::to_string(r.outcome.number) + ": " + vb::toUtf8(r.outcome.description);
    return r.shown;
}

struct ValueCase {
    const char *expression;
    const char *expected;
};

void checkValues(const std::vector<ValueCase> &cases)
{
    for (const ValueCase &c : cases)
        EXPECT_EQ(typed(c.expression), c.expected) << c.expression;
}

TEST(VbOperators, SubtypesAndResults)
{
    checkValues({
        {"1 + 2", "Integer:3"},
        {"32767 + 1", "Long:32768"},
        {"2147483647 + 1", "Double:2147483648"},
        {"-32768 - 1", "Long:-32769"},
        {"300 * 300", "Long:90000"},
        {"CByte(200) + CByte(50)", "Byte:250"},
        {"CByte(200) + CByte(100)", "Integer:300"},
        {"True + True", "Integer:-2"},
        {"Empty + Empty", "Integer:0"},
        {"Empty + 40000", "Long:40000"},
        {"Null + 1", "Null:"},
        {"7 / 2", "Double:3.5"},
        {"1 / 3", "Double:0.333333333333333"},
        {"CSng(1) / 3", "Single:0.3333333"},
        {"0.1 + 0.2", "Double:0.3"},
        {"7 \\ 2", "Integer:3"},
        {"-7 \\ 2", "Integer:-3"},
        {"7.5 \\ 2", "Long:4"},
        {"6.5 \\ 2", "Long:3"},
        {"7 Mod 3", "Integer:1"},
        {"-7 Mod 3", "Integer:-1"},
        {"5.5 Mod 2.5", "Long:0"},
        {"2 ^ 10", "Double:1024"},
        {"-2 ^ 2", "Double:4"},
        {"2 ^ -1", "Double:0.5"},
        {"2 + 3 * 4 ^ 2 \\ 5 Mod 3", "Long:2"},
        {"\"1\" + \"2\"", "String:12"},
        {"\"1\" + 2", "Double:3"},
        {"\"1\" & 2", "String:12"},
        {"\"a\" & Null", "String:a"},
        {"Null & Null", "Null:"},
        {"CCur(1.23456)", "Currency:1.2346"},
        {"CCur(1.5) * 2", "Currency:3"},
        {"#1/31/2020# + 1", "Date:01.02.2020"},
        {"#1/2/2020 6:00 PM# - #1/1/2020#", "Double:1.75"},
        {"&HFF", "Integer:255"},
        {"&HFFFF", "Integer:-1"},
        {"&H10000", "Long:65536"},
        {"1E15", "Double:1E+15"},
        {"123456789012345", "Double:123456789012345"},
        {"0.0001", "Double:0.0001"},
        {"0.00001", "Double:0.00001"},
    });
}

TEST(VbOperators, ComparisonsAndLogic)
{
    checkValues({
        {"\"10\" = 10", "Boolean:True"},   // a literal makes the string a number
        {"\"abc\" < \"abd\"", "Boolean:True"},
        {"\"a\" < \"B\"", "Boolean:False"}, // binary comparison
        {"Empty = 0", "Boolean:True"},
        {"Empty = \"\"", "Boolean:True"},
        {"Null = Null", "Null:"},
        {"1 = 1.0", "Boolean:True"},
        {"Not 0", "Integer:-1"},
        {"Not True", "Boolean:False"},
        {"5 And 3", "Integer:1"},
        {"True And 5", "Integer:5"},
        {"&HF0 Or &H0F", "Integer:255"},
        {"Null And False", "Boolean:False"},
        {"Null And True", "Null:"},
        {"Null Or True", "Boolean:True"},
        {"True Xor True", "Boolean:False"},
        {"True Eqv False", "Boolean:False"},
        {"False Imp False", "Boolean:True"},
        {"Not 1 = 2", "Boolean:True"},
    });
    // A number held in a variable is less than any string.
    EXPECT_EQ(runVb("a = 10 : b = \"10\" : MsgBox (a = b) & \" \" & (a < b)").shown,
              "False True");
}

TEST(VbConversions, Functions)
{
    checkValues({
        {"CInt(2.5)", "Integer:2"},
        {"CInt(3.5)", "Integer:4"},
        {"CInt(-2.5)", "Integer:-2"},
        {"CLng(\" 12 \")", "Long:12"},
        {"CBool(\"true\")", "Boolean:True"},
        {"CBool(0)", "Boolean:False"},
        {"CStr(True)", "String:True"},
        {"CDbl(\"1.5e2\")", "Double:150"},
        {"CDate(\"31.12.2020 13:14:15\")", "Date:31.12.2020 13:14:15"},
        {"CDate(\"2020-02-29\")", "Date:29.02.2020"},
        {"Int(-1.5)", "Double:-2"},
        {"Fix(-1.5)", "Double:-1"},
        {"Int(7)", "Integer:7"},
        {"Round(2.5)", "Double:2"},
        {"Round(3.5)", "Double:4"},
        {"Round(1.2345, 2)", "Double:1.23"},
        {"Abs(-5)", "Integer:5"},
        {"Sgn(-0.5)", "Integer:-1"},
        {"Hex(255)", "String:FF"},
        {"Hex(-1)", "String:FFFF"},
        {"Hex(CLng(-1))", "String:FFFFFFFF"},
        {"Oct(8)", "String:10"},
        {"IsNumeric(\"1e3\")", "Boolean:True"},
        {"IsNumeric(\"abc\")", "Boolean:False"},
        {"IsNumeric(Empty)", "Boolean:True"},
        {"IsDate(\"29.02.2021\")", "Boolean:False"},
        {"VarType(Array(1))", "Integer:8204"},
        {"TypeName(Nothing)", "String:Nothing"},
        {"TypeName(Err)", "String:ErrObject"},
        {"Sqr(16)", "Double:4"},
    });
}

TEST(VbBuiltins, StringsArraysAndDates)
{
    checkValues({
        {"Len(\"h\u00e9llo\")", "Long:5"},
        {"Len(12.5)", "Long:4"},
        {"Left(\"abcdef\", 2)", "String:ab"},
        {"Right(\"abcdef\", 2)", "String:ef"},
        {"Mid(\"abcdef\", 2, 3)", "String:bcd"},
        {"Mid(\"abc\", 5)", "String:"},
        {"InStr(\"abcabc\", \"c\")", "Long:3"},
        {"InStr(4, \"abcabc\", \"c\")", "Long:6"},
        {"InStr(1, \"ABC\", \"b\", 1)", "Long:2"},
        {"InStr(\"abc\", \"x\")", "Long:0"},
        {"InStrRev(\"abcabc\", \"c\")", "Long:6"},
        {"UCase(\"a\u00e9\")", "String:A\u00c9"},
        {"Replace(\"a-b-c\", \"-\", \"+\")", "String:a+b+c"},
        {"Replace(\"a-b-c\", \"-\", \"+\", 3)", "String:b+c"},
        {"Replace(\"a-b-c\", \"-\", \"+\", 1, 1)", "String:a+b-c"},
        {"Join(Split(\"a,b,,c\", \",\"), \"|\")", "String:a|b||c"},
        {"UBound(Split(\"\"))", "Long:-1"},
        {"UBound(Split(\"a b c\", \" \", 2))", "Long:1"},
        {"Trim(\"  x  \") & \"|\"", "String:x|"},
        {"String(3, \"ab\")", "String:aaa"},
        {"StrReverse(\"abc\")", "String:cba"},
        {"StrComp(\"a\", \"B\", 1)", "Integer:-1"},
        {"Asc(\"\u20ac\")", "Integer:128"},
        {"Chr(65)", "String:A"},
        {"ChrW(8364)", "String:\u20ac"},
        {"FormatNumber(1234.5)", "String:1 234.50"},
        {"Join(Filter(Array(\"ab\", \"cd\", \"ax\"), \"a\"), \",\")", "String:ab,ax"},
        {"UBound(Array(1, 2, 3))", "Long:2"},
        {"DateSerial(2020, 13, 1)", "Date:01.01.2021"},
        {"DateSerial(2020, 3, 0)", "Date:29.02.2020"},
        {"TimeSerial(25, 0, 0)", "Date:31.12.1899 01:00:00"},
        {"DateAdd(\"m\", 1, #1/31/2020#)", "Date:29.02.2020"},
        {"DateAdd(\"h\", -1, #1/1/2020#)", "Date:31.12.2019 23:00:00"},
        {"DateDiff(\"d\", #1/1/2020#, #3/1/2020#)", "Long:60"},
        {"DateDiff(\"yyyy\", #12/31/2019#, #1/1/2020#)", "Long:1"},
        {"DateDiff(\"n\", #1/1/2020 10:59:59#, #1/1/2020 11:00:00#)", "Long:1"},
        {"Weekday(#1/1/2020#)", "Integer:4"},
        {"DatePart(\"q\", #8/1/2020#)", "Integer:3"},
        {"Year(#2/29/2024#)", "Integer:2024"},
        {"MonthName(2)", "String:February"},
        {"WeekdayName(1, True)", "String:Sun"},
        {"Now", "Date:15.03.2024 12:30:45"},
        {"Date", "Date:15.03.2024"},
        {"Timer", "Single:45045"},
        {"Rnd", "Single:0.7055475"},
        {"InputBox(\"?\", \"t\", \"x\")", "String:x!"},
    });
}

struct StatementCase {
    const char *name;
    const char *code;
    const char *shown;
};

TEST(VbStatements, ControlFlowProceduresAndArrays)
{
    const StatementCase cases[] = {
        {"for step", "For i = 10 To 1 Step -3 : s = s & i & \",\" : Next : MsgBox s", "10,7,4,1,"},
        {"counter after loop", "For i = 1 To 3 : Next : MsgBox i", "4"},
        {"for bounds evaluated once", "n = 3 : For i = 1 To n : n = 10 : Next : MsgBox i", "4"},
        {"for each", "For Each x In Array(1, \"a\", 2.5) : s = s & TypeName(x) & \";\" : Next : MsgBox s",
         "Integer;String;Double;"},
        {"exit for", "For i = 1 To 10 : If i = 3 Then Exit For\nNext : MsgBox i", "3"},
        {"do while", "i = 0 : Do While i < 3 : i = i + 1 : Loop : MsgBox i", "3"},
        {"do until", "i = 0 : Do Until i >= 5 : i = i + 2 : Loop : MsgBox i", "6"},
        {"loop until runs once", "i = 5 : Do : i = i + 1 : Loop Until True : MsgBox i", "6"},
        {"loop while", "i = 0 : Do : i = i + 1 : Loop While i < 4 : MsgBox i", "4"},
        {"exit do", "Do : i = i + 1 : If i = 7 Then Exit Do\nLoop : MsgBox i", "7"},
        {"while wend", "i = 1 : While i < 100 : i = i * 3 : Wend : MsgBox i", "243"},
        {"exit do through while",
         "Do\n While True\n  k = k + 1\n  If k = 2 Then Exit Do\n Wend\nLoop\nMsgBox k", "2"},
        {"select case", "x = 3\nSelect Case x\nCase 1, 2\nMsgBox \"a\"\nCase 3\nMsgBox \"b\"\nCase Else\nMsgBox \"c\"\nEnd Select",
         "b"},
        {"select case else", "Select Case \"z\"\nCase \"a\"\nMsgBox 1\nCase Else\nMsgBox 2\nEnd Select", "2"},
        {"select string with number", "x = \"7\"\nSelect Case x\nCase 7\nMsgBox \"seven\"\nEnd Select",
         "seven"},
        {"if elseif else",
         "For Each v In Array(1, 2, 3)\nIf v = 1 Then\nMsgBox \"one\"\nElseIf v = 2 Then\nMsgBox \"two\"\nElse\nMsgBox \"many\"\nEnd If\nNext",
         "one|two|many"},
        {"single-line if", "x = 5 : If x > 3 Then MsgBox \"big\" : MsgBox \"!\" Else MsgBox \"small\"",
         "big|!"},
        {"single-line else", "If False Then MsgBox 1 Else MsgBox 2 : MsgBox 3", "2|3"},
        {"byref and byval",
         "Sub Inc(ByRef a, ByVal b)\na = a + 1 : b = b + 1\nEnd Sub\nx = 1 : y = 1 : Inc x, y : MsgBox x & \",\" & y",
         "2,1"},
        {"parentheses pass a copy", "Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1 : Inc (x) : MsgBox x", "1"},
        {"call keyword", "Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1 : Call Inc(x) : MsgBox x", "2"},
        {"array element byref",
         "Sub Inc(a)\na = a + 1\nEnd Sub\nDim a(1) : a(0) = 1 : Inc a(0) : MsgBox a(0)", "2"},
        {"recursion", "Function Fact(n)\nIf n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\nMsgBox Fact(10)",
         "3628800"},
        {"exit function keeps result",
         "Function F()\nF = 1\nExit Function\nF = 2\nEnd Function\nMsgBox F()", "1"},
        {"exit sub", "Sub S()\nMsgBox 1\nExit Sub\nMsgBox 2\nEnd Sub\nS", "1"},
        {"implicit locals", "Sub S\nv = 5\nEnd Sub\nSub T\nMsgBox \"[\" & v & \"]\"\nEnd Sub\nS : T",
         "[]"},
        {"globals made by assignment", "Sub S\nv = 5\nEnd Sub\nv = 1 : S : MsgBox v", "5"},
        {"globals in procedures", "Sub S\ng = 5\nEnd Sub\nDim g : S : MsgBox g", "5"},
        {"procedure before use", "MsgBox Twice(4)\nFunction Twice(x)\nTwice = 2 * x\nEnd Function", "8"},
        {"const", "Const X = 5, Y = \"a\" : MsgBox X * 2 & Y", "10a"},
        {"named constants", "MsgBox Len(vbCrLf) & \" \" & vbYesNo", "2 4"},
        {"fixed arrays", "Dim a(2, 3)\na(2, 3) = \"x\"\nMsgBox UBound(a, 1) & UBound(a, 2) & a(2, 3)", "23x"},
        {"redim preserve", "ReDim a(1) : a(1) = 7 : ReDim Preserve a(3) : MsgBox UBound(a) & a(1)", "37"},
        {"redim without preserve", "ReDim a(1) : a(1) = 7 : ReDim a(2) : MsgBox IsEmpty(a(1))", "True"},
        {"arrays are values", "a = Array(1, 2) : b = a : b(0) = 9 : MsgBox a(0) & b(0)", "19"},
        {"erase", "Dim a(2) : a(1) = 5 : Erase a : MsgBox UBound(a) & IsEmpty(a(1))", "2True"},
        {"set nothing is", "Set o = Nothing : MsgBox (o Is Nothing)", "True"},
        {"set err", "Set e = Err : MsgBox (e Is Err)", "True"},
        {"append in place", "s = \"\" : For i = 1 To 5 : s = s & i : Next : MsgBox s", "12345"},
        {"append to a number", "s = 1 : s = s & 2 & 3 : MsgBox TypeName(s) & s", "String123"},
        {"append of array elements and calls",
         "Dim a(2) : a(0) = \"x\" : a(1) = \"y\"\nFunction Item(i)\nItem = a(i)\nEnd Function\n"
         "For i = 0 To 1 : s = s & a(i) & \"-\" & Item(i) & vbLf : Next\nMsgBox Replace(s, vbLf, \";\")",
         "x-x;y-y;"},
        {"append of a call that assigns the variable",
         "Function F()\ns = \"changed\"\nF = \"b\"\nEnd Function\nDim s : s = \"a\" : s = s & F() & \"c\" : MsgBox s",
         "abc"},
        {"append of a call that appends to the variable",
         "Function G()\ns = s & \"1\"\nG = \"2\"\nEnd Function\nDim s : s = \"0\" : s = s & G() : MsgBox s",
         "02"},
        {"append of a default value that assigns the variable",
         "Class C\nPublic Default Property Get V\ns = \"z\" : V = \"d\"\nEnd Property\nEnd Class\n"
         "Dim s : Set o = New C : s = \"a\" : s = s & o : MsgBox s",
         "ad"},
        {"line continuation", "x = 1 + _\n  2\nMsgBox x", "3"},
        {"comments", "' a comment\nx = 1 ' trailing\nRem another\nMsgBox x", "1"},
        {"missing argument", "MsgBox \"a\", , \"t\"", "a"},
        {"case-insensitive names", "Dim Total : TOTAL = 3 : msgbox total", "3"},
    };
    for (const StatementCase &c : cases) {
        const Ran r = runVb(c.code);
        EXPECT_TRUE(r.outcome.ok) << c.name << ": " << vb::toUtf8(r.outcome.description)
                                  << " line " << r.outcome.line;
        EXPECT_EQ(r.shown, c.shown) << c.name;
    }
}

TEST(VbErrors, ResumeNextAndTheErrObject)
{
    const StatementCase cases[] = {
        {"resume next", "On Error Resume Next\nx = 1 / 0\nMsgBox Err.Number & \" \" & Err.Description\nErr.Clear\nMsgBox Err.Number",
         "11 Division by zero|0"},
        {"err is its number", "On Error Resume Next\nx = CInt(\"a\")\nIf Err Then MsgBox Err", "13"},
        {"raise", "On Error Resume Next\nErr.Raise vbObjectError + 1, \"src\", \"custom\"\nMsgBox Err.Number & Err.Source & Err.Description",
         "-2147221503srccustom"},
        {"raise known number", "On Error Resume Next\nErr.Raise 9\nMsgBox Err.Description",
         "Subscript out of range"},
        {"error leaves the procedure",
         "Sub Bad\nx = 1 / 0\nMsgBox \"not here\"\nEnd Sub\nOn Error Resume Next\nBad\nMsgBox Err.Number", "11"},
        {"failing if condition enters the block",
         "On Error Resume Next\nIf 1 / 0 = 1 Then\nMsgBox \"in\"\nEnd If\nMsgBox Err.Number", "in|11"},
        {"on error clears err", "On Error Resume Next\nx = 1 / 0\nOn Error Resume Next\nMsgBox Err.Number", "0"},
        {"append keeps the text on an error", "On Error Resume Next\ns = \"x\"\ns = s & \"a\" & (1 / 0)\nMsgBox s",
         "x"},
        {"procedure's own handler",
         "Sub Safe\nOn Error Resume Next\nx = 1 / 0\nMsgBox \"after\"\nEnd Sub\nSafe\nMsgBox \"done\"", "after|done"},
    };
    for (const StatementCase &c : cases) {
        const Ran r = runVb(c.code);
        EXPECT_TRUE(r.outcome.ok) << c.name << ": " << vb::toUtf8(r.outcome.description);
        EXPECT_EQ(r.shown, c.shown) << c.name;
    }
}

struct ErrorCase {
    const char *code;
    int number;
    int line;
    const char *description;
};

TEST(VbErrors, RunTimeErrorsNameTheirLine)
{
    const ErrorCase cases[] = {
        {"x = 1\ny = x / 0", 11, 2, "Division by zero"},
        {"x = 0 / 0", 6, 1, "Overflow"},
        {"Dim a(2)\na(3) = 1", 9, 2, "Subscript out of range"},
        {"x = \"abc\" * 2", 13, 1, "Type mismatch"},
        {"Option Explicit\nDim a\nb = 1", 500, 3, "Variable is undefined: 'b'"},
        {"Foo 1", 13, 1, "Type mismatch: 'Foo'"},
        {"x = CInt(40000)", 6, 1, "Overflow"},
        {"Sub S(a)\nEnd Sub\nS 1, 2", 450, 3, "Wrong number of arguments or invalid property assignment: 'S'"},
        {"x = Left(\"a\")", 450, 1, "Wrong number of arguments or invalid property assignment: 'Left'"},
        {"Set o = Nothing\no.Foo", 424, 2, "Object required: 'o'"},
        {"x = Nothing", 91, 1, "Object variable not set"},
        {"Set x = 5", 424, 1, "Object required"},
        {"x = Err.Nope", 438, 1, "Object doesn't support this property or method: 'Nope'"},
        {"Err.Raise 5", 5, 1, "Invalid procedure call or argument"},
        {"For Each x In 5\nNext", 451, 1, "Object not a collection"},
        {"Dim a(2)\nReDim a(3)", 10, 2, "This array is fixed or temporarily locked"},
        {"ReDim a(2)\nReDim Preserve a(1, 2)", 9, 2, "Subscript out of range"},
        {"x = Mid(\"abc\", 0)", 5, 1, "Invalid procedure call or argument"},
        {"x = Null + 1 : y = Len(x) : z = CLng(x)", 94, 1, "Invalid use of Null"},
        {"Function F(n)\nF = F(n + 1)\nEnd Function\nx = F(1)", 28, 2, "Out of stack space"},
        {"Const C = 1\nC = 2", 501, 2, "Illegal assignment: 'C'"},
        {"On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0", 11, 3, "Division by zero"},
        {"Sub Inner\nx = 1 / 0\nEnd Sub\nInner", 11, 2, "Division by zero"},
        {"x = CreateObject(\"Some.Thing\")", 429, 1, "Cannot create object: 'Some.Thing'"},
    };
    for (const ErrorCase &c : cases) {
        const Ran r = runVb(c.code);
        EXPECT_FALSE(r.outcome.ok) << c.code;
        EXPECT_FALSE(r.outcome.compileError) << c.code;
        EXPECT_EQ(r.outcome.number, c.number) << c.code;
        EXPECT_EQ(r.outcome.line, c.line) << c.code;
        EXPECT_EQ(vb::toUtf8(r.outcome.description), c.description) << c.code;
    }
}

TEST(VbErrors, CompileErrorsStopBeforeAnythingRuns)
{
    const ErrorCase cases[] = {
        {"MsgBox 1\nIf x Then\nx = 1", 1014, 3, "Expected 'End'"},
        {"MsgBox 1\nFor i = 1 To 3\nx = 1", 1020, 3, "Expected 'Next'"},
        {"MsgBox 1\nx = (1 + 2", 1006, 2, "Expected ')'"},
        {"MsgBox 1\nx = \"abc", 1033, 2, "Unterminated string constant"},
        {"Dim x\nDim x", 1041, 2, "Name redefined"},
        {"MsgBox(1, 2)", 1044, 1, "Cannot use parentheses when calling a Sub"},
        {"x = 1 +", 1023, 1, "Expected expression"},
        {"Exit For", 1039, 1, "Invalid 'exit' statement"},
        {"x = 1 $", 1032, 1, "Invalid character"},
        {"Sub S\nx = 1\n", 1014, 3, "Expected 'End'"},
        {"Do\nLoop Until", 1023, 2, "Expected expression"},
        {"x = 1 y = 2", 1025, 1, "Expected end of statement"},
        {"If x Then\nEnd Select", 1014, 2, "Expected 'End'"},
        {"Next", 1055, 1, "Unexpected 'Next'"},
    };
    for (const ErrorCase &c : cases) {
        const Ran r = runVb(c.code);
        EXPECT_TRUE(r.outcome.compileError) << c.code;
        EXPECT_EQ(r.shown, "") << c.code;
        EXPECT_EQ(r.outcome.number, c.number) << c.code;
        EXPECT_EQ(r.outcome.line, c.line) << c.code;
        EXPECT_EQ(vb::toUtf8(r.outcome.description), c.description) << c.code;
    }
}

TEST(VbErrors, OutcomeCarriesTheLineText)
{
    const Ran r = runVb("x = 1\n   y = x / 0   \nMsgBox 1");
    EXPECT_EQ(r.outcome.line, 2);
    EXPECT_EQ(vb::toUtf8(r.outcome.lineText), "y = x / 0");
}

TEST(VbRun, AbortStopsAnEndlessLoop)
{
    // The host's stop comes while the loop runs (here with its first box).
    struct Stopping : Boxes {
        int msgBox(const vb::String &prompt, int buttons, const vb::String &title) override
        {
            stop = true;
            return Boxes::msgBox(prompt, buttons, title);
        }
        std::atomic<bool> stop{false};
    } host;
    vb::Interpreter in(host, {}, &host.stop);
    const vb::Outcome o =
        in.run(u"On Error Resume Next\nDo\nx = x + 1\nIf x = 3 Then MsgBox x\nLoop");
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.line, 2);
    EXPECT_EQ(host.shown, std::vector<std::string>{"3"});
}

} // namespace
