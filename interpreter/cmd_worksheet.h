#pragma once
// The worksheet commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::worksheet {

HandlerFunction doOpenExcelWorksheet, doInsertItemInExcelWorksheet, doCloseExcelWorksheet,
    doImportInExcelWorksheet, doIncrementExcelWorksheetRow, doSetExcelWorksheetValueFormat;

inline constexpr CommandRow kCommands[] = {
    {"OpenExcelWorksheet", doOpenExcelWorksheet},
    {"InsertItemInExcelWorksheet", doInsertItemInExcelWorksheet},
    {"CloseExcelWorksheet", doCloseExcelWorksheet},
    {"ImportInExcelWorksheet", doImportInExcelWorksheet},
    {"IncrementExcelWorksheetRow", doIncrementExcelWorksheetRow},
    {"SetExcelWorksheetValueFormat", doSetExcelWorksheetValueFormat},
};

} // namespace kordel::worksheet
