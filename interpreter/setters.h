#pragma once
// Rules of the setter commands that are worth keeping apart from their calls.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "interpreter/cmd_setters.h"

namespace kordel {

// A serial-port request of the Config...Com commands.
struct SerialRequest {
    int32_t deviceType = 0;
    char parity = 'N';
    int32_t dataBits = 8;
    int32_t stopBits = 1;
    bool operator==(const SerialRequest &) const = default;
};

// The request of a port-configuration keyword (ConfigGPSCom .. ConfigFHZ621COM);
// parity is the third argument when one was given. nullopt for another
// keyword, or ConfigCOM without its parity.
std::optional<SerialRequest> serialRequestFor(setters::SetSpectrumBGColorMode mode,
                                              std::optional<char> parity, int32_t dataBits,
                                              int32_t stopBits);

// The fine-gain register value of a gain (gain x 32768, halves to even);
// nullopt when it does not fit the 16-bit register.
std::optional<int32_t> fineGainRegister(double gain);

// The bytes that carry a text line to the handheld: the text, LF, CR.
std::vector<uint8_t> velkrinLineBytes(std::string_view line);

// The code of an acquisition mode word (any case), -1 for an unknown word.
int32_t acquisitionModeCode(std::string_view word);

} // namespace kordel
