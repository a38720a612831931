#pragma once
// Drive commands of the SIG drives as procedures write them ("MOVE X1,1000",
// "SETCURRENT X2,500,STAND") and the drive's 16-character hexadecimal
// frames. Pure over text, so the tests and the fuzz target call it directly.
#include <cstddef>
#include <string>

namespace kordel {

// Turns a drive command into its frame, cut to maxLen characters. On
// failure the text holds the bare command word (when there was one) and the
// result is false: an unknown command word, missing or unreadable
// parameters, an axis outside 1..10, a 16-bit field outside 0..0xFFFF, an
// 8-bit field outside 0..0xFF, an output number other than 0 or 1. A command
// word that is not in the table but begins with '#' stands as it is.
bool buildSIGFrame(std::string &text, size_t maxLen);

} // namespace kordel
