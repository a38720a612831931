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
        {err::NoSuchMember, u"Object doesn't support this property or method"},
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
