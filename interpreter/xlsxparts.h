#pragma once
// Changes to the XML parts of a workbook that is edited in place: cells put
// into a worksheet part, texts added to the shared strings, number formats
// added to the styles. Each works on the part's UTF-8 text and leaves every
// byte it does not change as it was; each answers nullopt (and changes
// nothing) for a part it cannot read safely.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kordel::xlsx {

// A cell position: (row, column), both 1-based.
using CellAt = std::pair<int32_t, int32_t>;

// What a sheet holds at a cell that is about to be written.
struct OldCell {
    int style = -1;          // its style index, -1 for none
    bool formula = false;    // it holds a formula
    bool sharedText = false; // it refers to the shared strings
};

// The cells of the sheet part at the given positions (cells not there are
// left out). nullopt when the part is no worksheet this code can splice:
// broken XML, rows or cells without their position or out of order.
std::optional<std::map<CellAt, OldCell>> oldCells(std::string_view sheetXml,
                                                  const std::set<CellAt> &at);

// A cell to put into a sheet.
struct NewCell {
    enum class Kind { Number, SharedText, InlineText } kind = Kind::Number;
    std::string value; // the number, the shared-string index, or the text (UTF-8)
    int style = -1;    // -1: no style attribute
};

// The sheet part with the cells put in (replacing cells at the same place,
// adding rows where needed) and its dimension widened to cover them.
std::optional<std::string> putCells(std::string_view sheetXml,
                                    const std::map<CellAt, NewCell> &cells);

// The shared-strings part: texts looked up, new ones appended.
class SharedStrings {
public:
    static std::optional<SharedStrings> parse(std::string_view xml);
    // The index of a text (UTF-8), appended when it is not there yet.
    int indexOf(const std::string &text);
    // The part with the appended texts; `refsAdded` is how many cells now
    // refer to the shared strings that did not before (may be negative).
    std::string xml(int refsAdded) const;
    bool changed() const { return !added_.empty(); }

private:
    std::string xml_;
    std::map<std::string, int> index_;
    std::vector<std::string> added_;
    int count_ = 0; // <si> in the part
};

// The styles part: cell formats with a given number format.
class Styles {
public:
    static std::optional<Styles> parse(std::string_view xml);
    // The index of a cell format that is `base` (-1: the plain default) with
    // number format `code`; added when needed.
    int formatFor(int base, const std::string &code);
    std::string xml() const;
    bool changed() const { return !addedFormats_.empty() || !addedXfs_.empty(); }

private:
    std::string xml_;
    std::map<std::string, int> numFmtIds_; // custom number formats by code
    int numFmtCount_ = 0;                  // <numFmt> in the part
    int nextNumFmtId_ = 164;
    std::vector<std::string> xfs_; // the <xf> elements of cellXfs, as text
    std::vector<std::pair<int, std::string>> addedFormats_;
    std::vector<std::string> addedXfs_;
    std::map<std::pair<int, int>, int> made_; // (base, numFmtId) -> index
};

// The relationships part without the relationships of a type; the content
// types part without the override of a part ("/xl/calcChain.xml").
std::string withoutRelations(std::string_view rels, std::string_view type);
std::string withoutOverride(std::string_view contentTypes, std::string_view partName);

// Text for an XML element's content or attribute: the markup characters
// escaped, control characters as _xHHHH_.
std::string escapeText(std::string_view utf8);

// The letters of a 1-based column ("A", "Z", "AA"), and "B12" for (12, 2).
std::string columnLetters(int32_t column);
std::string cellName(CellAt at);
// (row, column) of a cell name; nullopt for another text or a place beyond
// the limits of a sheet.
std::optional<CellAt> parseCellName(std::string_view name);

} // namespace kordel::xlsx
