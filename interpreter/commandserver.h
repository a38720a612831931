#pragma once
// The DDE command server: outside programs of the same user run one command
// line at a time through the conversation (host program's name,
// "KordelCommandServer") and read its answers from the items "Result" and
// "Status".
#include <cstddef>
#include <cstdint>
#include <string>

namespace kordel {

inline constexpr const char *kCommandTopic = "KordelCommandServer";
// Longest command line the server takes (the queue keeps no more of a line).
inline constexpr size_t kCommandLineMax = 128;
// A command that has not ended this long after its start ends with "ERROR".
inline constexpr int64_t kCommandTimeoutMs = 600000;

// Offers the conversation under the host program's name (its executable's
// name without extension). False when the bus or the name is not available.
bool startCommandServer();
void stopCommandServer();
// Serves the conversation's messages and hands changed answers to advise
// links; a command past its time-out gets Status "ERROR". Called every tick.
void serveCommandServer();
// No command waits for its end and every answer was handed to the links.
bool commandServerSettled();

} // namespace kordel
