#pragma once
// Tokens of the language. Names compare without regard to case, so each
// name token carries its lower-case form; keywords are names of the reserved
// list. A line that ends in " _" continues on the next one; "'" and Rem start
// a comment.
#include <vector>

#include "script/vbscript/variant.h"

namespace vb {

enum class Tok : uint8_t {
    End,     // end of the text
    NewLine, // end of a line
    Colon,   // statement separator on one line
    Name,
    Keyword,
    Number, // Integer, Long or Double literal
    Text,   // string literal
    DateLit,
    LParen,
    RParen,
    Comma,
    Dot,
    Amp,
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Caret,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
};

enum class Kw : uint8_t {
    None,
    And,
    ByRef,
    ByVal,
    Call,
    Case,
    Class,
    Const,
    Dim,
    Do,
    Each,
    Else,
    ElseIf,
    Empty,
    End,
    Eqv,
    Erase,
    Exit,
    False,
    For,
    Function,
    If,
    Imp,
    In,
    Is,
    Loop,
    Mod,
    New,
    Next,
    Not,
    Nothing,
    Null,
    On,
    Option,
    Or,
    Preserve,
    Private,
    Public,
    ReDim,
    Select,
    Set,
    Step,
    Sub,
    Then,
    To,
    True,
    Until,
    Wend,
    While,
    With,
    Xor,
};

struct Token {
    Tok kind = Tok::End;
    Kw kw = Kw::None;
    int line = 0;
    bool spaceBefore = false;
    String text;   // as written (names, string literal contents)
    String lower;  // names and keywords in lower case
    Variant value; // Number, Text, DateLit
};

// Splits a script into tokens; throws CompileError on an invalid character,
// an unterminated string or a bad date literal.
std::vector<Token> tokenize(const String &source);

} // namespace vb
