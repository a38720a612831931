#pragma once
// The formatter of the Sprintf command: a procedure's format text may hold
// exactly one conversion of the allowed kinds, and the value is applied to it
// through our own formatter only (nothing from a procedure reaches printf).
#include <string>
#include <string_view>

namespace kordel {

enum class FormatOutcome {
    Done,       // text holds the result
    NotAllowed, // no conversion, more than one, or one of another kind (error 34)
    BadValue,   // the value does not convert to the conversion's kind (error 21)
};

// Applies `format` to `value`. Allowed: one "%" [flags "-+ 0#"] [width]
// ["." precision] ["l"] followed by s (the value as text), d (read as an
// integer) or f (read as a floating-point number, '.' decimals), in either
// letter case; "%%" stands for a percent sign anywhere.
FormatOutcome formatOneValue(std::string_view format, std::string_view value, std::string &text);

// The copy of a format that an error message shows: at the first "%." the
// point and the digits after it are removed.
std::string formatWithoutPrecision(std::string_view format);

} // namespace kordel
