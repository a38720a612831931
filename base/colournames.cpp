#include "base/colournames.h"

#include <utility>

#include "base/strings.h"

namespace base {

std::optional<uint32_t> colourByName(std::string_view name)
{
    static constexpr std::pair<std::string_view, uint32_t> kNames[] = {
        {"BLACK", 0x000000},
        {"MAROON", 0x000080},
        {"GREEN", 0x008000},
        {"OLIVE", 0x008080},
        {"NAVY", 0x800000},
        {"PURPLE", 0x800080},
        {"TEAL", 0x808000},
        {"GRAY", 0x808080},
        {"SILVER", 0xC0C0C0},
        {"RED", 0x0000FF},
        {"LIME", 0x00FF00},
        {"YELLOW", 0x00FFFF},
        {"BLUE", 0xFF0000},
        {"FUCHSIA", 0xFF00FF},
        {"AQUA", 0xFFFF00},
        {"LTGRAY", 0xC0C0C0},
        {"DKGRAY", 0x808080},
        {"WHITE", 0xFFFFFF},
        {"MONEYGREEN", 0xC0DCC0},
        {"SKYBLUE", 0xF0CAA6},
        {"CREAM", 0xF0FBFF},
        {"MEDGRAY", 0xA4A0A0},
        {"NONE", 0x1FFFFFFF},
        {"DEFAULT", 0x20000000},
        // The system colours: the high bit and the system colour's index.
        {"SCROLLBAR", 0x80000000},
        {"BACKGROUND", 0x80000001},
        {"ACTIVECAPTION", 0x80000002},
        {"INACTIVECAPTION", 0x80000003},
        {"MENU", 0x80000004},
        {"WINDOW", 0x80000005},
        {"WINDOWFRAME", 0x80000006},
        {"MENUTEXT", 0x80000007},
        {"WINDOWTEXT", 0x80000008},
        {"CAPTIONTEXT", 0x80000009},
        {"ACTIVEBORDER", 0x8000000A},
        {"INACTIVEBORDER", 0x8000000B},
        {"APPWORKSPACE", 0x8000000C},
        {"HIGHLIGHT", 0x8000000D},
        {"HIGHLIGHTTEXT", 0x8000000E},
        {"BTNFACE", 0x8000000F},
        {"BTNSHADOW", 0x80000010},
        {"GRAYTEXT", 0x80000011},
        {"BTNTEXT", 0x80000012},
        {"INACTIVECAPTIONTEXT", 0x80000013},
        {"BTNHIGHLIGHT", 0x80000014},
        {"3DDKSHADOW", 0x80000015},
        {"3DLIGHT", 0x80000016},
        {"INFOTEXT", 0x80000017},
        {"INFOBK", 0x80000018},
        {"HOTLIGHT", 0x8000001A},
        {"GRADIENTACTIVECAPTION", 0x8000001B},
        {"GRADIENTINACTIVECAPTION", 0x8000001C},
        {"MENUHIGHLIGHT", 0x8000001D},
        {"MENUBAR", 0x8000001E},
    };
    const std::string wanted = upper(name);
    for (const auto &[n, value] : kNames)
        if (wanted == n)
            return value;
    return std::nullopt;
}

} // namespace base
