#pragma once
// Clock getters and the other values of the time group: the area's command rows and the modes of
// its shared handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::time {

enum class GetTimeMode : int16_t {
    GetTime = 160,
    GetDate = 161,
    GetSDate = 162,
    GetDateTime = 163,
    GetActualDateTime = 164,
    Remove = 165,
    GetWeight = 166,
    GetWorkingDirectory = 167,
    DDEGetItemValue = 168,
    DDEAuxGetItemValue = 169,
    SetStopBatch = 170,
    GetExtendedDateTime = 173,
    ShowDebugMessage = 174,
    GetSerialNumber = 175,
    GetDayOfWeek = 176,
    GetNumberOfPorts = 177,
    Random = 178,
};

HandlerFunction doGetTimeGroup;

inline constexpr CommandRow kCommands[] = {
    {"GetTime", doGetTimeGroup, GetTimeMode::GetTime},
    {"GetDate", doGetTimeGroup, GetTimeMode::GetDate},
    {"GetSDate", doGetTimeGroup, GetTimeMode::GetSDate},
    {"GetDateTime", doGetTimeGroup, GetTimeMode::GetDateTime},
    {"GetActualDateTime", doGetTimeGroup, GetTimeMode::GetActualDateTime},
    {"Remove", doGetTimeGroup, GetTimeMode::Remove},
    {"GetWeight", doGetTimeGroup, GetTimeMode::GetWeight},
    {"GetWorkingDirectory", doGetTimeGroup, GetTimeMode::GetWorkingDirectory},
    {"DDEGetItemValue", doGetTimeGroup, GetTimeMode::DDEGetItemValue},
    {"DDEAuxGetItemValue", doGetTimeGroup, GetTimeMode::DDEAuxGetItemValue},
    {"SetStopBatch", doGetTimeGroup, GetTimeMode::SetStopBatch},
    {"GetExtendedDateTime", doGetTimeGroup, GetTimeMode::GetExtendedDateTime},
    {"ShowDebugMessage", doGetTimeGroup, GetTimeMode::ShowDebugMessage},
    {"GetSerialNumber", doGetTimeGroup, GetTimeMode::GetSerialNumber},
    {"GetDayOfWeek", doGetTimeGroup, GetTimeMode::GetDayOfWeek},
    {"GetNumberOfPorts", doGetTimeGroup, GetTimeMode::GetNumberOfPorts},
    {"Random", doGetTimeGroup, GetTimeMode::Random},
};

} // namespace kordel::time
