// Built-ins of the language against the values its reference gives: date
// texts as operators type them, the week rules of DatePart, DateAdd with a
// fraction, Escape / Unescape, GetRef, GetLocale / SetLocale, the string
// functions over long texts inside the memory budget, and the small rules
// the reference settles (Err.Source, Exit clearing Err, FormatPercent in
// parentheses, UCase keeping the length, CStr of small numbers).
#include <gtest/gtest.h>

#include <string>

#include "base/datetime.h"
#include "script/tests/vbrun.h"
#include "script/vbscript/memory.h"

namespace {

using vbtest::check;

// The test host's clock stands at day 0 (30.12.1899): a date without its
// year is in 1899.
TEST(VbReference, DateTextsAsOperatorsTypeThem)
{
    check({
        // month names, long and short, in the orders operators write them
        {"MsgBox CDate(\"September 11, 1963\") = DateSerial(1963, 9, 11)", "True"},
        {"MsgBox CDate(\"Dec 30, 1991\") = DateSerial(1991, 12, 30)", "True"},
        {"MsgBox CDate(\"2 Jan 2000\") = DateSerial(2000, 1, 2)", "True"},
        {"MsgBox CDate(\"31-Jan-10\") = DateSerial(2010, 1, 31)", "True"},
        {"MsgBox CDate(\"Monday, December 30, 1991\") = DateSerial(1991, 12, 30)", "True"},
        {"MsgBox CDate(\"sept 1, 1999\") = DateSerial(1999, 9, 1)", "True"},
        {"MsgBox CDate(\"Jan 2000\") = DateSerial(2000, 1, 1)", "True"},
        // AM / PM
        {"MsgBox TimeValue(\"4:35:17 PM\") = TimeSerial(16, 35, 17)", "True"},
        {"MsgBox TimeValue(\"12:30 AM\") = TimeSerial(0, 30, 0)", "True"},
        {"MsgBox TimeValue(\"12:30 pm\") = TimeSerial(12, 30, 0)", "True"},
        {"MsgBox TimeValue(\"4 PM\") = TimeSerial(16, 0, 0)", "True"},
        {"MsgBox CDate(\"1/2/2000 4:35:17 PM\") = #1/2/2000 4:35:17 PM#", "True"},
        // a date without its year: this year (the host's clock)
        {"d = CDate(\"12/30\")\nMsgBox (Year(d) = Year(Now)) & Month(d) & Day(d)", "True1230"},
        {"d = DateValue(\"Dec 30\")\nMsgBox Month(d) & \" \" & Day(d)", "12 30"},
        // the numeric forms: m/d/yyyy, d.m.yyyy, yyyy-mm-dd, a day past 12 first
        {"MsgBox CDate(\"1/2/2000\") = DateSerial(2000, 1, 2)", "True"},
        {"MsgBox CDate(\"13/1/2000\") = DateSerial(2000, 1, 13)", "True"},
        {"MsgBox CDate(\"30.12.1991\") = DateSerial(1991, 12, 30)", "True"},
        {"MsgBox CDate(\"2000-01-31\") = DateSerial(2000, 1, 31)", "True"},
        {"MsgBox CDate(\"12/1991\") = DateSerial(1991, 12, 1)", "True"},
        // DateValue and TimeValue take their half of a full text
        {"MsgBox DateValue(\"September 11, 1963 4:35 PM\") = DateSerial(1963, 9, 11)", "True"},
        {"MsgBox TimeValue(\"Dec 30, 1991 4:35 PM\") = TimeSerial(16, 35, 0)", "True"},
        // literals read the same texts
        {"MsgBox #September 11, 1963# = DateSerial(1963, 9, 11)", "True"},
        {"MsgBox Hour(#1/2/2000 4:35:17 PM#) & Minute(#12:30 AM#)", "1630"},
        // what is no date
        {"x = CDate(\"Feb 30, 2000\")", "error 13"},
        {"x = CDate(\"Decembr 30, 1991\")", "error 13"},
        {"x = TimeValue(\"13:00 PM\")", "error 13"},
    });
}

TEST(VbReference, IsDateAcceptsWhatCDateReads)
{
    check({
        {"MsgBox IsDate(\"Dec 30, 1991\") & IsDate(\"12/30\") & IsDate(\"4:35:17 PM\") & "
         "IsDate(\"2 Jan 2000\") & IsDate(\"30.12.1991\")",
         "TrueTrueTrueTrueTrue"},
        {"MsgBox IsDate(\"Decembr 30\") & IsDate(\"13:00 PM\") & IsDate(\"1.5\") & IsDate(\"\") & "
         "IsDate(\"Jan\") & IsDate(\"5\") & IsDate(String(200, \"1\"))",
         "FalseFalseFalseFalseFalseFalseFalse"},
        {"MsgBox IsDate(#1/2/2000#) & IsDate(Now) & IsDate(36000) & IsDate(Null)",
         "TrueTrueFalseFalse"},
    });
}

// vbFirstFourDays with Monday first is the week of ISO 8601 on every day of
// sixteen years; the other rules on the days where they differ.
TEST(VbReference, DatePartWeekRules)
{
    std::string expected;
    const double from = base::encodeDate(2015, 1, 1), to = base::encodeDate(2030, 12, 31);
    for (double d = from; d <= to; ++d)
        expected += std::to_string(base::isoWeek(d)) + ",";
    EXPECT_EQ(vbtest::run("s = \"\"\nFor d = DateSerial(2015, 1, 1) To DateSerial(2030, 12, 31)\n"
                          "s = s & DatePart(\"ww\", d, vbMonday, vbFirstFourDays) & \",\"\nNext\n"
                          "MsgBox s"),
              expected);
    check({
        {"MsgBox DatePart(\"ww\", #1/1/2021#, vbMonday, vbFirstFourDays)", "53"},
        {"MsgBox DatePart(\"ww\", #12/31/2024#, vbMonday, vbFirstFourDays)", "1"},
        {"MsgBox DatePart(\"ww\", #12/29/2003#, vbMonday, vbFirstFourDays)", "1"},
        {"MsgBox DatePart(\"ww\", #1/1/2021#) & DatePart(\"ww\", #1/1/2021#, 1, vbFirstJan1)", "11"},
        {"MsgBox DatePart(\"ww\", #12/31/2018#) & \" \" & DatePart(\"ww\", #12/31/2018#, 1, 0)",
         "53 53"},
        {"MsgBox DatePart(\"ww\", #1/1/2022#, vbSunday, vbFirstFullWeek)", "52"},
        {"MsgBox DatePart(\"ww\", #1/2/2022#, vbSunday, vbFirstFullWeek)", "1"},
        {"MsgBox DatePart(\"ww\", #1/1/2023#, vbSunday, vbFirstFullWeek)", "1"},
        {"MsgBox DatePart(\"ww\", #12/31/2022#, vbSunday, vbFirstFullWeek)", "52"},
        {"x = DatePart(\"ww\", #1/1/2021#, vbMonday, 4)", "error 5"},
    });
}

// A number that is not whole is rounded, halves to even.
TEST(VbReference, DateAddRoundsAFraction)
{
    check({
        {"MsgBox DateAdd(\"m\", 1.6, #1/31/2000#) = #3/31/2000#", "True"},
        {"MsgBox DateAdd(\"m\", 1.4, #1/31/2000#) = #2/29/2000#", "True"},
        {"MsgBox DateAdd(\"d\", 2.5, #1/1/2000#) = #1/3/2000#", "True"},
        {"MsgBox DateAdd(\"d\", 3.5, #1/1/2000#) = #1/5/2000#", "True"},
        {"MsgBox DateAdd(\"d\", -1.5, #1/10/2000#) = #1/8/2000#", "True"},
        {"MsgBox DateAdd(\"yyyy\", 0.5, #1/1/2000#) = #1/1/2000#", "True"},
        {"MsgBox DateAdd(\"h\", 0.6, #1/1/2000#) = #1/1/2000 1:00:00 AM#", "True"},
    });
}

TEST(VbReference, EscapeAndUnescape)
{
    check({
        {"MsgBox Escape(\"Hello World!\")", "Hello%20World%21"},
        {"MsgBox Escape(\"az AZ 09 @*_+-./\")", "az%20AZ%2009%20@*_+-./"},
        {"MsgBox Escape(ChrW(228) & ChrW(8364) & vbCrLf & \"%\")", "%E4%u20AC%0D%0A%25"},
        {"MsgBox Unescape(\"%u20AC%41%zz%4%\") = ChrW(8364) & \"A%zz%4%\"", "True"},
        {"MsgBox Unescape(\"Hello%20World%21%E4\") = \"Hello World!\" & ChrW(228)", "True"},
        {"s = \"\"\nFor i = 1 To 400 : s = s & ChrW(i * 97) : Next\nMsgBox Unescape(Escape(s)) = s",
         "True"},
        {"MsgBox IsNull(Escape(Null)) & IsNull(Unescape(Null)) & Escape(12.5)", "TrueTrue12.5"},
    });
}

TEST(VbReference, GetRefCallsTheProcedureOfItsName)
{
    check({
        {"Function Twice(n) : Twice = n * 2 : End Function\n"
         "Set f = GetRef(\"twice\")\nMsgBox f(21)\nMsgBox IsObject(f)",
         "42|True"},
        // a Sub defined later, called as a statement and with Call
        {"Set g = GetRef(\"Later\")\ng \"one\"\nCall g(\"two\")\n"
         "Sub Later(t) : MsgBox \"later \" & t : End Sub",
         "later one|later two"},
        // a procedure ExecuteGlobal defined, without arguments
        {"ExecuteGlobal \"Function Three() : Three = 3 : End Function\"\n"
         "Set t = GetRef(\"Three\")\nMsgBox t() + t",
         "6"},
        // a callback handed to another procedure
        {"Sub ForAll(list, cb) : For Each x In list : cb x : Next : End Sub\n"
         "Sub Show(v) : MsgBox v : End Sub\nForAll Array(1, 2), GetRef(\"Show\")",
         "1|2"},
        {"Set h = GetRef(\"NoSuchProc\")", "error 5"},
        {"Dim v\nSet h = GetRef(\"v\")", "error 5"},
        {"Function One(a) : One = a : End Function\nSet f = GetRef(\"One\")\nx = f(1, 2)",
         "error 450"},
    });
}

TEST(VbReference, GetLocaleAndSetLocale)
{
    check({
        {"MsgBox GetLocale", "1033"},
        {"MsgBox SetLocale(\"de-de\") & \" \" & GetLocale & \" \" & SetLocale(2057) & \" \" & "
         "GetLocale & \" \" & SetLocale(0) & \" \" & GetLocale",
         "1033 1031 1031 2057 2057 1033"},
        {"x = SetLocale(\"xx-yy\")", "error 5"},
        {"x = SetLocale(12345)", "error 5"},
        // the texts of numbers and dates keep the system's forms
        {"x = SetLocale(\"de-de\")\nMsgBox CStr(1.5)", "1.5"},
    });
}

// Text built-ins read their argument where it is: the same answers for text
// and binary comparison, numbers as arguments, and a long text whose copy
// would pass the budget.
TEST(VbReference, StringFunctionsReadTheirTextInPlace)
{
    check({
        {"MsgBox InStr(1, \"abcABC\", \"C\", vbTextCompare) & InStr(4, \"abcABC\", \"c\", 1) & "
         "InStr(\"abcABC\", \"C\")",
         "366"},
        {"MsgBox InStrRev(\"abcABC\", \"a\", -1, 1) & InStrRev(\"abcABC\", \"A\", 3, 1) & "
         "InStrRev(\"abcABC\", \"a\")",
         "411"},
        {"MsgBox StrComp(\"abc\", \"ABD\", 1) & StrComp(\"ABC\", \"abc\", 1) & StrComp(\"b\", \"a\")",
         "-101"},
        {"MsgBox Replace(\"aXbxc\", \"x\", \"-\", 1, -1, 1) & \" \" & Replace(\"aXbxc\", \"x\", \"-\")",
         "a-b-c aXb-c"},
        {"MsgBox UBound(Split(\"aXbxc\", \"x\", -1, 1)) & UBound(Split(\"aXbxc\", \"x\"))", "21"},
        {"MsgBox UBound(Filter(Array(\"ab\", \"AB\", \"c\"), \"a\", True, 1))", "1"},
        {"MsgBox Mid(12345, 2, 2) & Len(123) & Left(1.5, 2) & Right(True, 2) & Trim(\"  a \") & \"|\"",
         "2331.uea|"},
        {"MsgBox Join(Array(1, \"b\", 2.5), \"-\") & StrReverse(\"abc\") & Asc(\"A\") & AscW(\"B\")",
         "1-b-2.5cba6566"},
    });
    const vb::MemoryLimit limit(64 << 20);
    check({
        {"s = Space(20000000)\nMsgBox Len(s) & \" \" & InStr(s, \"x\") & \" \" & "
         "InStrRev(s, \"x\") & \" \" & Len(Left(s, 3)) & Len(Mid(s, 19999999)) & "
         "Len(Right(s, 4)) & StrComp(s, s)",
         "20000000 0 0 3240"},
        {"s = Space(20000000)\nx = Mid(s, 2)", "error 7"},
        {"s = Space(20000000)\nx = UCase(s)", "error 7"},
        {"s = String(20000000, \"a\")\nx = Trim(s)", "error 7"},
        {"s = Space(20000000)\nx = Replace(s, \" \", \"ab\")", "error 7"},
        {"s = Space(20000000)\nx = Split(s, \",\")", "error 7"},
        {"s = Space(20000000)\nx = Escape(s)", "error 7"},
        {"s = Space(20000000)\nx = StrReverse(s)", "error 7"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// Rows the reference settles.
TEST(VbReference, SmallRulesOfTheReference)
{
    check({
        // InStrRev: a Null text searched gives Null; a Null text to find is an error
        {"MsgBox IsNull(InStrRev(Null, \"b\"))", "True"},
        {"x = InStrRev(\"abc\", Null)", "error 94"},
        // the source of run-time errors, as scripts compare it
        {"On Error Resume Next\nx = 1 / 0\nMsgBox Err.Source", "Microsoft VBScript runtime error"},
        // Exit Sub and Exit Function clear Err, as On Error Resume Next does
        {"Function F()\nOn Error Resume Next\nErr.Raise 5\nExit Function\nEnd Function\n"
         "On Error Resume Next\nx = F()\nMsgBox Err.Number",
         "0"},
        {"Sub S()\nOn Error Resume Next\nErr.Raise 6\nExit Sub\nEnd Sub\nOn Error Resume Next\nS\n"
         "MsgBox Err.Number",
         "0"},
        // a negative percentage in parentheses keeps its sign inside them
        {"MsgBox FormatPercent(-0.05, 0, , vbTrue) & FormatPercent(-0.05, 0) & FormatPercent(0.5, 1)",
         "(5%)-5%50.0%"},
        // UCase and LCase map each character: the length stays
        {"MsgBox Len(UCase(ChrW(223))) & (UCase(ChrW(223)) = ChrW(223)) & "
         "(UCase(ChrW(228) & \"b\") = ChrW(196) & \"B\") & (LCase(ChrW(196)) = ChrW(228))",
         "1TrueTrueTrue"},
        // plainly while the zeros after the point and the digits are at
        // most 15 (7 for a Single), else with an exponent
        {"MsgBox CStr(0.00001) & \" \" & CStr(0.000015) & \" \" & CStr(-0.00001) & \" \" & "
         "CStr(0.000001) & \" \" & CStr(1.5E-07) & \" \" & CStr(1E-15)",
         "0.00001 0.000015 -0.00001 0.000001 0.00000015 0.000000000000001"},
        {"MsgBox CStr(1E-16) & \" \" & CStr(-2.5E-20) & \" \" & CStr(1 / 300) & \" \" & "
         "CStr(CSng(0.01) + CSng(0.01)) & \" \" & CStr(CDbl(CSng(0.01)) + 0.01)",
         "1E-16 -2.5E-20 3.33333333333333E-03 0.02 1.99999997764826E-02"},
        {"MsgBox CStr(1E15) & \" \" & CStr(123456789012345) & \" \" & CStr(1.5E+20) & \" \" & "
         "CStr(0.1 + 0.2) & \" \" & CStr(-1234.5) & \" \" & CStr(661.7) & \" \" & 1173.2 & \" \" & 2.5E-3",
         "1E+15 123456789012345 1.5E+20 0.3 -1234.5 661.7 1173.2 0.0025"},
    });
}

} // namespace
