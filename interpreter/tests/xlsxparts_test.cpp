// Edits of workbook parts in place: the cells, texts and formats put in, and
// every other byte of the part as it was.
#include "interpreter/xlsxparts.h"

#include <gtest/gtest.h>

namespace {

using kordel::xlsx::CellAt;
using kordel::xlsx::NewCell;

NewCell number(const char *v, int style = -1) { return {NewCell::Kind::Number, v, style}; }
NewCell shared(int index, int style = -1)
{
    return {NewCell::Kind::SharedText, std::to_string(index), style};
}
NewCell inlineText(const char *v) { return {NewCell::Kind::InlineText, v, -1}; }

TEST(KordelXlsxParts, CellsGoWhereTheyBelongAndNothingElseChanges)
{
    struct Case {
        const char *what;
        const char *sheet;
        std::map<CellAt, NewCell> cells;
        const char *expected; // nullptr: refused
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"m\">";
    const Case cases[] = {
        {.what = "a cell replaced, its neighbours and the formula kept byte for byte",
         .sheet = "<dimension ref=\"A1:C2\"/><sheetData><row r=\"1\" spans=\"1:3\">"
                  "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"2\"><v>7</v></c>"
                  "<c r=\"C1\"><f>B1*2</f><v>14</v></c></row></sheetData>",
         .cells = {{{1, 2}, number("8", 2)}},
         .expected = "<dimension ref=\"A1:C2\"/><sheetData><row r=\"1\">"
                     "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"2\"><v>8</v></c>"
                     "<c r=\"C1\"><f>B1*2</f><v>14</v></c></row></sheetData>"},
        {.what = "cells before, between and after the old ones, a row between rows and one "
                 "after them, the dimension widened",
         .sheet = "<dimension ref=\"B2\"/><sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c>"
                  "</row><row r=\"5\"/></sheetData>",
         .cells = {{{2, 1}, number("0")},
                   {{2, 3}, shared(4, 1)},
                   {{3, 2}, inlineText("a<b & \"c\"")},
                   {{5, 1}, number("5")},
                   {{9, 28}, number("9")}},
         .expected = "<dimension ref=\"A2:AB9\"/><sheetData><row r=\"2\"><c r=\"A2\"><v>0</v></c>"
                     "<c r=\"B2\"><v>1</v></c><c r=\"C2\" s=\"1\" t=\"s\"><v>4</v></c></row>"
                     "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                     "a&lt;b &amp; &quot;c&quot;</t></is></c></row>"
                     "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>"
                     "<row r=\"9\"><c r=\"AB9\"><v>9</v></c></row></sheetData>"},
        {.what = "an empty sheet",
         .sheet = "<sheetData/>",
         .cells = {{{1, 1}, number("1")}},
         .expected = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"},
        {.what = "a row's other children stay behind its cells",
         .sheet = "<sheetData><row r=\"1\"><c r=\"B1\"><v>2</v></c><extLst><ext/></extLst></row>"
                  "</sheetData>",
         .cells = {{{1, 3}, number("3")}},
         .expected = "<sheetData><row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c>"
                     "<extLst><ext/></extLst></row></sheetData>"},
        {.what = "a row without its number is not guessed at",
         .sheet = "<sheetData><row><c r=\"A1\"><v>1</v></c></row></sheetData>",
         .cells = {{{2, 1}, number("1")}},
         .expected = nullptr},
        {.what = "cells out of order are not guessed at",
         .sheet = "<sheetData><row r=\"1\"><c r=\"B1\"/><c r=\"A1\"/></row></sheetData>",
         .cells = {{{2, 1}, number("1")}},
         .expected = nullptr},
        {.what = "a cell of another row is refused",
         .sheet = "<sheetData><row r=\"1\"><c r=\"A2\"/></row></sheetData>",
         .cells = {{{3, 1}, number("1")}},
         .expected = nullptr},
        {.what = "broken XML",
         .sheet = "<sheetData><row r=\"1\"></sheetData>",
         .cells = {{{1, 1}, number("1")}},
         .expected = nullptr},
    };
    for (const Case &c : cases) {
        const std::string sheet = head + c.sheet + "</worksheet>";
        const std::optional<std::string> put = kordel::xlsx::putCells(sheet, c.cells);
        if (!c.expected) {
            EXPECT_FALSE(put.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(put.has_value()) << c.what;
        EXPECT_EQ(*put, head + c.expected + "</worksheet>") << c.what;
    }
}

TEST(KordelXlsxParts, OldCellsTellStyleFormulaAndText)
{
    const std::string sheet = "<worksheet><sheetData><row r=\"3\"><c r=\"A3\" s=\"4\" t=\"s\">"
                              "<v>1</v></c><c r=\"B3\"><f>1+1</f><v>2</v></c></row></sheetData>"
                              "</worksheet>";
    const auto old = kordel::xlsx::oldCells(sheet, {{3, 1}, {3, 2}, {3, 3}});
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(old->size(), 2u);
    EXPECT_EQ(old->at({3, 1}).style, 4);
    EXPECT_TRUE(old->at({3, 1}).sharedText);
    EXPECT_FALSE(old->at({3, 1}).formula);
    EXPECT_EQ(old->at({3, 2}).style, -1);
    EXPECT_TRUE(old->at({3, 2}).formula);
}

TEST(KordelXlsxParts, SharedStringsAppendAndCount)
{
    auto strings = kordel::xlsx::SharedStrings::parse(
        "<sst xmlns=\"m\" count=\"5\" uniqueCount=\"2\"><si><t>a</t></si>"
        "<si><r><t>b</t></r><r><t>c</t></r></si></sst>");
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ(strings->indexOf("a"), 0);
    EXPECT_FALSE(strings->changed());
    // A rich text is not looked up: "bc" is a new string.
    EXPECT_EQ(strings->indexOf("bc"), 2);
    EXPECT_EQ(strings->indexOf("d<"), 3);
    EXPECT_EQ(strings->indexOf("bc"), 2);
    EXPECT_EQ(strings->xml(2), "<sst xmlns=\"m\" count=\"7\" uniqueCount=\"4\"><si><t>a</t></si>"
                               "<si><r><t>b</t></r><r><t>c</t></r></si>"
                               "<si><t xml:space=\"preserve\">bc</t></si>"
                               "<si><t xml:space=\"preserve\">d&lt;</t></si></sst>");
    auto empty = kordel::xlsx::SharedStrings::parse("<sst xmlns=\"m\"/>");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->indexOf("x"), 0);
    EXPECT_EQ(empty->xml(1),
              "<sst xmlns=\"m\" uniqueCount=\"1\"><si><t xml:space=\"preserve\">x</t></si></sst>");
    EXPECT_FALSE(kordel::xlsx::SharedStrings::parse("<other/>").has_value());
}

TEST(KordelXlsxParts, StylesGainTheNumberFormatsOfTheirCells)
{
    auto styles = kordel::xlsx::Styles::parse(
        "<styleSheet xmlns=\"m\"><numFmts count=\"1\"><numFmt numFmtId=\"170\" "
        "formatCode=\"0.0\"/></numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/>"
        "</cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" applyFont=\"1\"><alignment horizontal=\"left\"/></xf>"
        "</cellXfs></styleSheet>");
    ASSERT_TRUE(styles.has_value());
    // A plain new cell, the same again, a known format, a cell's own format
    // with another number format (its font and alignment stay).
    EXPECT_EQ(styles->formatFor(-1, "#0.00"), 2);
    EXPECT_EQ(styles->formatFor(-1, "#0.00"), 2);
    EXPECT_EQ(styles->formatFor(-1, "0.0"), 3);
    EXPECT_EQ(styles->formatFor(1, "#0.00"), 4);
    EXPECT_EQ(styles->formatFor(-1, "General"), -1);
    EXPECT_EQ(styles->xml(),
              "<styleSheet xmlns=\"m\"><numFmts count=\"2\"><numFmt numFmtId=\"170\" "
              "formatCode=\"0.0\"/><numFmt numFmtId=\"171\" formatCode=\"#0.00\"/></numFmts>"
              "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs><cellXfs count=\"5\">"
              "<xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" applyFont=\"1\">"
              "<alignment horizontal=\"left\"/></xf><xf numFmtId=\"171\" fontId=\"0\" "
              "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/><xf "
              "numFmtId=\"170\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
              "applyNumberFormat=\"1\"/><xf numFmtId=\"171\" fontId=\"1\" applyFont=\"1\" "
              "applyNumberFormat=\"1\"><alignment horizontal=\"left\"/></xf></cellXfs>"
              "</styleSheet>");
    // Without number formats of its own the part gets them first.
    auto plain = kordel::xlsx::Styles::parse(
        "<styleSheet><cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->formatFor(-1, "0%"), 1);
    EXPECT_EQ(plain->xml(), "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                            "formatCode=\"0%\"/></numFmts><cellXfs count=\"2\"><xf "
                            "numFmtId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" "
                            "borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
                            "</styleSheet>");
}

TEST(KordelXlsxParts, TextEscapes)
{
    EXPECT_EQ(kordel::xlsx::escapeText("a&b<c>\"d\""), "a&amp;b&lt;c&gt;&quot;d&quot;");
    EXPECT_EQ(kordel::xlsx::escapeText(std::string("x\x01y\ty", 5)), "x_x0001_y\ty");
    EXPECT_EQ(kordel::xlsx::escapeText("_x0041_ and _x12_"), "_x005F_x0041_ and _x12_");
    EXPECT_EQ(kordel::xlsx::cellName({12, 2}), "B12");
    EXPECT_EQ(kordel::xlsx::parseCellName("XFD1048576"), (CellAt{1048576, 16384}));
    EXPECT_FALSE(kordel::xlsx::parseCellName("XFE1").has_value());
    EXPECT_FALSE(kordel::xlsx::parseCellName("A0").has_value());
}

} // namespace
