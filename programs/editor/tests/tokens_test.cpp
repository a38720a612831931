// The highlighters' tokenisers, line by line, without a window.
#include "programs/editor/tokens.h"
#include "programs/editor/vocabulary.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

namespace {

using editor::Token;
using editor::TokenKind;
using K = TokenKind;

// A token as the tests write it: its text and kind.
struct Piece {
    QString text;
    TokenKind kind;
    bool operator==(const Piece &) const = default;
};

std::vector<Piece> pieces(QStringView line, const std::vector<Token> &tokens)
{
    std::vector<Piece> out;
    int at = 0;
    for (const Token &t : tokens) {
        EXPECT_EQ(t.start, at) << "tokens cover the line without gaps";
        at = t.start + t.length;
        out.push_back({line.mid(t.start, t.length).toString(), t.kind});
    }
    EXPECT_EQ(at, line.size());
    return out;
}

void PrintTo(const Piece &p, std::ostream *os)
{
    *os << '"' << p.text.toStdString() << "\":" << int(p.kind);
}

editor::ProcedureScanner procedureScanner()
{
    editor::ProcedureScanner s;
    s.setKeywords({"START", "SET2", "Wait", "Goto", "Message"});
    return s;
}

TEST(ProcedureTokens, EachFirstCharacterChoosesItsToken)
{
    const editor::ProcedureScanner scanner = procedureScanner();
    const struct {
        QString line;
        std::vector<Piece> expected;
    } cases[] = {
        {"# START 1 \"x\"", {{"# START 1 \"x\"", K::Comment}}},
        {"$PORT", {{"$PORT", K::Value}}},
        {"$P_1+1", {{"$P_1", K::Value}, {"+", K::Symbol}, {"1", K::Number}}},
        {"x: y", {{"x", K::Identifier}, {": y", K::Label}}},
        {"Goto :end # no comment", {{"Goto", K::Keyword}, {" ", K::Space},
                                    {":end # no comment", K::Label}}},
        {"1.5e-3", {{"1.5e-3", K::Float}}},
        {"1..5", {{"1", K::Number}, {".", K::Symbol}, {".", K::Symbol}, {"5", K::Number}}},
        {"2-3", {{"2", K::Number}, {"-", K::Symbol}, {"3", K::Number}}},
        {"12 3E+2 4.", {{"12", K::Number}, {" ", K::Space}, {"3E+2", K::Float}, {" ", K::Space},
                        {"4.", K::Float}}},
        {"start Start START1 STARTX", {{"start", K::Keyword}, {" ", K::Space},
                                       {"Start", K::Keyword}, {" ", K::Space},
                                       {"START1", K::Keyword}, {" ", K::Space},
                                       {"STARTX", K::Identifier}}},
        {"SET2 set", {{"SET2", K::Identifier}, {" ", K::Space}, {"set", K::Identifier}}},
        {"variables VARIABLES1", {{"variables", K::VariablesIdent}, {" ", K::Space},
                                  {"VARIABLES1", K::VariablesIdent}}},
        {"Message \"open", {{"Message", K::Keyword}, {" ", K::Space}, {"\"open", K::String}}},
        {"\"a\"b", {{"\"a\"", K::String}, {"b", K::Identifier}}},
        {"\t  x", {{"\t  ", K::Space}, {"x", K::Identifier}}},
        {QString::fromUtf8("ä€"), {{QString::fromUtf8("ä"), K::Symbol},
                                   {QString::fromUtf8("€"), K::Symbol}}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pieces(c.line, scanner.scan(c.line)), c.expected) << c.line.toStdString();
}

TEST(ProcedureTokens, LinesAreScannedOnTheirOwnAndEndAtNul)
{
    const editor::ProcedureScanner scanner = procedureScanner();
    // A string left open on one line does not reach the next.
    EXPECT_EQ(pieces(u"START 1", scanner.scan(u"START 1")),
              (std::vector<Piece>{{"START", K::Keyword}, {" ", K::Space}, {"1", K::Number}}));
    const QString withNul = QStringLiteral("Wait") + QChar(0) + QStringLiteral("x");
    const std::vector<Token> tokens = scanner.scan(withNul);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], (Token{.start = 0, .length = 4, .kind = K::Keyword}));
}

TEST(ProcedureTokens, WithoutACommandListNothingIsAKeyword)
{
    editor::ProcedureScanner scanner;
    editor::CommandList lists;
    EXPECT_FALSE(editor::readCommandList("/nonexistent/Cmdlist.txt", lists));
    scanner.setKeywords(lists.keywords);
    for (const Token &t : scanner.scan(u"START 1 Variables"))
        EXPECT_NE(t.kind, K::Keyword);
}

TEST(MenuTokens, VocabularyDecidesKeyCommandOrPlainWord)
{
    const editor::MenuScanner scanner(editor::menuVocabulary());
    const struct {
        QString line;
        std::vector<Piece> expected;
    } cases[] = {
        {"Start_S START", {{"Start_S", K::Keyword}, {" ", K::Space}, {"START", K::InternalCommand}}},
        {"Start_X Startx", {{"Start_X", K::Identifier}, {" ", K::Space}, {"Startx", K::Identifier}}},
        {"start_s editbatch", {{"start_s", K::Keyword}, {" ", K::Space},
                               {"editbatch", K::InternalCommand}}},
        {"1 Stop2", {{"1", K::Symbol}, {" ", K::Space}, {"Stop", K::InternalCommand},
                     {"2", K::Symbol}}},
        {"# \"File\" $x:", {{"#", K::Symbol}, {" ", K::Space}, {"\"File\"", K::String},
                            {" ", K::Space}, {"$", K::Symbol}, {"x", K::Identifier},
                            {":", K::Symbol}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pieces(c.line, scanner.scan(c.line)), c.expected) << c.line.toStdString();
}

TEST(ScriptTokens, VBScript)
{
    const struct {
        QString line;
        std::vector<Piece> expected;
    } cases[] = {
        {"Dim x ' note", {{"Dim", K::Keyword}, {" ", K::Space}, {"x", K::Identifier},
                          {" ", K::Space}, {"' note", K::Comment}}},
        {"rem all of it", {{"rem all of it", K::Comment}}},
        {"s = \"a\"\"b\" & 1.5E+3", {{"s", K::Identifier}, {" ", K::Space}, {"=", K::Symbol},
                                    {" ", K::Space}, {"\"a\"\"b\"", K::String}, {" ", K::Space},
                                    {"&", K::Symbol}, {" ", K::Space}, {"1.5E+3", K::Number}}},
        {"&HFF& \"open", {{"&HFF&", K::Number}, {" ", K::Space}, {"\"open", K::String}}},
        {"winQUMA.Spectrum(12)", {{"winQUMA", K::Identifier}, {".", K::Symbol},
                                  {"Spectrum", K::Identifier}, {"(", K::Symbol},
                                  {"12", K::Number}, {")", K::Symbol}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pieces(c.line, editor::scanVBScript(c.line)), c.expected) << c.line.toStdString();
}

TEST(ScriptTokens, JScriptBlockCommentsCarryOver)
{
    bool inComment = false;
    const QString first = "var a = 'it\\'s'; /* open";
    EXPECT_EQ(pieces(first, editor::scanJScript(first, inComment)),
              (std::vector<Piece>{{"var", K::Keyword}, {" ", K::Space}, {"a", K::Identifier},
                                  {" ", K::Space}, {"=", K::Symbol}, {" ", K::Space},
                                  {"'it\\'s'", K::String}, {";", K::Symbol}, {" ", K::Space},
                                  {"/* open", K::Comment}}));
    EXPECT_TRUE(inComment);
    const QString middle = "still comment";
    EXPECT_EQ(pieces(middle, editor::scanJScript(middle, inComment)),
              (std::vector<Piece>{{"still comment", K::Comment}}));
    EXPECT_TRUE(inComment);
    const QString last = "end */ x = 0x1F // tail";
    EXPECT_EQ(pieces(last, editor::scanJScript(last, inComment)),
              (std::vector<Piece>{{"end */", K::Comment}, {" ", K::Space}, {"x", K::Identifier},
                                  {" ", K::Space}, {"=", K::Symbol}, {" ", K::Space},
                                  {"0x1F", K::Number}, {" ", K::Space}, {"// tail", K::Comment}}));
    EXPECT_FALSE(inComment);
}

} // namespace
