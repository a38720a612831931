// The worksheet commands: OpenExcelWorksheet, InsertItemInExcelWorksheet,
// CloseExcelWorksheet, ImportInExcelWorksheet, IncrementExcelWorksheetRow and
// SetExcelWorksheetValueFormat. Each task holds at most one worksheet, which
// is saved when the task closes it or ends.
#include <memory>
#include <string>

#include "interpreter/cmd_worksheet.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/worksheet.h"

namespace kordel {
namespace worksheet {

Worksheet *worksheetOf(KordelTask &task)
{
    return dynamic_cast<Worksheet *>(task.ExcelObject.get());
}

// The worksheet of the task; error 27 "EXCEL" when it has none.
Worksheet *requireWorksheet(KordelTask &task)
{
    Worksheet *w = worksheetOf(task);
    if (!w)
        setTaskError(task, 27, "EXCEL");
    return w;
}

// OpenExcelWorksheet File Sheet Mode (Mode 1 keeps an existing file).
void doOpenExcelWorksheet(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    const std::string sheet = arg.checkString();
    const int32_t mode = arg.checkInteger();
    BlockingCall blocking(task);
    if (!worksheetOf(task))
        task.ExcelObject = std::make_unique<Worksheet>();
    // The first run only switches the monitor's internal timer on; the line
    // runs again on its next tick.
    if (!internalTimerActive() && activateInternalTimer())
        return;
    trace("Before Open");
    const std::optional<std::string> path = procedureFile(programDirectory(), file);
    if (!path) {
        setTaskError(task, 31, refusedFileName(file));
        return;
    }
    const int r = worksheetOf(task)->open(*path, mode == 1, sheet);
    if (r != 0) {
        setTaskError(task, r, sheet);
        return;
    }
    nextLine(task);
}

// InsertItemInExcelWorksheet Item Value [Row [Column]]
void doInsertItemInExcelWorksheet(KordelTask &task, const std::string &args, bool &handled, int,
                                  int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string item = arg.checkString();
    const std::string value = arg.checkString();
    const int32_t row = arg.optInteger();
    const int32_t column = arg.optInteger();
    BlockingCall blocking(task);
    Worksheet *w = requireWorksheet(task);
    if (!w)
        return;
    if (const int r = w->insertItem(item, value, row, column); r != 0) {
        setTaskError(task, r, item);
        return;
    }
    nextLine(task);
}

// CloseExcelWorksheet: saves the workbook and frees the worksheet. A
// workbook that could not be written is error 27, not a silent loss.
void doCloseExcelWorksheet(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    BlockingCall blocking(task);
    if (Worksheet *w = worksheetOf(task)) {
        const bool saved = w->close();
        const std::string path = w->path();
        task.ExcelObject.reset();
        if (!saved) {
            setTaskError(task, 27, path);
            return;
        }
    }
    nextLine(task);
}

// ImportInExcelWorksheet File
void doImportInExcelWorksheet(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    BlockingCall blocking(task);
    Worksheet *w = requireWorksheet(task);
    if (!w)
        return;
    const std::optional<std::string> path = procedureFile(programDirectory(), file);
    if (!path) {
        setTaskError(task, 31, refusedFileName(file));
        return;
    }
    if (const int r = w->importFile(*path); r != 0) {
        setTaskError(task, r, file);
        return;
    }
    nextLine(task);
}

void doIncrementExcelWorksheetRow(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    BlockingCall blocking(task);
    Worksheet *w = requireWorksheet(task);
    if (!w)
        return;
    w->incrementRow();
    nextLine(task);
}

// SetExcelWorksheetValueFormat Format
void doSetExcelWorksheetValueFormat(KordelTask &task, const std::string &args, bool &handled, int,
                                    int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string format = arg.checkString();
    BlockingCall blocking(task);
    Worksheet *w = requireWorksheet(task);
    if (!w)
        return;
    w->setValueFormat(format);
    nextLine(task);
}

} // namespace worksheet

} // namespace kordel
