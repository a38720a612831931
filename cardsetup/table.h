#pragma once
// The parameter table of the Zemx cards and the library's state: 64
// parameters, each with a value per table index (0 = the defaults, 1-127 =
// the card ports), kept as hexadecimal digits without prefix.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace cardsetup {

constexpr int kParamCount = 64;
constexpr int kIndexCount = 128;

struct TParamRecType {
    std::string Name;                            // the parameter's comment
    std::array<std::string, kIndexCount> Values; // per table index
    bool Adj = false;                            // may be stepped with the toggle buttons
    bool Fix = false;                            // may not be edited
};

struct State {
    std::array<TParamRecType, kParamCount> ParamTable;
    int SelectedPort = 0;
    char ParameterSet = 'p'; // p SETUP, s RUNTIME, m BOARD, r REGISTER
    std::string ParamFileName;
    std::string FileTemplate = "setup\\setup";
    std::string LibraryFolder; // with a trailing '/'
    bool CardIsE = false;
    bool FileLoaded = false;
    int PortCount = 0; // the highest card port, as the driver counts them
};

// The library's one state; it lives as long as the library.
State &state();

// Every value of every index becomes "0".
void clearValues();

// Hexadecimal digits (upper or lower case, no prefix, no blanks) as a
// number; nothing for an empty text, another character or more than 16 digits.
std::optional<int64_t> parseHex(const std::string &text);

// Upper-case hexadecimal digits, zero-padded to at least width digits.
std::string formatHex(int64_t value, int width);

// A set's facts: its default file, its captions and whether the multi-card
// buttons work with it. Unknown letters answer as the SETUP set.
struct SetInfo {
    char letter;
    const char *menuText;
    const char *caption;
    const char *defaultFile;
    bool multiCard;
};
const SetInfo &setInfo(char letter);

} // namespace cardsetup
