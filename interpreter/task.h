#pragma once
// The task record of a running procedure and its state flags. One record per
// running procedure (and one for a direct command), created by the queue and
// freed when the task ends; every command handler receives it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/qumalimits.h"
#include "interpreter/recordfile.h"

namespace kordel {

// Task state bits, in the order in which the monitor shows their letters.
enum TaskFlag : uint32_t {
    FlagR = 1,   // running: the task executes lines
    FlagP = 2,   // inside a blocking call; the task is not stepped
    FlagS = 4,   // suspended until a resume ("@" line or the monitor)
    FlagT = 8,   // terminated
    FlagW = 16,  // waiting: the same line runs again on every tick
    FlagE = 32,  // waiting for a process started by a '#' line
    FlagM = 64,  // waiting for the answer of a message window
    FlagC = 128, // calling: a nested task runs on the same port
};

// "RPSTWEMC": the letters of the set flags.
std::string flagLetters(uint32_t flags);

// Where the variable reads and writes of a task go. A procedure task has a
// variable file; a direct command has none and its written values go to the
// core library's procedure-message ring, or to the DDE item Result when the
// command came from the DDE server. A task whose file could not be made never
// starts, so a file task always holds a valid file.
enum class VariableSink { File, ProcMessages, DdeResult };

// One For loop (innermost last in KordelTask::LoopFrames).
struct LoopFrame {
    int32_t BodyLine = 0;   // first line of the loop body
    int32_t NextLineNo = 0; // line of the loop's Next, 0 until the first Next ran
    double StartValue = 0;
    double EndValue = 0;
    double CurrentValue = 0;
    double StepValue = 1;
    std::string VariableName; // with leading '$'
};

// Something a command keeps open for its task (a directory search, a
// worksheet object); released once when the task ends.
class TaskResource {
public:
    virtual ~TaskResource() = default;
};

inline constexpr int kBlockLevels = 21; // block levels 0..20
inline constexpr int32_t kNoTryLine = -10;
inline constexpr int32_t kDirectPort = limits::kDirectPort;
inline constexpr int kSuffixProcess = 33; // line ended with '#'
inline constexpr int kSuffixSuspend = 4;  // line ended with '&'

struct KordelTask {
    std::string StopBatch;    // "-s=": queued when the task ends with an error (upper case)
    std::string BatchName;    // procedure name as queued (upper case)
    std::string DisplayName;  // "-n="
    int32_t InfHandle = -1;   // variable file; -1 / -2 in direct commands (see Sink)
    int32_t BatchHandle = -1; // procedure file
    int32_t TaskId = 0;       // 1..9999
    int32_t LineNumber = 1;   // 1-based line being executed
    std::string ErrorText;
    std::string CommandText; // line being executed; the command of a direct task
    int32_t Port = 0;        // 0..98, 99 for a direct command
    int32_t ErrorCode = 0;   // 0 running, 1 normal end, >= 2 procedure error
    uint32_t Flags = 0;
    uint32_t SavedFlags = 0; // Flags saved by a waiting command
    int32_t Level = 1;       // nesting level on the port, 1 outermost
    int32_t IfDepth = 0;
    int32_t LineSuffix = 0; // kSuffixProcess, kSuffixSuspend or 0
    int32_t BlockLevel = 0;
    double WaitUntil = 0; // end of the current wait (date-time, for display)
    double LastShowTime = 0;
    bool StatusShown = false;
    bool Exclusive = false; // "-e"
    bool FromDde = false;   // "-d" of a direct command
    bool LoopTask = false;  // "-l"
    bool SearchActive = false;
    bool InExcept = false;
    bool InputDialogOwner = false;
    std::array<bool, kBlockLevels> BlockStates{};
    KordelTask *Parent = nullptr;
    KordelTask *Child = nullptr;
    int ProcessHandle = 0; // pid of the process of a '#' line, 0 none
    uint8_t StartSpectrum = 0;
    uint8_t StartWindow = 0;
    std::vector<LoopFrame> LoopFrames;
    std::unique_ptr<TaskResource> Search;
    std::unique_ptr<TaskResource> ExcelObject;
    int32_t ExceptLine = kNoTryLine;
    int32_t EndTryLine = kNoTryLine;
    std::string ExceptionMessage;

    VariableSink Sink = VariableSink::File;
    // The lines of the procedure file, kept in memory (recordfile.h).
    records::ProcedureLines Lines;
    // The command line last prepared by the executor (its text, suffix,
    // command word, argument text and resolved handler), so that a line that
    // runs again while it waits is not read, split and looked up again.
    struct PreparedLine {
        int32_t lineNumber = 0;
        std::string text;
        int suffix = 0;
        std::string word;
        std::string args;
        bool argsHaveDollar = false;
        void (*handler)(KordelTask &, const std::string &, bool &, int, int) = nullptr;
        int mode = -1;
        int selector = -1;
    } Prepared;
    int64_t WaitDeadlineMs = 0; // end of the current wait on the monotonic clock

    // True when all given bits are set.
    bool test(uint32_t bits) const { return (Flags & bits) == bits; }
    void set(uint32_t bits) { Flags |= bits; }
    // Removes the bits only when all of them are set.
    void clear(uint32_t bits)
    {
        if (test(bits))
            Flags &= ~bits;
    }
    bool any(uint32_t bits) const { return (Flags & bits) != 0; }
    // The name shown in error texts: the display name, else the procedure name.
    const std::string &shownName() const { return DisplayName.empty() ? BatchName : DisplayName; }
};

} // namespace kordel
