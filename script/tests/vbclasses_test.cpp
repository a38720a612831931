// The language's classes, With, New RegExp and Stop: each case a small
// script with what the language shows (MsgBox texts joined by '|') and the
// error it ends with.
#include <gtest/gtest.h>

#include <atomic>

#include "script/tests/vbrun.h"
#include "script/vbscript/memory.h"

namespace {

const char *const kPoint = "Class Point\n"
                           "  Public X\n"
                           "  Private mY\n"
                           "  Public Property Get Y : Y = mY : End Property\n"
                           "  Public Property Let Y(v)\n"
                           "    If v < 0 Then Err.Raise 5\n"
                           "    mY = v\n"
                           "  End Property\n"
                           "  Public Function Sum() : Sum = X + Y : End Function\n"
                           "  Public Sub Move(dx, ByVal dy) : X = X + dx : mY = mY + dy : dx = 0 : dy = 0 : End Sub\n"
                           "End Class\n";

std::string withPoint(const std::string &code) { return std::string(kPoint) + code; }

TEST(VbClasses, MembersPropertiesAndMethods)
{
    vbtest::check({
        {withPoint("Set p = New Point\np.X = 2 : p.Y = 3\nMsgBox p.X & p.Y & p.Sum() & TypeName(p) & VarType(p)")
             .c_str(),
         "235Point9"},
        // Property Let runs its checks; private members stay inside
        {withPoint("Set p = New Point\np.Y = -1").c_str(), "error 5"},
        {withPoint("Set p = New Point\nMsgBox p.mY").c_str(), "error 438"},
        {withPoint("Set p = New Point\np.Nope = 1").c_str(), "error 438"},
        // A method's ByRef parameter refers to the caller's variable, ByVal not
        {withPoint("Set p = New Point\na = 1 : b = 2\np.Move a, b\nMsgBox p.X & p.Y & a & b").c_str(),
         "1202"},
        {withPoint("Set p = New Point\np.Move 1").c_str(), "error 450"},
        // Each object has its own variables; Set shares one object
        {withPoint("Set p = New Point : Set q = New Point : Set r = p\np.X = 1 : q.X = 2 : r.X = r.X + 5\n"
                   "MsgBox p.X & q.X & (p Is r) & (p Is q)")
             .c_str(),
         "62TrueFalse"},
        // Is Nothing, Set x = Nothing
        {withPoint("Dim p\nMsgBox IsEmpty(p)\nSet p = New Point : MsgBox p Is Nothing\n"
                   "Set p = Nothing : MsgBox (p Is Nothing) & IsObject(p)")
             .c_str(),
         "True|False|TrueTrue"},
        {"Set x = New Missing", "error 506"},
        {"Class A : End Class\nx = New A", "error 438"},
        {"Class A\nPublic v\nEnd Class\nClass A\nEnd Class", "error 1041"},
    });
}

TEST(VbClasses, MeArraysPropertySetAndDefaultMembers)
{
    vbtest::check({
        // Me, member arrays, methods calling each other by their bare names
        {"Class List\n  Private items(2)\n  Private n\n"
         "  Public Sub Add(v) : items(n) = v : n = n + 1 : End Sub\n"
         "  Public Function Count : Count = n : End Function\n"
         "  Public Function Self : Set Self = Me : End Function\n"
         "  Public Function Joined : Joined = Join(items, \",\") & \"/\" & Count : End Function\n"
         "End Class\nSet l = New List\nl.Add \"a\" : l.Self.Add \"b\"\nMsgBox l.Joined & (l.Self Is l)",
         "a,b,/2True"},
        // Property Set takes an object, Property Get hands it back with Set
        {"Class Holder\n  Private o\n  Public Property Set Item(v) : Set o = v : End Property\n"
         "  Public Property Get Item : Set Item = o : End Property\nEnd Class\n"
         "Set h = New Holder : Set d = CreateObject(\"Scripting.Dictionary\")\n"
         "Set h.Item = d : MsgBox h.Item Is d\nh.Item = 5",
         "True|error 438"},
        // The default member: read, with arguments, as the value of the object
        {"Class Table\n  Private d\n"
         "  Private Sub Class_Initialize : Set d = CreateObject(\"Scripting.Dictionary\") : End Sub\n"
         "  Public Default Property Get Item(k) : Item = d(k) : End Property\n"
         "  Public Property Let Item(k, v) : d(k) = v : End Property\nEnd Class\n"
         "Set t = New Table\nt.Item(\"a\") = 7\nMsgBox t(\"a\") + 1",
         "8"},
        // A member variable and a local share a slot number, never a value
        {"Class Line\n  Private a, b\n  Public Sub Init : a = \"x\" : b = \"y\" : End Sub\n"
         "  Public Function Text : Text = a & \";\" & b : End Function\nEnd Class\n"
         "Set l = New Line : l.Init : MsgBox l.Text",
         "x;y"},
        {"Class Named\n  Public Default Function Name : Name = \"n1\" : End Function\nEnd Class\n"
         "Set x = New Named\nMsgBox x & \"!\" : s = x : MsgBox TypeName(s)",
         "n1!|String"},
        // Exit Property and a property with parameters
        {"Class C\n  Public Property Get Half(v)\n    Half = -1\n    If v Mod 2 Then Exit Property\n"
         "    Half = v / 2\n  End Property\nEnd Class\nSet c = New C\nMsgBox c.Half(8) & c.Half(3)",
         "4-1"},
    });
}

TEST(VbClasses, InitializeAndTerminateRunWhenTheLanguageSays)
{
    vbtest::check({
        {"Class T\n  Public Name\n  Private Sub Class_Initialize : Name = \"new\" : MsgBox \"init\" : End Sub\n"
         "  Private Sub Class_Terminate : MsgBox \"term \" & Name : End Sub\nEnd Class\n"
         "Set a = New T : MsgBox a.Name : a.Name = \"a\"\nSet a = Nothing\nMsgBox \"after\"",
         "init|new|term a|after"},
        // Terminate when the last reference goes, and at the end of the run
        {"Class T\n  Public Name\n  Private Sub Class_Terminate : MsgBox \"term \" & Name : End Sub\nEnd Class\n"
         "Set a = New T : a.Name = \"a\" : Set b = a : Set a = Nothing : MsgBox \"still\"\n"
         "Set c = New T : c.Name = \"c\"",
         "still|term a|term c"},
        // An error inside Class_Initialize reaches the New; inside Terminate it is dropped
        {"Class T\n  Private Sub Class_Initialize : x = 1 / 0 : End Sub\nEnd Class\n"
         "On Error Resume Next\nSet a = New T\nMsgBox Err.Number",
         "11"},
        {"Class T\n  Private Sub Class_Terminate : x = 1 / 0 : End Sub\nEnd Class\n"
         "Set a = New T : Set a = Nothing : MsgBox \"on\"",
         "on"},
        // Objects that refer to each other are freed at the end without harm
        {"Class Node\n  Public Other\nEnd Class\nSet a = New Node : Set b = New Node\n"
         "Set a.Other = b : Set b.Other = a : MsgBox a.Other.Other Is a",
         "True"},
        // Endless recursion through a method ends as the language says
        {"Class R\n  Public Function F(n) : F = F(n + 1) : End Function\nEnd Class\n"
         "Set r = New R : x = r.F(1)",
         "error 28"},
    });
}

// Objects of the script's classes count against the budget of strings and
// arrays: objects made in a runaway loop stop with "Out of memory" (which On
// Error handles); objects let go count no more.
TEST(VbClasses, ObjectsCountAgainstTheBudget)
{
    const vb::MemoryLimit limit(16 << 20);
    vbtest::check({
        {"Class C : Public a, b, c, d : End Class\nReDim x(300000)\n"
         "For i = 0 To 300000 : Set x(i) = New C : Next",
         "error 7"},
        {"Class Node : Public Nxt : End Class\nOn Error Resume Next\nSet head = Nothing\n"
         "Do : i = i + 1 : Set n = New Node : Set n.Nxt = head : Set head = n\n"
         "Loop Until Err.Number Or i = 1000000\n"
         "k = Err.Number : Set n = Nothing : Set head = Nothing\nMsgBox k & \" \" & (i > 10000)",
         "7 True"},
        {"Class C : Public a, b, c, d : End Class\nFor j = 1 To 20\nReDim x(50000)\n"
         "For i = 0 To 50000 : Set x(i) = New C : Next\nErase x\nNext\nMsgBox \"ok\"",
         "ok"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// A Const of a class: its methods read it (also in their own constants);
// it is no member of the objects and cannot be assigned.
TEST(VbClasses, ConstantsOfAClass)
{
    const std::string cls = "Class Ring\n"
                            "  Const Size = 4\n"
                            "  Private Const Half = 2, Name = \"ring\"\n"
                            "  Public Const Full = 8\n"
                            "  Public Function Area() : Const Twice = Size * 2 : Area = Twice * Half : End Function\n"
                            "  Public Property Get Label : Label = Name & Full : End Property\n"
                            "  Public Sub Grow() : Size = 5 : End Sub\n"
                            "End Class\n";
    vbtest::check({
        {(cls + "Set r = New Ring\nMsgBox r.Area() & r.Label").c_str(), "16ring8"},
        {(cls + "Set r = New Ring\nx = r.Size").c_str(), "error 438"},
        {(cls + "Set r = New Ring\nr.Grow").c_str(), "error 501"},
        // outside the class the names are the script's
        {(cls + "Size = 7\nMsgBox Size & TypeName(Name)").c_str(), "7Empty"},
        {"Class C\n  Const A = 1\n  Public A\nEnd Class", "error 1041"},
        {"Class C\n  Const A = 1\n  Function A() : End Function\nEnd Class", "error 1041"},
        {"Class C\n  Public A\n  Const A = 1\nEnd Class", "error 1041"},
    });
}

TEST(VbWith, MembersOfTheObjectAndNesting)
{
    vbtest::check({
        {withPoint("Set p = New Point\nWith p\n  .X = 4 : .Y = 5\n  MsgBox .Sum() & .X\n  .Move 1, 1\nEnd With\n"
                   "MsgBox p.X & p.Y")
             .c_str(),
         "94|56"},
        // Nested With: the inner object; the outer again after End With
        {"Set d = CreateObject(\"Scripting.Dictionary\")\nSet e = CreateObject(\"Scripting.Dictionary\")\n"
         "With d\n  .Add \"a\", 1\n  With e\n    .Add \"b\", 2 : .Add \"c\", 3\n  End With\n"
         "  MsgBox .Count & e.Count\nEnd With",
         "12"},
        // The object is evaluated once, and With needs an object
        {"Function Make : n = n + 1 : Set Make = CreateObject(\"Scripting.Dictionary\") : End Function\n"
         "With Make\n .Add 1, 1 : .Add 2, 2 : MsgBox .Count\nEnd With",
         "2"},
        {"With 5\n  x = 1\nEnd With", "error 424"},
        {"Option Explicit\nDim d\nSet d = CreateObject(\"Scripting.Dictionary\")\nWith d : .Add 1, 2 : End With\n"
         "MsgBox d(1)",
         "2"},
        {"x = .Count", "error 1023"},
        {"With CreateObject(\"Scripting.Dictionary\")\n .Add 1, 2\n", "error 1014"},
    });
}

TEST(VbRegExp, TestExecuteReplaceAndTheirOptions)
{
    const std::string re = "Set re = New RegExp\n";
    vbtest::check({
        {(re + "re.Pattern = \"^\\d+$\"\nMsgBox re.Test(\"123\") & re.Test(\"12a\") & TypeName(re)").c_str(),
         "TrueFalseIRegExp2"},
        // IgnoreCase and Global, with Matches, Match and SubMatches
        {(re + "re.Pattern = \"(\\w)(\\d)\" : re.Global = True : re.IgnoreCase = True\n"
               "Set ms = re.Execute(\"a1 B2 c\")\nMsgBox ms.Count & \" \" & ms(1) & \" \" & ms(1).FirstIndex & "
               "\" \" & ms(1).Length & \" \" & ms.Item(0).SubMatches(1)\n"
               "For Each m In ms : s = s & m.Value & \"@\" & m.FirstIndex & \";\" : Next : MsgBox s")
             .c_str(),
         "2 B2 3 2 1|a1@0;B2@3;"},
        {(re + "re.Pattern = \"a\"\nMsgBox re.Execute(\"AaA\").Count & re.Test(\"AAA\")").c_str(), "1False"},
        // Global off: the first match only; a group that took no part is Empty
        {(re + "re.Pattern = \"(x)?(\\d)\"\nSet ms = re.Execute(\"1 2\")\n"
               "MsgBox ms.Count & IsEmpty(ms(0).SubMatches(0)) & ms(0).SubMatches.Count")
             .c_str(),
         "1True2"},
        // Replace with $n, $&, $$; first match without Global
        {(re + "re.Pattern = \"(\\w+)@(\\w+)\"\nMsgBox re.Replace(\"a@b c@d\", \"$2.$1[$&]$$\")").c_str(),
         "b.a[a@b]$ c@d"},
        {(re + "re.Pattern = \"o\" : re.Global = True\nMsgBox re.Replace(\"foo boo\", \"0\")").c_str(),
         "f00 b00"},
        // Multiline: ^ and $ at every line
        {(re + "re.Pattern = \"^\\w\" : re.Global = True : re.Multiline = True\n"
               "MsgBox re.Execute(\"ab\" & vbLf & \"cd\").Count\nre.Multiline = False\n"
               "MsgBox re.Execute(\"ab\" & vbLf & \"cd\").Count")
             .c_str(),
         "2|1"},
        // Without Multiline $ is the very end only, not before a final line end;
        // a $ in a set or escaped is the character
        {(re + "re.Pattern = \"b$\"\nMsgBox re.Test(\"ab\" & vbLf) & re.Test(\"ab\") & re.Test(\"ab\" & vbCrLf)\n"
               "re.Multiline = True\nMsgBox re.Test(\"ab\" & vbLf & \"c\")")
             .c_str(),
         "FalseTrueFalse|True"},
        {(re + "re.Pattern = \"(\\d)$\" : re.Global = True\n"
               "MsgBox re.Replace(\"1\" & vbLf & \"2\" & vbLf, \"#\") = \"1\" & vbLf & \"2\" & vbLf\n"
               "MsgBox re.Replace(\"1\" & vbLf & \"2\", \"#\") = \"1\" & vbLf & \"#\"")
             .c_str(),
         "True|True"},
        {(re + "re.Pattern = \"[$]x|\\$y|[^$]z$\" : re.Global = True\n"
               "MsgBox re.Execute(\"$x $y az\").Count & re.Test(\"az\" & vbLf)")
             .c_str(),
         "3False"},
        {(re + "re.Pattern = \"\\u0041+\"\nMsgBox re.Replace(\"xAAy\", \"-\")").c_str(), "x-y"},
        {(re + "re.Pattern = \"(\"\nx = re.Test(\"a\")").c_str(), "error 5017"},
        {(re + "re.Pattern = \"a\"\nMsgBox re.Execute(\"b\").Count\nx = re.Execute(\"b\")(0)").c_str(),
         "0|error 5"},
    });
}

// Escapes that PCRE2 reads as its own mean what the language makes of them:
// \v is the vertical tab only, \Z, \A, \h, \K, \G, \e and \p the letters,
// \x without two hex digits an x, [[:alpha:]] a set of "[:alph" and a "]";
// \s is the language's [ \t\n\v\f\r] (no non-breaking space).
TEST(VbRegExp, EscapesMeanWhatTheLanguageSays)
{
    const auto test = [](const char *pattern, const char *text) {
        return std::string("re.Pattern = \"") + pattern + "\" : MsgBox re.Test(" + text + ")\n";
    };
    const std::string re = "Set re = New RegExp\n";
    vbtest::check({
        {(re + test("a\\Z", "\"aZ\"") + test("a\\Z", "\"a\"") + test("\\Aa", "\"Aa\"") +
          test("a\\z", "\"a\""))
             .c_str(),
         "True|False|True|False"},
        {(re + test("a\\vb", "\"a\" & vbLf & \"b\"") + test("a\\vb", "\"a\" & vbVerticalTab & \"b\"") +
          test("\\s", "Chr(160)") + test("[\\S]", "Chr(160)"))
             .c_str(),
         "False|True|False|True"},
        {(re + test("\\x{2}", "\"xx\"") + test("\\x41", "\"A\"") + test("\\p{L}", "\"p{L}\"") +
          test("\\p{L}", "\"a\""))
             .c_str(),
         "True|True|True|False"},
        {(re + test("a\\hb", "\"ahb\"") + test("a\\Kb", "\"aKb\"") + test("\\Ga\\e", "\"Gae\"") +
          test("a\\Rb", "\"aRb\""))
             .c_str(),
         "True|True|True|True"},
        {(re + test("[[:alpha:]]", "\"a\"") + test("[[:alpha:]]", "\"a]\"")).c_str(), "False|True"},
        {(re + "re.Pattern = \"\\v\" : re.Global = True\n"
               "MsgBox re.Replace(\"l1\" & vbCrLf & \"l2\" & vbVerticalTab & \"l3\", \"\") = "
               "\"l1\" & vbCrLf & \"l2l3\"")
             .c_str(),
         "True"},
    });
}

// A pattern whose backtracking passes the engine's fast limits is matched
// all the same: (a+)+b on 24 "a" before "Xab" takes some 2^25 steps (past
// the fast path's 10,000,000) and finds the "ab" at the end. A match whose
// backtracking needs more memory than the budget leaves raises "Out of
// memory", which On Error handles.
TEST(VbRegExp, BacktrackingPastTheEnginesFastLimitsStillMatches)
{
    vbtest::check({
        {"Set re = New RegExp : re.Pattern = \"(a+)+b\" : re.Global = True\n"
         "s = String(24, \"a\") & \"Xab\"\nMsgBox re.Test(s)\nMsgBox re.Replace(s, \"-\")",
         "True|aaaaaaaaaaaaaaaaaaaaaaaaX-"},
    });
    const vb::MemoryLimit limit(16 << 20);
    vbtest::check({
        {"Set re = New RegExp : re.Pattern = \"^(x|y)*z\"\ns = String(2000000, \"x\")\n"
         "On Error Resume Next\nr = re.Test(s)\n"
         "MsgBox Err.Number & \" \" & Err.Description & \" \" & IsEmpty(r)\n"
         "On Error GoTo 0\nMsgBox re.Test(\"xyz\")",
         "7 Out of memory True|True"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

TEST(VbEval, EvalExecuteAndExecuteGlobalSeeTheirScope)
{
    vbtest::check({
        // Eval reads an expression: = compares
        {"x = 3\nMsgBox Eval(\"x * 2\") & TypeName(Eval(\"x = 3\")) & Eval(\"x = 3\")", "6BooleanTrue"},
        // In a procedure: its parameters and locals, and the script's variables
        {"g = 100\nFunction F(a)\n  Dim b : b = 10\n  F = Eval(\"a + b + g\")\nEnd Function\nMsgBox F(5)",
         "115"},
        // Execute runs statements where it stands
        {"x = 1\nExecute \"x = x + 1 : y = 5\"\nMsgBox x & y", "25"},
        {"Sub S\n  Dim v : v = 1\n  Execute \"v = v * 7\"\n  MsgBox v\nEnd Sub\nS", "7"},
        // ExecuteGlobal defines procedures, classes and variables for the whole script
        {"Sub Load\n  ExecuteGlobal \"Function Twice(n) : Twice = n * 2 : End Function\" & vbCrLf & "
         "\"Dim lib : lib = 7\" & vbCrLf & \"Class K : Public V : End Class\"\nEnd Sub\n"
         "Load\nMsgBox Twice(4) & lib\nSet k = New K : k.V = 1 : MsgBox k.V",
         "87|1"},
        {"Option Explicit\nExecuteGlobal \"Dim lib : lib = 2 : Sub Show(x) : MsgBox x * lib : End Sub\"\n"
         "Show 21\nlib = 3 : Show 1\nMsgBox undefinedName",
         "42|3|error 500"},
        // Errors: the text's compile errors and run-time errors reach the caller
        {"x = Eval(\"1 +\")", "error 1023"},
        {"Execute \"x = 1 / 0\"", "error 11"},
        {"On Error Resume Next\nExecute \"If x Then\"\nMsgBox Err.Number", "1014"},
        {"x = Undefined(1)", "error 13"},
        {"ExecuteGlobal \"Sub T(a) : End Sub\"\nT 1, 2", "error 450"},
        // Eval that calls itself ends as the language says, not with the process
        {"Function R(n) : R = Eval(\"R(n + 1)\") : End Function\nx = R(1)", "error 28"},
    });
}

// The host's stop (a time-out, the library unloading) ends the script also
// inside a Class_Terminate, wherever the last reference went: On Error
// catches it nowhere, the statements after the release do not run, no
// further Class_Terminate runs, and the run ends as stopped. Here the box
// "stop" stands for the host's stop: it sets the abort flag, as the host's
// watchdog does.
TEST(VbClasses, AStopEndsTheScriptInsideClassTerminate)
{
    struct Stopping : vbtest::Boxes {
        int msgBox(const vb::String &prompt, int buttons, const vb::String &title) override
        {
            if (prompt == u"stop")
                abort = true;
            return Boxes::msgBox(prompt, buttons, title);
        }
        std::atomic<bool> abort{false};
    };
    // Line 4 is the endless loop of Class_Terminate.
    const std::string looping = "Class C\nPrivate Sub Class_Terminate\n"
                                "On Error Resume Next : MsgBox \"stop\"\n"
                                "Do : x = 1 / 0 : Loop\nEnd Sub\nEnd Class\nOn Error Resume Next\n";
    const struct {
        const char *name;
        std::string script;
        const char *shown;
        int line;
    } cases[] = {
        {"released by Set Nothing", looping + "Set o = New C\nSet o = Nothing\nMsgBox \"after\"",
         "stop", 4},
        {"released at the end of the script", looping + "Set o = New C\nMsgBox \"last\"",
         "last|stop", 4},
        {"released at the end of a procedure",
         looping + "Sub S\nDim o : Set o = New C\nEnd Sub\nS\nMsgBox \"after\"", "stop", 4},
        {"released by a Dictionary's RemoveAll",
         looping + "Set d = CreateObject(\"Scripting.Dictionary\")\n"
                   "d.Add 1, New C\nd.RemoveAll\nMsgBox \"after\"",
         "stop", 4},
        {"released by an assignment in a loop",
         looping + "For i = 1 To 3 : Set o = New C : Next\nMsgBox \"after\"", "stop", 4},
        // Each Class_Terminate makes the next object of its class: the
        // stop ends the chain, and the objects still held run no Terminate.
        {"a Terminate that makes objects of its class",
         "Dim n, g\nClass C\nPrivate Sub Class_Terminate\n"
         "n = n + 1 : If n = 5 Then MsgBox \"stop\"\nSet g = New C\nEnd Sub\nEnd Class\n"
         "Set g = New C\nDo : Set g = Nothing : Loop",
         "stop", 5},
        // A stop in the script's own code: the objects it leaves run no Terminate.
        {"a stop before the objects go",
         looping + "Set o = New C\nMsgBox \"stop\"\nMsgBox \"after\"", "stop", 10},
    };
    for (const auto &c : cases) {
        Stopping host;
        vb::Outcome o;
        {
            vb::Interpreter in(host, {}, &host.abort);
            o = in.run(vb::fromUtf8(c.script));
        }
        EXPECT_TRUE(o.aborted) << c.name;
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.line, c.line) << c.name;
        EXPECT_EQ(host.shown, c.shown) << c.name;
    }
}

TEST(VbStop, GoesOnWithoutADebugger)
{
    vbtest::check({
        {"x = 1\nStop\nMsgBox x", "1"},
        {"Stop : MsgBox 2", "2"},
    });
}

} // namespace
