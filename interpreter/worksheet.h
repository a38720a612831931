#pragma once
// The worksheet of the worksheet commands: a workbook file (.xlsx) laid out as
// a table, item names in the first row and one row per data set. The
// workbook's cells are read when it is opened and the workbook is written back
// when it is closed (or its task ends).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "interpreter/task.h"

namespace kordel {

struct WorksheetCell {
    std::string text;             // the value as text
    std::optional<double> number; // set for a numeric cell
    std::string numberFormat;     // empty: the workbook's default
};

class Worksheet : public TaskResource {
public:
    Worksheet();
    // Saves the workbook when it is open (errors are traced).
    ~Worksheet() override;

    // Opens (keep) or creates the workbook. 0, or the procedure error:
    // 47 already open, 10 folder missing and not creatable, 27 the file could
    // not be read or created.
    int open(const std::string &fileName, bool keep, const std::string &sheetName);
    // Writes value under the item's column in the current row (or at row and
    // column when both are given). 0, or 27 when no workbook is open.
    int insertItem(const std::string &item, const std::string &value, int32_t row, int32_t column);
    // Reads "name value" lines of a text file into the current row, then
    // advances the row. 0, 9 file missing, 27, or insertItem's result.
    int importFile(const std::string &fileName);
    void incrementRow() { ++currentRow_; }
    void setValueFormat(const std::string &format) { valueFormat_ = format; }
    // Writes the workbook and closes it; false when it could not be written.
    bool close();

    bool isOpen() const { return open_; }
    int32_t currentRow() const { return currentRow_; }
    const std::string &path() const { return path_; }

    // Cells by (row, column), both 1-based.
    std::map<std::pair<int32_t, int32_t>, WorksheetCell> cells;

private:
    bool read();
    bool write() const;

    bool open_ = false;
    std::string path_;
    std::string sheetName_;
    int32_t currentRow_ = 2;
    std::string valueFormat_ = "#0,00";
};

// The column letters of a 1-based column ("A", "Z", "AA") and back.
std::string columnName(int32_t column);

} // namespace kordel
