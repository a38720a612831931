#pragma once
// What the three network-instrument libraries share above the link: texts in
// callers' buffers, the local copy of a port's spectrum, and one gate command
// sent to the instrument.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "outside/netsim/link.h"

namespace netsim {

// Zero-terminated destinations of the libraries' entries hold 256 bytes.
inline constexpr size_t kTextCapacity = 256;
// Copies text into dest, cut to 255 characters and zero-terminated.
void copyText(char *dest, const std::string &text);
// A short text of a caller (length byte first); empty for nullptr.
std::string shortText(const unsigned char *s);
// Puts text into a caller's short text (256 bytes), cut to 255 characters.
void putShort(unsigned char *dest, const std::string &text);

// The channels of one network port as the host reads them: the counts of the
// last transfer from the instrument, at an address that stays valid for the
// life of the library (the host reads it as the port's spectrum memory).
class Mirror {
public:
    static constexpr int32_t kCapacity = 65536;
    int32_t *data();
    // Fetches the spectrum of the instrument's port; false on failure (the
    // counts of the last transfer stay).
    bool refresh(Link &link, int32_t netIndex, const std::string &instrument);

private:
    std::once_flag once;
    std::mutex writer; // one transfer writes the copy at a time
    std::unique_ptr<int32_t[]> counts;
};

// Command words the libraries answer or complete themselves.
inline constexpr int64_t kCmdSpectrumAddress = 263;
inline constexpr int64_t kCmdSubSpectrumAddress = 264;
inline constexpr int64_t kCmdUpdateDevice = 32768;
inline constexpr int64_t kCmdSerialText = 32781;
inline constexpr int64_t kCmdStartTimeText = 32779;
inline constexpr int64_t kCmdStopTimeText = 32780;

// Sends one gate command for the instrument's port netIndex (instrument: the
// Orbalt instrument name, else empty) and puts the answer into the
// registers; AX stays as given. 263 and 264 (sub-spectrum 0) fetch the
// spectrum into the mirror and answer its address in CX; 32768 refreshes
// the mirror; 32781 writes the serial number text, 32779 and 32780 the
// start and stop of the acquisition ("hh:nn:ss:zzz dd.mm.yyyy", UTC; empty
// for none), into the buffer CX points to. 0 done, -1 time-out or a broken link (the registers stay then).
int32_t runCommand(Link &link, Mirror &mirror, int32_t netIndex, const std::string &instrument,
                   int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx);

} // namespace netsim
