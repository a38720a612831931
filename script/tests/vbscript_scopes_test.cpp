// Where the names of a script live: a variable the script's own code makes
// by assigning it (without Dim) is the script's, also inside procedures,
// class methods and properties that neither declare it nor have it as a
// parameter, wherever in the text they stand; ExecuteGlobal and Execute
// make the script's variables while it runs. Also ByRef parameters of a
// procedure called through GetRef, and the Format functions on large
// numbers. Each row is a small script and what it shows (the MsgBox texts
// joined by '|') or the error it ends with.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/vbrun.h"

namespace {

TEST(VbScopes, TheScriptsVariablesAreSeenInEveryProcedure)
{
    vbtest::check({
        // Made by assignment before or after the procedure's text
        {"N = 3\nSub Show : MsgBox N : End Sub\nShow", "3"},
        {"Sub Show : MsgBox N : End Sub\nN = 3\nShow", "3"},
        {"N = 3\nSub SetIt : N = 7 : End Sub\nSetIt\nMsgBox N", "7"},
        {"N = 3\nSub L\nFor q = 0 To N - 1 : s = s & q : Next\nMsgBox s\nEnd Sub\nL", "012"},
        {"Total = 0\nFor i = 1 To 3 : Add i : Next\nMsgBox Total\n"
         "Sub Add(v) : Total = Total + v : End Sub",
         "6"},
        {"ReDim b(1)\nSub S : b(0) = 7 : End Sub\nS : MsgBox b(0)", "7"},
        {"s = \"a\"\nSub More : s = s & \"b\" : End Sub\nMore : More : MsgBox s", "abb"},
        // Declared with Dim, read and set in a Function
        {"Dim T\nT = 1\nFunction F : F = T + 1 : T = 5 : End Function\nMsgBox F() & T", "25"},
        {"Function F : F = T + 1 : T = 5 : End Function\nDim T : T = 1\nMsgBox F() & T", "25"},
        // Property procedures and methods of a class
        {"Class C\nProperty Get P : P = G * 2 : End Property\n"
         "Property Let P(v) : G = v : End Property\nSub M : G = G + 1 : End Sub\nEnd Class\n"
         "G = 4\nSet o = New C : MsgBox o.P : o.P = 10 : o.M : MsgBox G",
         "8|11"},
        {"Class C : Public G : Sub M : G = 2 : End Sub : End Class\n"
         "G = 1\nSet o = New C : o.M : MsgBox G & o.G",
         "12"},
        // Shadowed by a parameter or a local
        {"N = 3\nSub S(N) : N = 9 : MsgBox N : End Sub\nS 1\nMsgBox N", "9|3"},
        {"N = 3\nSub S(ByVal N) : N = 9 : End Sub\nS N\nMsgBox N", "3"},
        {"N = 3\nSub S : Dim N : N = 9 : End Sub\nS : MsgBox N", "3"},
        {"N = 3\nFunction F(x) : Dim N : N = x : F = N : End Function\nMsgBox F(5) & N", "53"},
        // A name the script's code never makes stays the procedure's own
        {"Sub A : Z = 5 : End Sub\nSub B : MsgBox \"[\" & Z & \"]\" : End Sub\nA : B", "[]"},
        {"Function F(n)\nk = n\nIf n > 0 Then F = F(n - 1) + k Else F = 0\nEnd Function\n"
         "MsgBox F(3)",
         "6"},
        // Made while the script runs
        {"Sub S : MsgBox G : End Sub\nExecuteGlobal \"G = 5\"\nS", "5"},
        {"Sub S : G = G + 1 : End Sub\nExecute \"G = 1\"\nS : S\nMsgBox Eval(\"G\")", "3"},
        {"Sub Mk : ExecuteGlobal \"H = 2\" : End Sub\nSub Rd : MsgBox H * 3 : End Sub\nMk : Rd",
         "6"},
        {"Sub S : MsgBox \"[\" & G & \"]\" : End Sub\nS\nExecuteGlobal \"Dim G : G = 4\"\nS",
         "[]|[4]"},
        // Option Explicit: an undeclared name is an error
        {"Option Explicit\nSub S : N = 1 : End Sub\nS", "error 500"},
        {"Option Explicit\nDim N\nSub S : N = 4 : End Sub\nS : MsgBox N", "4"},
    });
}

TEST(VbScopes, ByRefParametersReachTheCallerThroughGetRef)
{
    const std::string inc = "Sub Inc(n) : n = n + 1 : End Sub\nSet f = GetRef(\"Inc\")\nx = 1\n";
    vbtest::check({
        {(inc + "f x\nMsgBox x").c_str(), "2"},
        {(inc + "Call f(x)\nMsgBox x").c_str(), "2"},
        {(inc + "f (x)\nMsgBox x").c_str(), "1"},
        {(inc + "f x + 1\nMsgBox x").c_str(), "1"},
        {(inc + "Dim a(1) : a(0) = 5\nf a(0)\nMsgBox a(0)").c_str(), "6"},
        {(inc + "Sub T : Dim y : y = 10 : f y : MsgBox y : End Sub\nT").c_str(), "11"},
        {"Sub Inc(ByVal n) : n = n + 1 : End Sub\nSet f = GetRef(\"Inc\")\nx = 1\nf x\nMsgBox x",
         "1"},
        {"Function Swap(a, b) : t = a : a = b : b = t : Swap = \"ok\" : End Function\n"
         "p = 1 : q = 2\nSet g = GetRef(\"Swap\")\nr = g(p, q)\nMsgBox r & p & q",
         "ok21"},
        {(inc + "f x, 2").c_str(), "error 450"},
    });
}

TEST(VbBuiltins, FormatFunctionsWriteDigitsOfLargeNumbers)
{
    vbtest::check({
        {"MsgBox FormatNumber(1E+15, 0)", "1 000 000 000 000 000"},
        {"MsgBox FormatNumber(1E+15, 0, , , 0)", "1000000000000000"},
        {"MsgBox FormatPercent(1E+14)", "10 000 000 000 000 000.00%"},
        {"MsgBox FormatPercent(-1E+14, 0, , -1, 0)", "(10000000000000000%)"},
        {"MsgBox FormatCurrency(1E+16)", "10 000 000 000 000 000.00"},
        {"MsgBox FormatNumber(-1.5E+20, 1)", "-150 000 000 000 000 000 000.0"},
        {"MsgBox FormatNumber(123456789012345678, 0, , , 0)", "123456789012346000"},
        {"MsgBox FormatNumber(1.23456789012345E+15, 2, , , 0)", "1234567890123450.00"},
        {"MsgBox Len(FormatNumber(1E+300, 0, , , 0))", "301"},
        {"MsgBox FormatNumber(999999999999999.9, 0, , , 0)", "1000000000000000"},
    });
}

} // namespace
