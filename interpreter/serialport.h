#pragma once
// The serial-port open request that the port-configuration commands use:
// the request goes to the serial library's window ("TSerialCom") as
// QM_OPEN_COMPORT, then the task waits (up to 10 s) for the port to open.
#include <cstdint>
#include <string>
#include <string_view>

#include "include/qumamessages.h"
#include "interpreter/cmd_setters.h"
#include "interpreter/task.h"

namespace kordel {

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

// The byte that SendCOMChar sends for its text: a text of exactly four
// characters "0X" + two hex digits (any case) gives their value; any other
// text its first character.
int32_t comCharByte(std::string_view text);

// The line code of a SetCOMOutputLine word (any case): CLRDTR 6, CLRRTS 4,
// SETDTR 5, SETRTS 3; 0 for another word.
int32_t comOutputLineCode(std::string_view word);

// The serial string commands of the text-setter group: SendCOMString,
// SendCOMChar, ReadCOMString, SendSIGCOMString, ReadSIGCOMString,
// SetCOMOutputLine, SendBCL40ComString, ReadFandJCOMString and
// ReadGPSNMEAString, on serial port `port` with the text argument `text`
// (for the readers the result variable); `count` arguments were given,
// `lineFeed` is the third. False when it raised an error; else the group's
// end step advances.
bool serialStringCommand(KordelTask &task, setters::SetProgramNameMode mode, int32_t port,
                         const std::string &text, int count, int32_t lineFeed);

} // namespace kordel
