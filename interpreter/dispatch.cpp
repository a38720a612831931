// The command dispatcher: a command word leads to its row, the row to its
// handler, and a procedure error thrown inside the handler to the task.
#include <optional>
#include <string>

#include "interpreter/beside.h"
#include "interpreter/commandtable.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"

namespace kordel {

bool dispatchCommand(const std::string &word, KordelTask &task, const std::string &args)
{
    const CommandRow *row = findCommand(word);
    if (!row)
        return false;
    if (std::optional<std::string> refused = refusedBeside(word, args)) {
        setTaskError(task, kErrorBeside, *refused);
        return true;
    }
    runHandler(handlerOf(*row), task, args, row->mode, row->selector);
    return true;
}

// A procedure error thrown below the handler (an argument the reader refused,
// or raiseError) is raised on the task here: the handler has stopped where
// it was thrown, so nothing more happens on the task.
void runHandler(Handler handler, KordelTask &task, const std::string &args, int mode, int selector)
{
    bool handled = false;
    try {
        handler(task, args, handled, mode, selector);
    } catch (const ProcError &e) {
        setTaskError(task, e.code, e.detail);
    }
}

} // namespace kordel
