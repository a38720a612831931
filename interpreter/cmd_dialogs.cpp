// The data-input command: DataInput opens the data-input dialog of a field
// list for the task's variables and holds the task until it is closed.
#include "interpreter/cmd_dialogs.h"
#include "interpreter/datainput.h"
#include "interpreter/handler.h"

namespace kordel {
namespace dialogs {

// DataInput caption file
void doDataInput(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string caption = arg.checkString();
    const std::string file = arg.checkString();
    if (task.test(FlagW)) {
        std::string detail;
        const int result = datainput::getInputResult(detail);
        if (result == -1)
            return;
        task.InputDialogOwner = false;
        task.Flags = task.SavedFlags;
        if (result != 0) {
            setTaskError(task, result, detail);
            return;
        }
        task.ErrorCode = 0;
        nextLine(task);
        return;
    }
    task.ErrorCode = 0;
    if (datainput::inputBusy())
        return;
    task.SavedFlags = task.Flags;
    task.set(FlagW);
    task.InputDialogOwner = true;
    datainput::showInputDialog(caption, file, task);
}

} // namespace dialogs

} // namespace kordel
