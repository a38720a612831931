#pragma once
// The data-input form of procedures: a field-list file of the configuration
// directory names one row per variable (label, variable, flags, list or
// group); the form shows the variables' values, checks limits and required
// rows, and writes the changed values back into the task's variable file.
// Everything here works without a window; datainputdialog.h shows it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/task.h"

namespace kordel::datainput {

inline constexpr int kMaxRows = 33;

// One shown row of a field-list file, as written.
struct FieldDefinition {
    std::string label;                      // word 1 (a "$" name shows that variable's value)
    std::string variable;                   // word 2, without '$'
    bool changeable = false;                // C
    bool required = false;                  // R
    bool password = false;                  // P
    bool list = false;                      // B
    std::string extra;                      // word 4: the list "[a,b]" or the check box's group
    std::optional<double> minimum, maximum; // "MIN=" and "MAX=" anywhere in the line
};

struct FieldList {
    std::vector<FieldDefinition> rows; // lines with the flag V, at most kMaxRows
    int definitionLines = 0;           // lines with at least two words
};

// Reads a field list: words separated by blanks or tabs, a word in double
// quotes may hold blanks; lines with fewer than two words or without V are
// passed over; rows after the 33rd are dropped.
FieldList parseFieldList(std::string_view text);
// The items of a list word "[a,b,c]" (without the brackets; empty items kept out).
std::vector<std::string> listItems(std::string_view word);

enum class Control { Text, Number, Check, List };

struct Row {
    FieldDefinition definition;
    std::string label; // text shown (without the trailing blank)
    int kind = 0;      // value kind of the variable (1..6)
    Control control = Control::Text;
    bool enabled = true;            // a row without C is shown only (lists stay enabled)
    bool editableList = false;      // a list row with C takes any text
    bool floatFormat = false;       // number row of "%F": five decimals
    int maxLength = 60;             // text rows: 1 for "%C"
    int group = 0;                  // check boxes
    std::vector<std::string> items; // list rows
    std::string text;               // text, number and list rows
    bool checked = false;           // check boxes
};

// The failure of a row found by validate().
enum class Problem { None, BelowMinimum, AboveMaximum, RequiredEmpty, NotANumber };
struct Finding {
    int row = -1;
    Problem problem = Problem::None;
};

class Form {
public:
    // Builds the rows from a field list and the task's variables. False when
    // a row's variable does not exist: `missing` then names it.
    bool build(const KordelTask &task, const FieldList &list, std::string &missing);

    std::vector<Row> &rows() { return rows_; }
    const std::vector<Row> &rows() const { return rows_; }
    bool anyChangeable() const;

    // Ticks or clears a check box; ticking clears the other boxes of its
    // group (group numbers above 0).
    void setChecked(int row, bool checked);

    // Leaving a number row: a value outside its limits is set to the limit
    // and the hint ("X<" or "X>" and the limit in the row's format) is
    // returned; empty when the value is in range or not a number.
    std::string clampOnLeave(int row);
    // The hint of a limit ("X<0.00000", "X>10").
    std::string limitHint(int row, bool below) const;

    // The first row, in order, that keeps the form from being confirmed:
    // a number row that is not a number or lies outside its limits, or an
    // empty required row. Check boxes are not tested.
    Finding validate() const;

    // The text a row writes: check boxes "1" or "0", other rows their text.
    std::string valueOf(int row) const;

    // Writes every changeable row, except password rows, to its variable.
    // Every value is checked to fit its variable first, and a write that
    // fails all the same puts back the rows already written, so a failure
    // applies no row. False with the failing row's label.
    bool write(KordelTask &task, std::string &failedLabel) const;

private:
    std::vector<Row> rows_;
};

// --- The one dialog of the interpreter ----------------------------------------------

// Builds and shows the dialog of a field-list file of the configuration
// directory for the task's variables, and returns at once; busy from now
// until the result is collected. A missing file (9 and its name), a missing
// variable (21 and its name) or a host without windows (4) close it at once.
void showInputDialog(const std::string &caption, const std::string &fieldList, KordelTask &task);
// -1 while the dialog is open; else the result (0 written, 4 closed, 48
// cancelled, 9 file missing, 21 variable missing or write failed) with its
// text, and the dialog is no longer busy.
int getInputResult(std::string &text);
// Closes an open dialog (its result stays as it is, 4 unless confirmed).
void closeInputDialog();
// True from showInputDialog until getInputResult collected the result.
bool inputBusy();
} // namespace kordel::datainput
