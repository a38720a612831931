#pragma once
// The errors of the language: numbered, with the language's texts. Run-time
// errors are thrown as VbError and may be caught by On Error Resume Next;
// VbAbort (time-out, cancel) ends the script whatever handler is active.
#include <string>

#include "script/vbscript/variant.h"

namespace vb {

namespace err {
inline constexpr int InvalidCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int Subscript = 9;
inline constexpr int ArrayLocked = 10;
inline constexpr int DivisionByZero = 11;
inline constexpr int TypeMismatch = 13;
inline constexpr int OutOfStack = 28;
inline constexpr int ObjectNotSet = 91;
inline constexpr int InvalidNull = 94;
inline constexpr int ObjectRequired = 424;
inline constexpr int CannotCreate = 429;
inline constexpr int NoAutomation = 430;
inline constexpr int NoSuchMember = 438;
inline constexpr int NoSuchAction = 445;
inline constexpr int UnsupportedType = 458;
inline constexpr int WrongArguments = 450;
inline constexpr int NotCollection = 451;
inline constexpr int Undefined = 500;
inline constexpr int IllegalAssignment = 501;
// Compilation errors
inline constexpr int Syntax = 1002;
inline constexpr int ExpectedOpenParen = 1005;
inline constexpr int ExpectedCloseParen = 1006;
inline constexpr int ExpectedIdentifier = 1010;
inline constexpr int ExpectedEquals = 1011;
inline constexpr int ExpectedIf = 1012;
inline constexpr int ExpectedTo = 1013;
inline constexpr int ExpectedEnd = 1014;
inline constexpr int ExpectedFunction = 1015;
inline constexpr int ExpectedSub = 1016;
inline constexpr int ExpectedThen = 1017;
inline constexpr int ExpectedWend = 1018;
inline constexpr int ExpectedLoop = 1019;
inline constexpr int ExpectedNext = 1020;
inline constexpr int ExpectedCase = 1021;
inline constexpr int ExpectedSelect = 1022;
inline constexpr int ExpectedExpression = 1023;
inline constexpr int ExpectedStatement = 1024;
inline constexpr int ExpectedEndOfStatement = 1025;
inline constexpr int ExpectedWhileUntil = 1028;
inline constexpr int InvalidCharacter = 1032;
inline constexpr int UnterminatedString = 1033;
inline constexpr int InvalidExit = 1039;
inline constexpr int InvalidForVariable = 1040;
inline constexpr int NameRedefined = 1041;
inline constexpr int FirstStatement = 1042;
inline constexpr int ParenthesesInSubCall = 1044;
inline constexpr int ExpectedLiteral = 1045;
inline constexpr int ExpectedIn = 1046;
inline constexpr int UnexpectedNext = 1055;
} // namespace err

// The language's text of an error number ("Unknown runtime error" for
// numbers it does not know).
String errorText(int number);

// The error number of an HRESULT: the language's own (&H800A0000 + n) and
// the system's HRESULTs of errors the language knows give that error's
// number; any other number is itself.
int32_t errorOfHresult(int32_t number);

struct VbError {
    int number = 0;
    String description; // the language's text (Err.Description)
    String source;
    int line = 0;  // set by the statement in which the error arose
    String detail; // a name the end report adds: "Type mismatch: 'Foo'"
    String helpFile;
    int32_t helpContext = 0;
    // The description with the name, as the end report shows it.
    String report() const
    {
        return detail.empty() ? description : description + u": '" + detail + u"'";
    }
};

// Raises run-time error `number` with its text, or with `detail` appended
// as the language does for names ("Type mismatch: 'Foo'").
[[noreturn]] void raise(int number);
[[noreturn]] void raise(int number, const String &detail);
[[noreturn]] void raiseText(int number, const String &description);

// Compilation error at a line (thrown by the lexer and parser).
struct CompileError {
    int number = 0;
    int line = 0;
    String description;
};

// Ends the script regardless of On Error: the host asked it to stop.
struct VbAbort {
    int line = 0;
};

// True once the host asked the script running on this thread to stop: for
// work that runs long inside one step (reading a long text, a RegExp's
// backtracking).
bool abortRequested();

inline const char16_t *kRuntimeSource = u"Microsoft VBScript runtime error";
inline const char16_t *kCompileSource = u"Microsoft VBScript compilation error";

} // namespace vb
