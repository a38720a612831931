// The command dispatcher: a command word leads to its table entry, the entry
// to the handler registered under the entry's handler name.
#include <string>
#include <unordered_map>

#include "interpreter/commandtable.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"

namespace kordel {
namespace {

std::unordered_map<std::string, Handler> &registry()
{
    static std::unordered_map<std::string, Handler> handlers;
    return handlers;
}

} // namespace

void registerHandler(const char *handlerName, Handler h)
{
    if (handlerName && h)
        registry()[handlerName] = h;
}

void registerHandlers(std::span<const HandlerRow> rows)
{
    for (const HandlerRow &r : rows)
        registerHandler(r.name, r.function);
}

Handler registeredHandler(const char *handlerName)
{
    const auto &handlers = registry();
    const auto it = handlers.find(handlerName);
    return it == handlers.end() ? nullptr : it->second;
}

bool handlerRegistered(std::string_view handlerName)
{
    return registry().count(std::string(handlerName)) != 0;
}

// A keyword whose handler is not built yet counts as no command at all:
// the line raises "No valid command", never a silent success.
bool dispatchCommand(const std::string &word, KordelTask &task, const std::string &args)
{
    const CommandEntry *entry = findCommand(word);
    if (!entry)
        return false;
    const auto &handlers = registry();
    const auto it = handlers.find(entry->handler);
    if (it == handlers.end())
        return false;
    bool handled = false;
    it->second(task, args, handled, entry->mode, entry->selector);
    return true;
}

} // namespace kordel
