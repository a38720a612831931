// Block statements (If, Ifdef, Ifndef, Else, braces), the For/Next/Break
// loops and the Try/Except/EndTry and Wait commands: the commands that move
// a task's line number.
#include <algorithm>
#include <cmath>

#include "interpreter/engine.h"
#include "interpreter/executor.h"
#include "interpreter/expression.h"
#include "interpreter/flow.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"

namespace kordel {
namespace flow {

constexpr std::string_view kOperatorChars = "!<=>";

bool isOperatorChar(char c) { return kOperatorChars.find(c) != std::string_view::npos; }

// True when the step raised an error (ended the task or jumped to Except).
struct ErrorWatch {
    explicit ErrorWatch(const KordelTask &t) : task(t), line(t.LineNumber), inExcept(t.InExcept) {}
    bool raised() const
    {
        return task.ErrorCode != 0 || task.LineNumber != line || task.InExcept != inExcept;
    }
    const KordelTask &task;
    int32_t line;
    bool inExcept;
};

// EvaluateCondition: blanks and '_' removed, variables expanded, then evaluated.
bool evaluateTaskCondition(KordelTask &task, const std::string &condition)
{
    std::string c = stripCondition(condition);
    if (!expandVariables(task, c))
        return false;
    if (traced(task))
        writeLog("KORDEL", "Batch=" + task.BatchName + " Line:" + std::to_string(task.LineNumber) +
                               " [Port:" + std::to_string(task.Port) + "] Expanded command= IF " +
                               c);
    const ConditionResult r = evaluateCondition(c);
    if (r.error) {
        setTaskError(task, r.error.code, r.error.detail);
        return false;
    }
    return r.value;
}

// Reads a range bound, a variable's value when the word holds '$'.
bool rangeValue(KordelTask &task, const std::string &word, const std::string &keyword,
                const std::string &condition, double &out)
{
    std::string v = word;
    if (word.find('$') != std::string::npos) {
        if (searchAndReadValue(task, word, v) == KindNotFound) {
            setTaskError(task, 2, word);
            return false;
        }
        v.erase(std::remove(v.begin(), v.end(), '_'), v.end());
    }
    if (!text::isFloat(v, &out)) {
        setTaskError(task, 31, keyword + " " + condition);
        return false;
    }
    return true;
}

bool evaluateIfLine(KordelTask &task, const std::string &keyword, const std::string &condition)
{
    std::string c = text::upper(condition);
    // A blank before the first operator character and after its run.
    for (size_t i = 0; i < c.size(); ++i)
        if (isOperatorChar(c[i])) {
            size_t j = i;
            while (j < c.size() && isOperatorChar(c[j]))
                ++j;
            c.insert(j, " ");
            c.insert(i, " ");
            break;
        }
    std::vector<std::string> words;
    {
        std::string rest(text::trimLeft(c)), w;
        while (words.size() < 3 && getNextToken(rest, w))
            words.push_back(w);
    }
    if (words.empty()) {
        setTaskError(task, 28, keyword + " " + condition);
        return false;
    }
    if (words.size() >= 2 && text::iequals(words[1], "IN")) {
        const std::string range = words.size() >= 3 ? words[2] : std::string();
        const size_t dots = range.find("..");
        const size_t close = range.find(']');
        if (range.empty() || range.front() != '[' || dots == std::string::npos ||
            close == std::string::npos || close < dots) {
            setTaskError(task, 28, keyword + " " + condition);
            return false;
        }
        double value = 0, low = 0, high = 0;
        if (!rangeValue(task, words[0], keyword, condition, value) ||
            !rangeValue(task, range.substr(1, dots - 1), keyword, condition, low) ||
            !rangeValue(task, range.substr(dots + 2, close - dots - 2), keyword, condition, high))
            return false;
        if (traced(task))
            writeLog("KORDEL", "Batch=" + task.BatchName +
                                   " Line:" + std::to_string(task.LineNumber - 1) +
                                   " [Port:" + std::to_string(task.Port) + "] Expanded: IF " +
                                   numberText(value) + " IN [" + numberText(low) + ".." +
                                   numberText(high) + "]");
        return low <= value && value <= high;
    }
    if (text::iequals(keyword, "Ifdef")) {
        std::string name = words[0];
        if (!expandVariables(task, name))
            return false;
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        name = "$" + name;
        std::string value;
        const bool defined = searchAndReadValue(task, name, value) > 0 && !value.empty();
        trace((defined ? "True for " : "False for ") + name);
        return defined;
    }
    if (text::iequals(keyword, "Ifndef")) {
        std::string value;
        return !(searchAndReadValue(task, words[0], value) > 0 && !value.empty());
    }
    return evaluateTaskCondition(task, c);
}

// Passes over the statement or block after the current line.
void skipBlock(KordelTask &task, const std::string &keyword)
{
    std::string line;
    int64_t index = task.LineNumber; // 0-based index of the line after the current one
    if (!task.Lines.line(task.BatchHandle, index, line)) {
        setTaskError(task, 29, keyword);
        return;
    }
    if (line.empty() || line.front() != '{') {
        task.LineNumber += 2;
        return;
    }
    int depth = 1;
    while (depth > 0) {
        ++index;
        if (!task.Lines.line(task.BatchHandle, index, line)) {
            setTaskError(task, 29, keyword);
            return;
        }
        if (!line.empty() && line.front() == '{')
            ++depth;
        else if (!line.empty() && line.front() == '}')
            --depth;
    }
    task.LineNumber = static_cast<int32_t>(index) + 2;
}

// --- Loops ---------------------------------------------------------------------------------

std::string withoutDollar(std::string_view name)
{
    std::string n(text::trimmed(name));
    if (!n.empty() && n.front() == '$')
        n.erase(0, 1);
    return n;
}

bool loopNumber(std::string_view part, double &out)
{
    std::string n;
    for (char c : part)
        if (c != ' ' && c != '_')
            n += c;
    return text::isFloat(n, &out);
}

// "I = start TO end [STEP step]"
bool parseFor(const std::string &args, std::string &variable, double &start, double &end,
              double &step)
{
    const size_t eq = args.find('=');
    if (eq == std::string::npos)
        return false;
    for (char c : args.substr(0, eq))
        if (c != ' ')
            variable += c;
    const std::string rest = args.substr(eq + 1);
    const size_t to = text::ifind(rest, "TO");
    if (variable.empty() || to == std::string::npos)
        return false;
    const size_t stepAt = text::ifind(rest, "STEP", to + 2);
    step = 1;
    if (!loopNumber(std::string_view(rest).substr(0, to), start))
        return false;
    if (stepAt == std::string::npos)
        return loopNumber(std::string_view(rest).substr(to + 2), end);
    return loopNumber(std::string_view(rest).substr(to + 2, stepAt - to - 2), end) &&
           loopNumber(std::string_view(rest).substr(stepAt + 4), step);
}

std::string firstWord(std::string_view line)
{
    const std::string_view t = text::trimLeft(line);
    return std::string(t.substr(0, t.find(' ')));
}

// Line number of the Next that closes the For at `forLine`, counting nested
// For/Next pairs; kNotFound when there is none.
int32_t findOwnNext(KordelTask &task, int32_t forLine)
{
    std::string line;
    int depth = 0;
    for (int64_t i = forLine; task.Lines.line(task.BatchHandle, i, line); ++i) {
        const std::string w = firstWord(line);
        if (text::iequals(w, "For"))
            ++depth;
        else if (text::iequals(w, "Next")) {
            if (depth == 0)
                return static_cast<int32_t>(i + 1);
            --depth;
        }
    }
    return records::kNotFound;
}

void doFor(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string variable;
    double start = 0, end = 0, step = 1;
    if (!parseFor(args, variable, start, end, step) || step == 0) {
        setTaskError(task, 21, "(For) " + args);
        return;
    }
    const std::string name = insertDollar(variable);
    if (searchAndWriteValue(task, numberText(start), name) == KindNotFound) {
        setTaskError(task, 2, "(For) " + name);
        return;
    }
    const int32_t forLine = task.LineNumber;
    task.LoopFrames.push_back({forLine + 1, 0, start, end, start, step, name});
    nextLine(task);
    const double range = end - start;
    const bool skip = range != 0 && (step > 0 ? range < step : range > step);
    if (!skip)
        return;
    task.LoopFrames.pop_back();
    const int32_t next = findOwnNext(task, forLine);
    if (next == records::kNotFound) {
        setTaskError(task, 2, "(Next) " + name);
        return;
    }
    task.LineNumber = next + 1;
}

void doNext(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.LoopFrames.empty()) {
        setTaskError(task, 2, "(Next) " + args);
        return;
    }
    LoopFrame frame = task.LoopFrames.back();
    task.LoopFrames.pop_back();
    const std::string named = withoutDollar(firstWord(args));
    if (!named.empty() && !text::iequals(named, withoutDollar(frame.VariableName))) {
        setTaskError(task, 44, "(Next) " + args);
        return;
    }
    frame.NextLineNo = task.LineNumber;
    frame.CurrentValue += frame.StepValue;
    if ((frame.StepValue > 0 && frame.CurrentValue > frame.EndValue) ||
        (frame.StepValue < 0 && frame.CurrentValue < frame.EndValue)) {
        nextLine(task);
        return;
    }
    task.LoopFrames.push_back(frame);
    task.LineNumber = frame.BodyLine;
    countExecutedLine();
    if (searchAndWriteValue(task, numberText(frame.CurrentValue), frame.VariableName) ==
        KindNotFound)
        setTaskError(task, 2, "(Next) " + frame.VariableName);
}

void doBreak(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.LoopFrames.empty()) {
        setTaskError(task, 44, args);
        return;
    }
    const LoopFrame frame = task.LoopFrames.back();
    task.LoopFrames.pop_back();
    if (frame.NextLineNo > 0) {
        task.LineNumber = frame.NextLineNo + 1;
        return;
    }
    const std::string name = withoutDollar(args.empty() ? frame.VariableName : firstWord(args));
    const int32_t next = records::findNextLine(task.BatchHandle, task.LineNumber, name);
    if (next == records::kNotFound) {
        setTaskError(task, 2, "(Next) " + name);
        return;
    }
    task.LineNumber = next + 1;
}

// --- Try and Wait --------------------------------------------------------------------------

void doTry(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    task.ExceptLine = records::findLabelLine(task.BatchHandle, task.LineNumber, "Except");
    task.EndTryLine = records::findLabelLine(task.BatchHandle, task.LineNumber, "EndTry");
    task.ExceptionMessage.clear();
    if (task.ExceptLine == records::kNotFound || task.EndTryLine == records::kNotFound) {
        task.ExceptLine = task.EndTryLine = kNoTryLine;
        setTaskError(task, 21, "TRY..EXCEPT");
        return;
    }
    nextLine(task);
}

void doExcept(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    if (task.InExcept) {
        nextLine(task);
        return;
    }
    if (task.EndTryLine == kNoTryLine) {
        setTaskError(task, 21, "TRY..EXCEPT");
        return;
    }
    task.LineNumber = task.EndTryLine;
}

void doEndTry(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    if (task.ExceptLine == kNoTryLine || task.EndTryLine == kNoTryLine) {
        setTaskError(task, 21, "TRY..EXCEPT");
        return;
    }
    task.ExceptLine = task.EndTryLine = kNoTryLine;
    task.InExcept = false;
    task.ExceptionMessage.clear();
    nextLine(task);
}

void doWait(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const float seconds = arg.checkFloat();
    if (seconds < 0) {
        setTaskError(task, 21, args);
        return;
    }
    if (!task.test(FlagW))
        beginWait(task, seconds);
    if (waitExpired(task) || seconds == 0)
        endWait(task);
}

} // namespace flow

bool runBlockStatement(KordelTask &task, const std::string &word, const std::string &args)
{
    using flow::ErrorWatch, flow::evaluateIfLine, flow::skipBlock;
    if (!word.empty() && word.front() == '{') {
        task.BlockLevel = task.BlockLevel + 1 >= kBlockLevels ? 0 : task.BlockLevel + 1;
        nextLine(task);
        return true;
    }
    if (!word.empty() && word.front() == '}') {
        task.BlockLevel = std::max(task.BlockLevel - 1, 0);
        nextLine(task);
        return true;
    }
    const bool isIf =
        text::iequals(word, "If") || text::iequals(word, "Ifdef") || text::iequals(word, "Ifndef");
    if (isIf) {
        const ErrorWatch watch(task);
        const bool result = evaluateIfLine(task, word, args);
        if (watch.raised())
            return true;
        task.BlockStates[task.BlockLevel] = result;
        if (result)
            nextLine(task);
        else
            skipBlock(task, word);
        return true;
    }
    if (text::iequals(word, "Else")) {
        if (task.BlockStates[task.BlockLevel])
            skipBlock(task, word);
        else
            nextLine(task);
        return true;
    }
    return false;
}

} // namespace kordel
