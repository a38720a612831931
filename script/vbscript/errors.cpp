#include "script/vbscript/errors.h"

#include "script/vbscript/runtime.h"

namespace vb {

String errorText(int number)
{
    struct Text {
        int number;
        const char16_t *text;
    };
    static const Text texts[] = {
        {err::InvalidCall, u"Invalid procedure call or argument"},
        {err::Overflow, u"Overflow"},
        {err::OutOfMemory, u"Out of memory"},
        {err::Subscript, u"Subscript out of range"},
        {err::ArrayLocked, u"This array is fixed or temporarily locked"},
        {err::DivisionByZero, u"Division by zero"},
        {err::TypeMismatch, u"Type mismatch"},
        {err::OutOfStack, u"Out of stack space"},
        {err::ObjectNotSet, u"Object variable not set"},
        {err::InvalidNull, u"Invalid use of Null"},
        {err::ObjectRequired, u"Object required"},
        {err::CannotCreate, u"Cannot create object"},
        {err::NoAutomation, u"Class doesn't support Automation"},
        {err::NoSuchMember, u"Object doesn't support this property or method"},
        {err::NoSuchAction, u"Object doesn't support this action"},
        {err::UnsupportedType, u"Variable uses an Automation type not supported in VBScript"},
        {err::WrongArguments, u"Wrong number of arguments or invalid property assignment"},
        {err::NotCollection, u"Object not a collection"},
        {err::Undefined, u"Variable is undefined"},
        {err::IllegalAssignment, u"Illegal assignment"},
        {err::Syntax, u"Syntax error"},
        {err::ExpectedOpenParen, u"Expected '('"},
        {err::ExpectedCloseParen, u"Expected ')'"},
        {err::ExpectedIdentifier, u"Expected identifier"},
        {err::ExpectedEquals, u"Expected '='"},
        {err::ExpectedIf, u"Expected 'If'"},
        {err::ExpectedTo, u"Expected 'To'"},
        {err::ExpectedEnd, u"Expected 'End'"},
        {err::ExpectedFunction, u"Expected 'Function'"},
        {err::ExpectedSub, u"Expected 'Sub'"},
        {err::ExpectedThen, u"Expected 'Then'"},
        {err::ExpectedWend, u"Expected 'Wend'"},
        {err::ExpectedLoop, u"Expected 'Loop'"},
        {err::ExpectedNext, u"Expected 'Next'"},
        {err::ExpectedCase, u"Expected 'Case'"},
        {err::ExpectedSelect, u"Expected 'Select'"},
        {err::ExpectedExpression, u"Expected expression"},
        {err::ExpectedStatement, u"Expected statement"},
        {err::ExpectedEndOfStatement, u"Expected end of statement"},
        {err::ExpectedWhileUntil, u"Expected 'While', 'Until' or end of statement"},
        {err::InvalidCharacter, u"Invalid character"},
        {err::UnterminatedString, u"Unterminated string constant"},
        {err::InvalidExit, u"Invalid 'exit' statement"},
        {err::InvalidForVariable, u"Invalid 'for' loop control variable"},
        {err::NameRedefined, u"Name redefined"},
        {err::FirstStatement, u"Must be first statement on the line"},
        {err::ParenthesesInSubCall, u"Cannot use parentheses when calling a Sub"},
        {err::ExpectedLiteral, u"Expected literal constant"},
        {err::ExpectedIn, u"Expected 'In'"},
        {err::UnexpectedNext, u"Unexpected 'Next'"},
    };
    for (const Text &t : texts)
        if (t.number == number)
            return t.text;
    if (const char16_t *t = objectErrorText(number))
        return t;
    return u"Unknown runtime error";
}

int32_t errorOfHresult(int32_t number)
{
    const uint32_t h = uint32_t(number);
    if ((h & 0xFFFF0000u) == 0x800A0000u)
        return int32_t(h & 0xFFFF);
    struct Mapped {
        uint32_t hresult;
        int number;
    };
    static constexpr Mapped mapped[] = {
        {0x8007000Eu, err::OutOfMemory},     // E_OUTOFMEMORY
        {0x80070057u, err::InvalidCall},     // E_INVALIDARG
        {0x80070005u, err::PermissionDenied}, // E_ACCESSDENIED
        {0x80004001u, err::NoSuchAction},    // E_NOTIMPL
        {0x80004002u, err::NoAutomation},    // E_NOINTERFACE
        {0x80020003u, err::NoSuchMember},    // DISP_E_MEMBERNOTFOUND
        {0x80020005u, err::TypeMismatch},    // DISP_E_TYPEMISMATCH
        {0x80020006u, err::NoSuchMember},    // DISP_E_UNKNOWNNAME
        {0x8002000Au, err::Overflow},        // DISP_E_OVERFLOW
        {0x8002000Bu, err::Subscript},       // DISP_E_BADINDEX
        {0x8002000Du, err::ArrayLocked},     // DISP_E_ARRAYISLOCKED
        {0x8002000Eu, err::WrongArguments},  // DISP_E_BADPARAMCOUNT
        {0x80020012u, err::DivisionByZero},  // DISP_E_DIVBYZERO
        {0x80040154u, err::CannotCreate},    // REGDB_E_CLASSNOTREG
        {0x800401F3u, err::CannotCreate},    // CO_E_CLASSSTRING
    };
    for (const Mapped &m : mapped)
        if (m.hresult == h)
            return m.number;
    return number;
}

void raise(int number)
{
    VbError e;
    e.number = number;
    e.description = errorText(number);
    throw e;
}

void raise(int number, const String &detail)
{
    VbError e;
    e.number = number;
    e.description = errorText(number);
    e.detail = detail;
    throw e;
}

void raiseText(int number, const String &description)
{
    VbError e;
    e.number = number;
    e.description = description;
    throw e;
}

} // namespace vb
