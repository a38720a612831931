#pragma once
// The texts the runner's window shows, by name: their number in the language
// module's main or second table and the English text shown without a module.
#include "ui/languagetexts.h"

namespace runner::text {

using ui::mainText;
using ui::secondText;

inline constexpr ui::TextId PortNumber = mainText(1, "Portnumber");
inline constexpr ui::TextId New = mainText(21, "&New");
inline constexpr ui::TextId Continue = mainText(22, "C&ontinue");
inline constexpr ui::TextId Terminate = mainText(23, "&Terminate");
// Follows "Kordel " in the window's caption.
inline constexpr ui::TextId BatchControl = mainText(25, "Batch Control");
// The name label, and the open dialog's caption and filter.
inline constexpr ui::TextId Batch = mainText(140, "Batch");
inline constexpr ui::TextId Quit = mainText(157, "&Quit");
inline constexpr ui::TextId Run = mainText(223, "Run");
inline constexpr ui::TextId Execute = secondText(35, "Execute");

} // namespace runner::text
