#pragma once
// The line executor: aliases, labels, comments, the cancel line, the end of
// the executable part, block statements, the '#' and '&' suffixes, variable
// expansion and the hand-over to the command dispatcher; and the texts of
// the procedure errors.
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/handler.h"
#include "interpreter/task.h"

namespace kordel {

// Runs one non-empty line of a task (or a direct task's command).
void executeLine(KordelTask &task, const std::string &line);

// Replaces the whole words TRUE, FALSE, ON and OFF by 1 and 0; 128 characters at most.
std::string expandAliases(std::string_view line);

// Replaces every variable reference of the line by its value. Inserted values
// are looked at again (a value may hold a reference), for at most
// kExpansionRounds replacements; a reference that comes back in its own value,
// or more rounds than that, raise error 25. A procedure line holds at most
// kMaxLineLength characters: a text that expands past `room` characters (what
// the line leaves to it) raises error 31 and is never cut. False when an error
// was raised.
inline constexpr int kExpansionRounds = 64;
inline constexpr size_t kMaxLineLength = 255;
bool expandVariables(KordelTask &task, std::string &line, size_t room = kMaxLineLength);

// Procedure-language text n (English unless the language module has it).
std::string procText(int n);
// "<name>: <error text n> <detail> [Line: <n>]", 255 characters at most.
std::string taskErrorText(const KordelTask &task, int n, std::string_view detail);

// Splits a line into command word and argument text and runs the block logic
// for If, Ifdef, Ifndef, Else, '{' and '}'; true when the line was one.
bool doBlockStatement(KordelTask &task, const std::string &line);
// Block logic (in flow.cpp).
bool runBlockStatement(KordelTask &task, const std::string &word, const std::string &args);

// Program and arguments of a '#' line, split before any expansion: words
// separated by blanks, a word in double or single quotes may hold blanks.
std::vector<std::string> splitProgramLine(std::string_view line);
// Starts a program from its argument array (no shell); the pid, 0 on failure.
int startProgram(const std::vector<std::string> &argv);

// Finds the command word in the command table and calls its handler; false
// when no keyword matched.
bool dispatchCommand(const std::string &word, KordelTask &task, const std::string &args);

// Runs the task's prepared command line (KordelTask::Prepared); true when it
// was prepared for the task's current line and this text.
void runPrepared(KordelTask &task);
bool preparedFor(const KordelTask &task, const std::string &rawLine);

} // namespace kordel
