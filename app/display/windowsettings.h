#pragma once
// Per-window values in the main program's settings: under the current user's
// key "Software\Vandrel\winQUMA32\<installation section>", the value
// "SpecForm\Spec" + window number + item ("SpecForm\Spec3X",
// "SpecForm\Spec3OverlayColor"), the one spelling that the main window and
// the print module use too. Names compare without regard to case, so the
// old spelling "Specform\Spec3X" reads the same value. Values are texts.
#include <optional>
#include <string>
#include <string_view>

namespace display {

struct SpecFormValue {
    std::string key;
    std::string name;
};
SpecFormValue specFormValue(int window, std::string_view item);

std::optional<std::string> readSpecForm(int window, std::string_view item);
bool writeSpecForm(int window, std::string_view item, const std::string &value);
// Integer and boolean readers with their defaults.
int readSpecFormInt(int window, std::string_view item, int def);
bool readSpecFormBool(int window, std::string_view item, bool def);

// Main-window values of the installation section (OverlayX, OverlayY).
std::optional<std::string> readSection(std::string_view name);
bool writeSection(std::string_view name, const std::string &value);

// What a window writes when it closes.
struct ClosingValues {
    bool visible = false;              // closed by the program's shutdown
    double x = 0, y = 0, w = 0, h = 0; // percentages the core holds
    int length = 0;
    bool scrollBar = true;
    std::string path;
    int bgColor = 0;
    bool realTime = false, liveTime = false, minMaxAvr = false, labelChannel = true;
    int yMode = 0;
    int wsState = 0;
};
// Writes the values; positions are written "%.3f" with negative values as 0
// and sizes above 100 as 100.
void writeClosingValues(int window, const ClosingValues &v);

} // namespace display
