// The command dispatcher: a command word leads to its row, the row to its
// handler.
#include <string>

#include "interpreter/commandtable.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"

namespace kordel {

bool dispatchCommand(const std::string &word, KordelTask &task, const std::string &args)
{
    const CommandRow *row = findCommand(word);
    if (!row)
        return false;
    const CommandRow &r = *row;
    bool handled = false;
    handlerOf(r)(task, args, handled, r.mode, r.selector);
    return true;
}

} // namespace kordel
