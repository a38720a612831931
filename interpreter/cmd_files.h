#pragma once
// File, variable-set and spectrum-name commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::files {

HandlerFunction doReadVar, doGenerateSPCName, doSaveVar, doGetSpectrumExtension, doStrPos,
    doFindFirst, doCopyFile, doChangeFileAttribut;

inline constexpr CommandRow kCommands[] = {
    {"ReadVar", doReadVar},   {"GenerateSPCName", doGenerateSPCName},
    {"SaveVar", doSaveVar},   {"GetSpectrumExtension", doGetSpectrumExtension},
    {"StrPos", doStrPos},     {"FindFirst", doFindFirst},
    {"CopyFile", doCopyFile}, {"ChangeFileAttribut", doChangeFileAttribut},
};

} // namespace kordel::files
