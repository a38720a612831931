// Forms of the language that operators' scripts use and that the reader and
// the built-ins must take as the language does: statements on one line,
// other spellings of the operators, names that are not reserved, literals at
// the edges, the kinds of the built-in constants, and the memory budget of
// strings and arrays. Each row is a small script and what it shows (the
// MsgBox texts joined by '|') or the error it ends with.
#include <atomic>
#include <gtest/gtest.h>

#include <string>

#include "script/tests/vbhost.h"
#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"
#include "testsupport/peakgrowth.h"

namespace vbgaps {

using vbtest::Boxes;

// What a script shows, or "error N: description" (compile errors as
// "compile N: description").
std::string outcome(const std::string &code)
{
    Boxes host;
    vb::Interpreter in(host, {});
    const vb::Outcome o = in.run(vb::fromUtf8(code));
    if (o.ok)
        return host.shown;
    return std::string(o.compileError ? "compile " : "error ") + std::to_string(o.number) + ": " +
           vb::toUtf8(o.description);
}

struct Case {
    std::string code;
    const char *expected;
};

void check(std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
}

// "TypeName:value" of an expression.
std::string show(const char *expression)
{
    return std::string("v = ") + expression + "\nMsgBox TypeName(v) & \":\" & v";
}

TEST(VbReader, StatementsOnOneLineAndProceduresInBlocks)
{
    check({
        {"Sub S() MsgBox 1 End Sub\nS", "1"},
        {"Sub S(a) x = a + 1 : MsgBox x End Sub\nS 2", "3"},
        {"Function F(a)\nF = a * 2 End Function\nMsgBox F(4)", "8"},
        {"Sub S()\nMsgBox \"s\" End Sub\nS", "s"},
        {"If True Then\nSub Inner\nMsgBox \"inner\"\nEnd Sub\nEnd If\nInner", "inner"},
        {"If False Then\nFunction G()\nG = 5\nEnd Function\nEnd If\nMsgBox G()", "5"},
        {"Sub S\nIf True Then\nSub T\nEnd Sub\nEnd If\nEnd Sub", "compile 1014: Expected 'End'"},
        {"If 1 = 1 Then MsgBox \"a\" Else MsgBox \"b\" End If", "a"},
        {"If 1 = 2 Then MsgBox \"a\" Else MsgBox \"b\" End If", "b"},
        {"If 1 = 2 Then x = 1 Else x = 2 End If\nMsgBox x", "2"},
        {"Sub S\nMsgBox 1\nEnd Sub\nSub S\nMsgBox 2\nEnd Sub\nS", "2"},
        {"Function F\nF = 1\nEnd Function\nMsgBox F\nFunction F\nF = 2\nEnd Function", "2"},
        {"Dim S\nSub S\nEnd Sub", "compile 1041: Name redefined"},
        {"Private Const A = 2\nPublic Const B = 3\nMsgBox A * B", "6"},
        {"Private Const A = 2\nA = 3", "error 501: Illegal assignment: 'A'"},
    });
}

TEST(VbReader, SpellingsNamesAndLiterals)
{
    check({
        {"MsgBox (3 => 2) & (2 =< 2) & (1 >< 1)", "TrueTrueFalse"},
        {"MsgBox (2 => 3) & (3 =< 2) & (1 >< 2)", "FalseFalseTrue"},
        {"Dim step\nstep = 2\nFor i = 1 To 5 Step step\nn = n + 1\nNext\nMsgBox n & \" \" & step",
         "3 2"},
        {"For i = 5 To 1 Step -2\nn = n & i\nNext\nMsgBox n", "531"},
        {"x = _\n 5\nMsgBox x", "5"},
        {"x =_\n6\nMsgBox x", "6"},
        {"x = 1 + _\n2 + _\n3\nMsgBox x", "6"},
        {"x = a_\nMsgBox TypeName(x)", "Empty"},
        {"Function F(n)\nF = n * 10\nEnd Function\ny = (F)(2)\nMsgBox y", "20"},
        {"Sub S(n)\nMsgBox n + 1\nEnd Sub\nCall (S)(4)", "5"},
        {"Dim a(2)\na(1) = 7\nx = (a)(1)\nMsgBox x", "7"},
        {show("-3 ^ 2"), "Double:9"},
        {show("-3 ^ 3"), "Double:-27"},
        {show("2 ^ -1"), "Double:0.5"},
        {"x = 3\nMsgBox -x ^ 2", "9"},
        {show("1E-400"), "Double:0"},
        {"x = 1E400", "error 6: Overflow"},
        {"On Error Resume Next\nx = 1E400\nMsgBox Err.Number & \" \" & IsEmpty(x)", "6 True"},
        {show("1E308 * 1"), "Double:1E+308"},
        {show("&hFFFF&"), "Long:65535"},
        {show("&hFFFF"), "Integer:-1"},
        {show("&HFFFFFFFF&"), "Integer:-1"},
        {show("&O177777&"), "Long:65535"},
    });
}

TEST(VbConstants, KindsOfTheBuiltInConstants)
{
    check({
        {show("vbSunday"), "Integer:1"},
        {show("vbOK"), "Integer:1"},
        {show("vbString"), "Integer:8"},
        {show("vbTextCompare"), "Integer:1"},
        {show("vbTrue"), "Integer:-1"},
        {show("vbArray"), "Integer:8192"},
        {show("vbDecimal"), "Integer:14"},
        {show("vbDatabaseCompare"), "Integer:2"},
        {show("vbMsgBoxHelpButton"), "Long:16384"},
        {show("vbMsgBoxSetForeground"), "Long:65536"},
        {show("vbMsgBoxRight"), "Long:524288"},
        {show("vbMsgBoxRtlReading"), "Long:1048576"},
        {show("vbObjectError"), "Long:-2147221504"},
        {show("vbRed"), "Long:255"},
        {show("vbWhite"), "Long:16777215"},
    });
}

TEST(VbBuiltins, ResultsOfTheLanguagesKinds)
{
    check({
        {show("Round(True)"), "Boolean:True"},
        {show("Round(2.5)"), "Double:2"},
        {show("CByte(True)"), "Byte:255"},
        {show("CByte(False)"), "Byte:0"},
        {"x = CInt(\"TRUE\")", "error 13: Type mismatch"},
        {"x = CLng(\"False\")", "error 13: Type mismatch"},
        {"x = CByte(\"true\")", "error 13: Type mismatch"},
        {show("CInt(\" 12 \")"), "Integer:12"},
        {show("CBool(\"#TRUE#\")"), "Boolean:True"},
        {show("CBool(\"#False#\")"), "Boolean:False"},
        {"If \"#TRUE#\" Then MsgBox \"yes\"", "yes"},
        {show("CDate(\"1/2/2000\")"), "Date:02.01.2000"},
        {show("Month(CDate(\"12/31/1999\"))"), "Integer:12"},
        {show("CDate(\"31.12.1999\")"), "Date:31.12.1999"},
        {show("Minute(2.02083)"), "Integer:30"},
        {show("Second(2.02083)"), "Integer:0"},
        {show("Hour(0.99999999)"), "Integer:0"},
        {show("Day(0.99999999)"), "Integer:31"},
        {show("Rnd(0)"), "Single:1.953125E-02"},
        {show("ScriptEngine"), "String:VBScript"},
        {show("ScriptEngineMajorVersion"), "Long:5"},
        {show("ScriptEngineMinorVersion"), "Long:8"},
        {show("ScriptEngineBuildVersion > 0"), "Boolean:True"},
        {show("FormatPercent(0.256)"), "String:25.60%"},
        {show("FormatPercent(0.5, 0)"), "String:50%"},
        {show("FormatCurrency(1234.5)"), "String:1 234.50"},
        // Call runs a built-in function and discards its result
        {"Call Len(\"abc\") : Call Now : Call Rnd()\nMsgBox \"ran\"", "ran"},
        {"Call CInt(\"one\")", "error 13: Type mismatch"},
        // CSng rounds to the nearest Single; only beyond the largest one is Overflow
        {show("CSng(\"3.4028235E+38\")"), "Single:3.402823E+38"},
        {show("CSng(-3.4028235E+38)"), "Single:-3.402823E+38"},
        {"x = CSng(3.4028236E+38)", "error 6: Overflow"},
        {show("CDbl(CSng(16777217))"), "Double:16777216"},
        {show("CDbl(CSng(0.1))"), "Double:0.100000001490116"},
        {show("CSng(1.1) = 1.1"), "Boolean:True"},
        {show("CSng(3.4028235E+38) * CSng(1)"), "Single:3.402823E+38"},
    });
}

// A Boolean is a number when compared: less than any string, unless a
// literal is on one side: then the Boolean meets the string as its text
// ("True", "False"). Select Case compares so too, but a Case of another kind
// that has no value of the subject's kind does not match instead of raising
// 13.
TEST(VbOperators, StringsWithBooleansAndSelectCaseAcrossKinds)
{
    const auto select = [](const std::string &subject, const std::string &cases) {
        return "x = " + subject + "\nSelect Case x\n" + cases +
               "\nCase Else\nMsgBox \"else\"\nEnd Select";
    };
    check({
        {show("\"True\" = True"), "Boolean:True"},
        {show("False < \"False\""), "Boolean:False"},
        {"x = \"True\"\nMsgBox (x = True) & (x <> False) & (x > False)", "TrueTrueTrue"},
        {"x = \"#FALSE#\"\nMsgBox (x = False) & (\"1\" = True) & (\"False\" = False)",
         "FalseFalseTrue"},
        {"x = \"yes\"\nMsgBox x = True", "False"},
        {"x = True\nMsgBox (x = \"True\") & (x < \"a\")", "TrueTrue"},
        {"x = True : y = \"True\"\nMsgBox (x = y) & (x < y) & (y > x)", "FalseTrueTrue"},
        {"x = False : y = \"\"\nMsgBox (x = y) & (Empty = False)", "FalseTrue"},
        {select("\"True\"", "Case False\nMsgBox \"F\"\nCase True\nMsgBox \"T\""), "T"},
        {select("True", "Case 1, \"true\"\nMsgBox 1\nCase \"True\"\nMsgBox \"T\""), "T"},
        {select("True", "Case -1\nMsgBox -1"), "-1"},
        {select("\"abc\"", "Case 1, True\nMsgBox 1\nCase \"abc\"\nMsgBox \"abc\""), "abc"},
        {select("\"12\"", "Case 12\nMsgBox 12"), "12"},
        {select("12", "Case \"abc\", \"012\"\nMsgBox \"s\"\nCase \"12\"\nMsgBox \"t\""), "t"},
        {select("Empty", "Case 0\nMsgBox 0"), "0"},
        {select("Empty", "Case \"\"\nMsgBox \"s\""), "s"},
        {select("Empty", "Case False\nMsgBox \"F\""), "F"},
        {select("Null", "Case Null, Empty, 0, \"\", False\nMsgBox 1"), "else"},
        {"Select Case 1\nCase \"x\"\nMsgBox 1\nCase Else\nMsgBox \"else\"\nEnd Select", "else"},
        // Values held in variables: a number is less than a string
        {"a = 1 : b = \"1\"\n" + select("a", "Case b\nMsgBox \"b\""), "else"},
        {select("Array(1)", "Case 1\nMsgBox 1"), "error 13: Type mismatch"},
    });
}

// Bad arguments: out of range is "Invalid procedure call or argument" (5),
// a text that is no number or date "Type mismatch" (13), Null where a number
// is needed "Invalid use of Null" (94); a Null text gives Null.
TEST(VbBuiltins, ErrorNumbersOfBadArguments)
{
    const char *const invalid = "error 5: Invalid procedure call or argument";
    const char *const mismatch = "error 13: Type mismatch";
    const char *const null = "error 94: Invalid use of Null";
    check({
        {"x = Mid(\"abc\", 0)", invalid},
        {"x = Mid(\"abc\", 1, -1)", invalid},
        {"x = Mid(\"abc\", Null)", null},
        {"x = Mid(\"abc\", \"two\")", mismatch},
        {show("IsNull(Mid(Null, 2))"), "Boolean:True"},
        {"x = InStrRev(\"abc\", \"b\", 0)", invalid},
        {"x = InStrRev(\"abc\", \"b\", -2)", invalid},
        {"x = InStrRev(\"abc\", \"b\", Null)", null},
        {"x = InStrRev(\"abc\", \"b\", 3, 2)", invalid},
        {show("IsNull(InStrRev(Null, \"b\"))"), "Boolean:True"},
        {"x = Join(\"a,b\")", mismatch},
        {"x = Join(Array(1, 2), Null)", null},
        {"x = Weekday(Date, 8)", invalid},
        {"x = Weekday(\"someday\")", mismatch},
        {show("IsNull(Weekday(Null))"), "Boolean:True"},
        {"x = MonthName(13)", invalid},
        {"x = MonthName(0)", invalid},
        {"x = MonthName(Null)", null},
        {"x = MonthName(\"May\")", mismatch},
        {"x = FormatDateTime(Date, 5)", invalid},
        {"x = FormatDateTime(Null)", mismatch},
        {"x = FormatDateTime(\"noon\")", mismatch},
        {"x = FormatNumber(\"many\")", mismatch},
        {"x = FormatNumber(Null)", mismatch},
        {"x = FormatNumber(1, -2)", invalid},
        // A Tristate is -1, 0 or -2
        {"x = FormatNumber(0.5, 1, 1)", invalid},
        {"x = FormatNumber(-1, 1, 0, -3)", invalid},
        {"x = FormatPercent(1, 0, -1, 0, 2)", invalid},
        {show("FormatNumber(-0.5, 1, 0, -1, -2)"), "String:(.5)"},
    });
}

TEST(VbErrors, TheErrObjectAsTheLanguageKeepsIt)
{
    check({
        {"Err.Raise 0", "error 5: Invalid procedure call or argument"},
        {"Err.Raise 65536", "error 5: Invalid procedure call or argument"},
        {"Err.Raise 65535", "error 65535: Unknown runtime error"},
        {"Err.Raise &H800A000B", "error 11: Division by zero"},
        {"On Error Resume Next\nErr.Raise &H800A0009\nMsgBox Err.Number & \" \" & Err.Description",
         "9 Subscript out of range"},
        {"On Error Resume Next\nErr.Raise vbObjectError + 7, \"me\"\nMsgBox Err.Number",
         "-2147221497"},
        {"On Error Resume Next\nErr.Raise 1000, \"me\", \"mine\", \"help.chm\", 42\n"
         "MsgBox Err.HelpFile & \" \" & Err.HelpContext\nErr.Clear\n"
         "MsgBox \"[\" & Err.HelpFile & \"] \" & Err.HelpContext",
         "help.chm 42|[] 0"},
        // The end report names the name; Err.Description is the language's text.
        {"Foo 1", "error 13: Type mismatch: 'Foo'"},
        {"On Error Resume Next\nFoo 1\nMsgBox Err.Description", "Type mismatch"},
        {"Option Explicit\nOn Error Resume Next\nx = 1\nMsgBox Err.Number & \" \" & "
         "Err.Description",
         "500 Variable is undefined"},
    });
}

// The language's values where the reader, the operators, the Err object and
// the built-ins used to differ, each as the language has it.
TEST(VbLanguage, ComparisonsLiteralsCallsAndErrorNumbersAsTheLanguageHasThem)
{
    const char *const invalid = "error 5: Invalid procedure call or argument";
    const char *const mismatch = "error 13: Type mismatch";
    const char *const null = "error 94: Invalid use of Null";
    const char *const unsupported =
        "error 458: Variable uses an Automation type not supported in VBScript";
    const std::string withC = "Class C\nPublic p\nPrivate Sub Class_Initialize : p = 7 : End Sub\n"
                              "Public Sub s() : MsgBox \"s\" & p : End Sub\nEnd Class\n";
    check({
        // A Boolean literal meets a string as its text; Not reads a
        // Boolean's text as the Boolean.
        {"MsgBox (\"true\" <> True) & (\"True\" = True) & (True = \"TRUE\")", "TrueTrueFalse"},
        {show("(\"\" = True)"), "Boolean:False"},
        {show("Not \"#FALSE#\""), "Boolean:True"},
        {show("Not \"true\""), "Boolean:False"},
        {show("Not \"5\""), "Long:-6"},
        {"x = Not \"five\"", mismatch},
        // Radix literals with the mark '&': 32 bits, an Integer where one
        // holds the value
        {show("&h10&"), "Integer:16"},
        {show("&hFFF&"), "Integer:4095"},
        {show("&h7FFF&"), "Integer:32767"},
        {show("&h8000&"), "Long:32768"},
        {show("&hFFFF&"), "Long:65535"},
        {show("&h7FFFFFFF&"), "Long:2147483647"},
        {show("&h80000000&"), "Long:-2147483648"},
        {show("&hFFFF7FFF&"), "Long:-32769"},
        {show("&hFFFF8000&"), "Integer:-32768"},
        {show("&hFFFFFFFE&"), "Integer:-2"},
        {show("&o17&"), "Integer:15"},
        {show("&o177777&"), "Long:65535"},
        {"x = &h100000000&", "compile 1002: Syntax error"},
        // Parentheses around what is called, and one-line class ends
        {"Function F(a) : F = a : MsgBox \"f\" & a : End Function\ncall (((f))) (3)", "f3"},
        {"x = Array(5, 6)\ny = ((x))(1)\nMsgBox y", "6"},
        {withC + "x = (New C).p\nMsgBox x\nCall (New C).s()", "7|s7"},
        {"Class D\nPublic x End Class\nSet o = New D : o.x = 2 : MsgBox o.x", "2"},
        {"Class D\nPrivate x\nPublic Property Get v : v = 3 End Property End Class\n"
         "MsgBox (New D).v, vbOKOnly\nCall MsgBox ((New D).v)",
         "3|3"},
        // Conversions cannot be called as statements; Randomize gives no value
        {"Call CInt(1)", unsupported},
        {"Call CByte(1)", unsupported},
        {"Call CCur(1)", unsupported},
        {"Call CDate(1)", unsupported},
        {"Call CDbl(1)", unsupported},
        {"Call CLng(1)", unsupported},
        {"Call CSng(1)", unsupported},
        {"x = Randomize(0)", mismatch},
        {"Randomize 1 : Call Randomize(2) : MsgBox \"ran\"", "ran"},
        // Err.Raise: the system's HRESULT of a known error gives its number;
        // what Raise is not given keeps the Err object's value
        {"On Error Resume Next\nErr.Raise &h8007000E&\nMsgBox Err.Number & \" \" & Err.Description",
         "7 Out of memory"},
        {"On Error Resume Next\nErr.Raise &h80070057&\nMsgBox Err.Number", "5"},
        {"On Error Resume Next\nErr.Raise &h80040001&\nMsgBox Err.Number", "-2147221503"},
        {"On Error Resume Next\nErr.Raise 1000, \"src\", \"desc\", \"file.chm\", 7\nErr.Raise 5\n"
         "MsgBox Err.Number & \" \" & Err.Source & \" \" & Err.Description & \" \" & "
         "Err.HelpFile & \" \" & Err.HelpContext",
         "5 src desc file.chm 7"},
        {"On Error Resume Next\nErr.Raise 1000, \"src\", \"desc\"\nErr.Clear\nErr.Raise 5\n"
         "MsgBox Err.Source & \": \" & Err.Description",
         "Microsoft VBScript runtime error: Invalid procedure call or argument"},
        // Error numbers of built-ins given Null or arguments of a wrong kind
        {"x = InStrRev(\"abcd\", Null, 2, 0)", null},
        {"x = Mid(\"test\", \"a\", Null)", null},
        {"x = Join(Null)", null},
        {"x = Join(Array(1, Null))", mismatch},
        {"Dim a(1, 1)\nx = Join(a)", mismatch},
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nx = Join(d)",
         "error 438: Object doesn't support this property or method"},
        {"x = MonthName(\"a\", Null)", null},
        {"x = Weekday(Null, -1)", invalid},
        {"x = Weekday(Null, Null)", null},
        {"x = Weekday(Null, \"a\")", mismatch},
        {"x = FormatCurrency(Null)", mismatch},
        {"x = FormatPercent(Null)", mismatch},
        // A Single meets a Double in Single precision
        {show("CSng(0.001 * 0.001) = 0.000001"), "Boolean:True"},
        {show("CSng(0.1) = 0.1"), "Boolean:True"},
        {show("0.1 > CSng(0.1)"), "Boolean:False"},
        {show("CDbl(CSng(0.1)) = 0.1"), "Boolean:False"},
        // IsNumeric of an object by its default value; the kind of
        // vbMsgBoxHelpButton; the language's RegExp before a class of that name
        {"Class N\nPublic Default Property Get v : v = 4 : End Property\nEnd Class\n"
         "Class T\nPublic Default Property Get v : v = \"four\" : End Property\nEnd Class\n"
         "Class E\nPublic v\nEnd Class\n"
         "MsgBox IsNumeric(New N) & IsNumeric(New T) & IsNumeric(New E) & IsNumeric(Nothing)",
         "TrueFalseFalseFalse"},
        {show("vbMsgBoxHelpButton"), "Long:16384"},
        {"Class RegExp\nPublic x\nEnd Class\nSet r = New RegExp\nMsgBox TypeName(r)", "IRegExp2"},
    });
}

// Strings and arrays together have a budget: beyond it the operation raises
// "Out of memory" (7) before it allocates, and On Error handles it.
TEST(VbMemory, TheBudgetOfStringsAndArrays)
{
    const vb::MemoryLimit limit(64 << 20);
    check({
        {"x = String(1E9, \"a\")", "error 7: Out of memory"},
        {"x = Space(40000000)", "error 7: Out of memory"},
        {"s = \"a\"\nDo\ns = s & s\nLoop", "error 7: Out of memory"},
        {"s = String(1000, \"a\")\nDo\nt = s\ns = s & t & \"b\"\nLoop", "error 7: Out of memory"},
        {"s = String(1000000, \"a\")\nDo\nx = x & s & s\nLoop", "error 7: Out of memory"},
        {"ReDim a(10000000)", "error 7: Out of memory"},
        {"x = Replace(String(100000, \"a\"), \"a\", String(1000, \"b\"))",
         "error 7: Out of memory"},
        {"Dim a(2000)\ns = String(20000, \"a\")\nFor i = 0 To 2000\na(i) = s\nNext\nx = Join(a, "
         "\"\")",
         "error 7: Out of memory"},
        {"Dim a(4000)\nFor i = 0 To 4000\na(i) = String(10000, \"a\") & i\nNext",
         "error 7: Out of memory"},
        {"On Error Resume Next\ns = \"a\"\nDo\ns = s & s\nLoop Until Err.Number\n"
         "MsgBox Err.Number & \" \" & (Len(s) >= 2 ^ 24)",
         "7 True"},
        // A result past the budget that no check foresaw raises as well.
        {"s = String(20000000, \"a\")\nx = UCase(s)", "error 7: Out of memory"},
        {"On Error Resume Next\ns = String(20000000, \"a\")\nx = LCase(s)\n"
         "MsgBox Err.Number & \" \" & IsEmpty(x) & \" \" & Len(s)",
         "7 True 20000000"},
        // What is freed counts no more.
        {"For i = 1 To 20\ns = String(10000000, \"a\")\ns = Empty\nNext\nMsgBox \"ok\"", "ok"},
        {"For i = 1 To 20\nReDim a(1000000)\nErase a\nNext\nMsgBox \"ok\"", "ok"},
        // Split's array counts while its pieces are made: one past the
        // budget is refused before the pieces fill it.
        {"x = Split(String(5000000, \",\"), \",\")", "error 7: Out of memory"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// A join past the budget is refused before anything is made: the texts are
// read where they are, so the process holds the 24 MB text and no copy of
// it (two copies and the joined text would take 96 MB more).
TEST(VbMemory, ARefusedJoinMakesNoCopies)
{
    const vb::MemoryLimit limit(64 << 20);
    const quma::test::PeakGrowth peak;
    check({
        {"s = String(12000000, \"a\")\nt = s & s", "error 7: Out of memory"},
        {"s = String(12000000, \"a\")\nt = \"x\" & s & s", "error 7: Out of memory"},
        {"s = String(6000000, \"a\")\nt = s & s\nMsgBox Len(t)", "12000000"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
    if (peak.measured) {
        EXPECT_LT(peak.kb(), 48 * 1024); // KiB
    }
}

// Freeing works at a full budget: the script fills its part, then the box
// "full" leaves it no byte more; Erase gives the elements back before it
// makes the empty array, a ReDim to fewer elements frees before it makes
// them (in place with Preserve), and a variable let go of frees its text.
TEST(VbMemory, FreeingWorksAtAFullBudget)
{
    class Filling : public Boxes {
    public:
        int msgBox(const vb::String &prompt, int buttons, const vb::String &title) override
        {
            Boxes::msgBox(prompt, buttons, title);
            if (prompt == u"full")
                vb::memoryBudget().limit = vb::memoryBudget().used;
            return 1;
        }
    };
    const struct {
        const char *script;
        const char *shown;
    } cases[] = {
        {"ReDim a(100000)\nMsgBox \"full\"\nErase a\nMsgBox IsArray(a)", "full|True"},
        {"Dim a(100000)\na(5) = \"x\"\nMsgBox \"full\"\nErase a\nMsgBox IsEmpty(a(5))", "full|True"},
        {"s = Space(100000)\nMsgBox \"full\"\ns = Empty\nt = Space(1000)\nMsgBox Len(t)", "full|1000"},
        {"ReDim a(100000)\nMsgBox \"full\"\nReDim a(10)\nMsgBox UBound(a)", "full|10"},
        {"ReDim a(100000)\na(3) = 7\nMsgBox \"full\"\nReDim Preserve a(10)\nMsgBox UBound(a) & a(3)",
         "full|107"},
        {"ReDim a(2, 100000)\na(1, 3) = 7\nMsgBox \"full\"\nReDim Preserve a(2, 10)\n"
         "MsgBox UBound(a, 2) & a(1, 3)",
         "full|107"},
    };
    for (const auto &c : cases) {
        const vb::MemoryLimit limit(64 << 20);
        Filling host;
        vb::Outcome o;
        {
            vb::Interpreter in(host, {});
            o = in.run(vb::fromUtf8(c.script));
        }
        EXPECT_TRUE(o.ok) << c.script << ": error " << o.number << " " << vb::toUtf8(o.description);
        EXPECT_EQ(host.shown, c.shown) << c.script;
    }
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// Long built-ins look at the script's stop as they go, not only when they
// return. The script makes its input, then shows a box; the box stops the
// script (as the time-out does, from outside) and from then on leaves the
// built-in 1 MiB of budget. A built-in that looks at the stop ends the
// script within a few thousand steps; one that ran to its end would need
// megabytes more and end with "Out of memory" instead, or show the last box.
TEST(VbStop, LongBuiltinsLookAtTheStopAsTheyGo)
{
    class Stopping : public Boxes {
    public:
        int msgBox(const vb::String &prompt, int buttons, const vb::String &title) override
        {
            Boxes::msgBox(prompt, buttons, title);
            if (prompt == u"go") {
                stop = true;
                vb::memoryBudget().limit = vb::memoryBudget().used + (1 << 20);
            }
            return 1;
        }
        std::atomic<bool> stop{false};
    };
    const struct {
        const char *builtin;
        const char *script; // makes its input, shows "go", runs the built-in
    } cases[] = {
        {"Split", "s = String(4000000, \",\")\nMsgBox \"go\"\nx = Split(s, \",\")"},
        {"Join", "x = Split(String(2000000, \",\"), \",\")\nMsgBox \"go\"\ny = Join(x, \"ab\")"},
        {"Replace", "s = String(4000000, \"a\")\nMsgBox \"go\"\ny = Replace(s, \"a\", \"bb\")"},
    };
    for (const auto &c : cases) {
        const vb::MemoryLimit limit(int64_t(1) << 30);
        Stopping host;
        vb::Outcome o;
        {
            vb::Interpreter in(host, {}, &host.stop);
            o = in.run(vb::fromUtf8(std::string(c.script) + "\nMsgBox \"ran to its end\""));
        }
        EXPECT_TRUE(o.aborted) << c.builtin << ": error " << o.number << " "
                               << vb::toUtf8(o.description);
        EXPECT_EQ(host.shown, "go") << c.builtin;
        EXPECT_EQ(o.line, 3) << c.builtin << ": the line of the built-in";
    }
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// A RegExp's matches and replacements are built inside the budget too: a
// result that would pass it raises 7 before it is built. A replacement by
// "$`" grows with the square of the text (20,000 characters would make
// 400 MB), and every match of a long text is an object of its own.
TEST(VbMemory, RegExpResultsAreBuiltInsideTheBudget)
{
    const vb::MemoryLimit limit(64 << 20);
    const quma::test::PeakGrowth peak;
    check({
        {"Set r = New RegExp\nr.Global = True\nx = r.Replace(String(20000, \"a\"), \"$`\")",
         "error 7: Out of memory"},
        {"Set r = New RegExp\nr.Pattern = \"a\"\n"
         "x = r.Replace(String(10000, \"a\"), Replace(Space(5000), \" \", \"$'\"))",
         "error 7: Out of memory"},
        {"Set r = New RegExp\nr.Global = True\nr.Pattern = \".\"\n"
         "Set m = r.Execute(String(2000000, \"a\"))\nMsgBox m.Count",
         "error 7: Out of memory"},
        {"On Error Resume Next\nSet r = New RegExp\nr.Global = True\n"
         "x = r.Replace(String(20000, \"a\"), \"$`\")\nMsgBox Err.Number & \" \" & IsEmpty(x)",
         "7 True"},
        // Inside the budget as before
        {"Set r = New RegExp\nr.Global = True\nr.Pattern = \"a\"\n"
         "MsgBox Len(r.Replace(String(1000, \"a\"), \"$`\")) & \" \" & "
         "r.Execute(String(1000, \"a\")).Count",
         "499500 1000"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
    if (peak.measured) {
        EXPECT_LT(peak.kb(), 256 * 1024); // KiB
    }
}

} // namespace vbgaps
