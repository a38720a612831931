#pragma once
// Trace, loop-task, file-search, file-dialog and text-file commands: the area's command rows and
// the modes of its shared handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::general {

enum class SelectSpectrumFileMode : int16_t {
    SelectSpectrumFile = 280,
    SelectFile = 281,
};

HandlerFunction doAppendFile, doFileExists, doSaveFileAs, doReadFromFile, doFindFile,
    doGetMinMaxAverageValue, doAddLoopTask, doDeleteLoopTask, doSetKordelDebug, doReadLineFromFile,
    doDeleteLineFromFile, doSelectSpectrumFileGroup;

inline constexpr CommandRow kCommands[] = {
    {"AppendFile", doAppendFile},
    {"FileExists", doFileExists},
    {"SaveFileAs", doSaveFileAs},
    {"ReadFromFile", doReadFromFile},
    {"FindFile", doFindFile},
    {"GetMinMaxAverageValue", doGetMinMaxAverageValue},
    {"AddLoopTask", doAddLoopTask},
    {"DeleteLoopTask", doDeleteLoopTask},
    {"SetKordelDebug", doSetKordelDebug},
    {"ReadLineFromFile", doReadLineFromFile},
    {"DeleteLineFromFile", doDeleteLineFromFile},
    {"SelectSpectrumFile", doSelectSpectrumFileGroup, SelectSpectrumFileMode::SelectSpectrumFile},
    {"SelectFile", doSelectSpectrumFileGroup, SelectSpectrumFileMode::SelectFile},
};

} // namespace kordel::general
