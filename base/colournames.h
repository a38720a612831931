#pragma once
// The colour names of the platform that procedures and scripts give as
// texts ("Red", "BtnFace"), with their Windows colour values: a plain colour
// 0x00BBGGRR (red in the lowest byte) or a system colour 0x80000000 + its
// index. What a value looks like is decided in one place, ui/wincolor.h.
#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// The value of a colour name, compared without regard to case and given
// without the "cl" in front ("Red" for clRed, "BtnFace" for clBtnFace);
// nothing for a text that names no colour.
std::optional<uint32_t> colourByName(std::string_view name);

} // namespace base
