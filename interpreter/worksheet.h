#pragma once
// The worksheet of the worksheet commands: a workbook file (.xlsx) laid out as
// a table, item names in the first row and one row per data set. Texts are
// the system's (code page 1252) and UTF-8 in the file.
//
// A new workbook is written whole when it is closed (or its task ends). A
// workbook that existed and was kept is changed in place: only the cells the
// procedure wrote are put into its sheet (with their texts in the shared
// strings and their number format in the styles); every other part of the
// file, and every other cell, stays as it was.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "interpreter/task.h"

namespace kordel {

struct WorksheetCell {
    std::string text;             // the value as text (code page 1252)
    std::optional<double> number; // set for a numeric cell
    std::string numberFormat;     // empty: the cell's style stays (a new cell: the default)
};

// Bounds of a workbook that is opened: larger ones are refused (error 27)
// before they take memory or time.
inline constexpr uint64_t kMaxWorkbookBytes = 64u << 20; // all parts, uncompressed
inline constexpr int64_t kMaxWorkbookCells = 1'000'000;  // cells of the sheet

class Worksheet : public TaskResource {
public:
    Worksheet();
    // Saves the workbook when it is open (errors are traced).
    ~Worksheet() override;

    // Opens (keep) or creates the workbook. 0, or the procedure error:
    // 47 already open, 10 folder missing and not creatable, 27 the file could
    // not be read or created, or lies beyond the bounds above.
    int open(const std::string &path, bool keep, const std::string &sheetName);
    // Writes value under the item's column in the current row (or at row and
    // column when both are given). 0, or 27 when no workbook is open.
    int insertItem(const std::string &item, const std::string &value, int32_t row, int32_t column);
    // Reads "name value" lines of a text file into the current row, then
    // advances the row. 0, 9 file missing, 27, or insertItem's result.
    int importFile(const std::string &path);
    void incrementRow() { ++currentRow_; }
    void setValueFormat(const std::string &format) { valueFormat_ = format; }
    // Writes the workbook and closes it; false when it could not be written
    // (the file on disk is then the one from before).
    bool close();

    bool isOpen() const { return open_; }
    int32_t currentRow() const { return currentRow_; }
    const std::string &path() const { return path_; }

    // Cells by (row, column), both 1-based: every cell written since the
    // workbook was opened, and of an existing sheet the cells of its first
    // row and first column (the items and the filled rows).
    std::map<std::pair<int32_t, int32_t>, WorksheetCell> cells;

private:
    bool read();
    bool writeNew() const;
    bool update() const;
    bool updateAt(const std::string &file) const;

    bool open_ = false;
    bool existing_ = false; // opened from a file that was kept
    std::string path_;
    std::string sheetName_;
    std::string sheetPart_; // the zip entry of an existing sheet
    std::set<std::pair<int32_t, int32_t>> changed_;
    int32_t currentRow_ = 2;
    std::string valueFormat_;
};

// The column letters of a 1-based column ("A", "Z", "AA") and back.
std::string columnName(int32_t column);

} // namespace kordel
