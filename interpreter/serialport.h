#pragma once
// The serial-port open request that the port-configuration commands use:
// the request goes to the serial library's window ("TSerialCom") as
// QM_OPEN_COMPORT, then the task waits (up to 10 s) for the port to open.
#include <cstdint>

#include "interpreter/task.h"

namespace kordel {

inline constexpr uint32_t QM_OPEN_COMPORT = 0xF00E;

// Baud code of a rate (the rate / 100: 12 -> 1 ... 1152 -> 10); 0 when the
// rate has none.
int baudCode(int32_t baud);

// Called once per tick by its command while the task waits. First call:
// checks the line (error 21 with the offending value), sends the request
// (error 43 with the port when the library's window is missing) and starts
// the wait. Later calls: error 43 with the port when the open was refused
// or 10 s passed; when the port is open, Flags := SavedFlags and ErrorCode
// 0 (the calling command then advances). False when it raised an error: the
// caller then does nothing more on the task.
bool waitSerialAnswer(KordelTask &task, int32_t port, int32_t baud, char parity, int32_t deviceType,
                      int32_t stopBits, int32_t dataBits);

} // namespace kordel
