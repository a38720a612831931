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
    bool spaceBefore = false;
    int line = 0;
    // Name and Keyword: the entry in Tokens::names; Number, Text and
    // DateLit: the entry in Tokens::values.
    uint32_t index = 0;
};

// The tokens of a text, and the names they use (each name once, as written
// first and in lower case). What they take counts against the script's
// memory budget while they live: a text of many megabytes is refused with
// "Out of memory" (7) where it would pass it.
class Tokens {
public:
    Tokens() = default;
    ~Tokens();
    Tokens(Tokens &&o) noexcept;
    Tokens &operator=(Tokens &&) = delete;

    std::vector<Token> list;
    struct Name {
        String text, lower;
    };
    std::vector<Name> names;
    std::vector<Variant> values; // of the literals

    // Counts what the list and the names hold now (raising "Out of memory"
    // past the budget).
    void account();

private:
    int64_t charged = 0;
};

// Splits a script into tokens; throws CompileError on an invalid character,
// an unterminated string or a bad date literal, and VbAbort when the script
// must stop meanwhile.
Tokens tokenize(const String &source);

} // namespace vb
