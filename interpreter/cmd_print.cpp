// Printing commands: PrintTextFile, ShowFormattedPage and PrintFormattedPage
// through the entries of the print module. The module links this library,
// so it is loaded at run time, by absolute path from the module folder.
#include <memory>

#include "include/Qumaprn32.h"
#include "interpreter/cmd_print.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/printmodule.h"
#include "platform/module.h"

namespace kordel {
namespace print {

struct PrintModule {
    std::unique_ptr<platform::Module> module;
    decltype(&::PrintTextFile) printTextFile = nullptr;
    decltype(&::PrintFormattedPage) printFormattedPage = nullptr;
    decltype(&::ShowFormattedPage) showFormattedPage = nullptr;
    decltype(&::GetPrinterBusy) printerBusy = nullptr;
    decltype(&::GetScreenBusy) screenBusy = nullptr;
    decltype(&::SetTextFileFont) setTextFileFont = nullptr;
};

// The print module with its entries, loaded on first use; nullptr while it
// cannot be loaded (tried again on the next command) or lacks an entry.
const PrintModule *printModule()
{
    static PrintModule loaded;
    if (loaded.module)
        return &loaded;
    auto module = platform::Module::load("Qumaprn32");
    if (!module) {
        writeLog("KORD", "Print module not loaded: " + platform::Module::lastError());
        return nullptr;
    }
    PrintModule m;
    m.printTextFile = QUMA_ENTRY(*module, PrintTextFile);
    m.printFormattedPage = QUMA_ENTRY(*module, PrintFormattedPage);
    m.showFormattedPage = QUMA_ENTRY(*module, ShowFormattedPage);
    m.printerBusy = QUMA_ENTRY(*module, GetPrinterBusy);
    m.screenBusy = QUMA_ENTRY(*module, GetScreenBusy);
    m.setTextFileFont = QUMA_ENTRY(*module, SetTextFileFont);
    if (!m.printTextFile || !m.printFormattedPage || !m.showFormattedPage || !m.printerBusy ||
        !m.screenBusy || !m.setTextFileFont) {
        writeLog("KORD", "Print module without its entries: " + module->path());
        return nullptr;
    }
    m.module = std::move(module);
    loaded = std::move(m);
    return &loaded;
}

enum class Job { TextFile, FormattedPage, Preview };

// The module's answer as a procedure error: a missing printer (or module)
// is error 19, a missing file error 9, so that nothing fails silently.
bool reportStatus(KordelTask &task, int32_t status, const std::string &file)
{
    if (status == QUMAPRN_OK)
        return true;
    setTaskError(task, status == QUMAPRN_FILE_NOT_FOUND ? 9 : 19, file);
    return false;
}

void runPrintJob(KordelTask &task, Job job, const std::string &args)
{
    std::string a, b, c, d;
    int32_t width = 0, height = 0;
    ArgumentReader arg(args);
    switch (job) {
    case Job::TextFile:
        a = arg.checkString();
        b = arg.optString();
        c = arg.optString();
        break;
    case Job::FormattedPage:
        a = arg.checkString();
        b = arg.checkString();
        break;
    case Job::Preview:
        width = arg.checkInteger();
        height = arg.checkInteger();
        a = arg.checkString();
        b = arg.checkString();
        c = arg.checkString();
        d = arg.optString();
        break;
    }
    const PrintModule *m = printModule();
    if (task.test(FlagW)) {
        // The job runs: wait until the printer (or the preview) is done.
        if (m && (job == Job::Preview ? m->screenBusy() : m->printerBusy()) != 0)
            return;
        endWait(task);
        return;
    }
    const std::string &file = job == Job::Preview ? b : a;
    if (!m) {
        setTaskError(task, 19, file);
        return;
    }
    int32_t status = QUMAPRN_OK;
    {
        BlockingCall blocking(task);
        switch (job) {
        case Job::TextFile:
            status = m->printTextFile(a.c_str(), b.c_str(), c.c_str());
            break;
        case Job::FormattedPage:
            status = m->printFormattedPage(a.c_str(), b.c_str());
            break;
        case Job::Preview:
            status =
                m->showFormattedPage(width, height, a.c_str(), b.c_str(), c.c_str(), d.c_str());
            break;
        }
    }
    if (!reportStatus(task, status, file))
        return;
    task.ErrorCode = 0;
    beginWait(task, -1);
}

// PrintTextFile file [title [subtitle]]
void doPrintTextFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    runPrintJob(task, Job::TextFile, args);
}

// PrintFormattedPage template data
void doPrintFormattedPage(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    runPrintJob(task, Job::FormattedPage, args);
}

// ShowFormattedPage width height caption template data [print template]
void doShowFormattedPage(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    runPrintJob(task, Job::Preview, args);
}

} // namespace print

bool setTextFileFont(const std::string &name, double sizeFactor)
{
    const print::PrintModule *m = print::printModule();
    if (!m)
        return false;
    m->setTextFileFont(name.substr(0, 255).c_str(), sizeFactor);
    return true;
}

} // namespace kordel
