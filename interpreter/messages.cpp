// Messages of procedures: Print (the core library's procedure-message ring),
// ShowMessage, ShowError, ShowStatus and HideStatus (its message window), and
// ShowQuestion (its question window).
#include "interpreter/messages.h"
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"

namespace kordel {
namespace messages {

// Text of line `line` of a file of the configuration directory (empty for
// line 0), with the prefix and the value, and a question's '?', cut to 255
// characters; false when the line cannot be read.
bool messageText(const KordelTask &task, PrintMode mode, const std::string &file, int32_t line,
                 const std::string &value, std::string &out, bool question = false)
{
    std::string body;
    if (line != 0 && !records::readTextLine(configDirectory() + "/" + file, line, body))
        return false;
    // A loop task runs on a loop port of its own, but it was added for a
    // port 1..33, which is the one the operator knows.
    const int port = task.Port >= limits::kFirstLoopPort && task.Port <= limits::kLastLoopPort
                         ? limits::loopTaskNumber(task.Port)
                         : task.Port;
    out = mode == PrintMode::Print
              ? "Port " + std::to_string(port) + " " + task.shownName() + ": " + body
              : task.shownName() + ": " + body;
    if (!value.empty()) {
        // The value fills a "%s" of the text; a text without one (or with
        // another placeholder) gets the value behind a blank.
        std::string error;
        const std::string formatted = base::safeFormat(out, {value}, &error);
        out = (!error.empty() || formatted == out) ? out + " " + value : formatted;
    }
    if (question)
        out += '?';
    if (out.size() > 255)
        out.resize(255);
    return true;
}

void doPrintGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber, int)
{
    handled = true;
    const auto mode = PrintMode(modeNumber);
    if (mode == PrintMode::HideStatus) {
        HideStatus();
        if (ReturnMsgResult() != -1) {
            task.Flags = task.SavedFlags;
            task.StatusShown = false;
            nextLine(task);
        }
        return;
    }
    if (modeNumber < int(PrintMode::Print) || modeNumber > int(PrintMode::HideStatus)) {
        raiseNotBuilt(task);
        return;
    }
    if (task.test(FlagM)) {
        if (ReturnMsgResult() != -1) {
            task.Flags = task.SavedFlags;
            nextLine(task);
        }
        return;
    }
    const bool withCode = mode == PrintMode::Print || mode == PrintMode::ShowMessage;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    const int32_t line = arg.checkInteger();
    const int32_t code = withCode ? arg.checkInteger() : 0;
    const std::string value = arg.optString();
    task.SavedFlags = task.Flags;
    std::string textLine;
    if (!messageText(task, mode, file, line, value, textLine)) {
        setTaskError(task, 2, file);
        return;
    }
    task.ErrorCode = 0;
    switch (mode) {
    case PrintMode::Print:
        SetProcMessage(textLine.c_str(), code);
        nextLine(task);
        break;
    case PrintMode::ShowMessage:
    case PrintMode::ShowError:
        if (GetShowBusy() != 0)
            return;
        task.set(FlagM);
        if (mode == PrintMode::ShowMessage)
            ShowMessage(textLine.c_str(), code);
        else
            ShowError(textLine.c_str());
        break;
    case PrintMode::ShowStatus:
        if (GetShowBusy() != 0)
            return;
        ShowStatus(textLine.c_str());
        task.StatusShown = true;
        nextLine(task);
        break;
    case PrintMode::HideStatus: // answered above
        break;
    }
}

// ShowQuestion name file line [value]: the answer (0 Yes, 1 No, 2 Cancel)
// goes to "$"+name once the window is closed.
void doShowQuestion(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const std::string file = arg.checkString();
    const int32_t line = arg.checkInteger();
    const std::string value = arg.optString();
    if (task.test(FlagM)) {
        const int32_t answer = ReturnMsgResult();
        if (answer == -1)
            return;
        if (!writeResult(task, name, std::to_string(answer)))
            return;
        task.Flags = task.SavedFlags;
        nextLine(task);
        return;
    }
    std::string question;
    if (!messageText(task, PrintMode::ShowMessage, file, line, value, question, true)) {
        setTaskError(task, 9, file);
        return;
    }
    task.ErrorCode = 0;
    if (GetShowBusy() != 0)
        return;
    task.SavedFlags = task.Flags;
    task.set(FlagM);
    ShowQuestion(question.c_str());
}

} // namespace messages

} // namespace kordel
