#include "app/display/interpreterqueue.h"

#include <memory>
#include <mutex>

#include "include/Korddll32.h"
#include "platform/module.h"

namespace display {

namespace {

// The interpreter's command queue, bound by name: the window also runs in
// programs and tests without the interpreter, where alarm procedures are
// dropped.
class InterpreterQueue final : public ProcedureQueue {
public:
    void append(const std::string &commandLine) override
    {
        std::call_once(once, [this] {
            module = platform::Module::load("Korddll32");
            if (module)
                entry = module->function<decltype(&::AppendCommandLine)>("AppendCommandLine");
        });
        if (entry)
            entry(commandLine.c_str());
    }

private:
    std::once_flag once;
    std::unique_ptr<platform::Module> module;
    decltype(&::AppendCommandLine) entry = nullptr;
};

} // namespace

ProcedureQueue &interpreterQueue()
{
    static InterpreterQueue q;
    return q;
}

} // namespace display
