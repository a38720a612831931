#pragma once
// The client end of the link to one network instrument, shared by the three
// network-instrument libraries. One request is on the wire at a time; every
// wait is bounded by the reply time-out, and a time-out or a broken link
// closes the link (the next request fails at once until it is opened again).
#include <cstdint>
#include <mutex>
#include <string>

#include "outside/netsim/protocol.h"

namespace netsim {

// Machine setting of the reply and connect time-out in milliseconds:
// "Software\Vandrel\winQUMA32\Network", DWORD "TimeoutMs"; default 2,000,
// kept within 50 .. 60,000; read at every request.
inline constexpr const char *kSettingsKey = "Software\\Vandrel\\winQUMA32\\Network";
int timeoutMs();
// The same key's text "SearchAddresses": the instruments a search asks, as
// "host[:port]" separated by ';' or ','; default the default port on the
// loopback interface.
std::string searchSetting();

class Link {
public:
    Link() = default;
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Connects to "host[:port]" and greets the instrument; an open link is
    // closed first. False when the address is not valid or nobody answers.
    bool open(const std::string &address);
    void close();
    bool isOpen() const;
    std::string address() const;
    // The instrument's name and port count from its greeting.
    std::string name() const;
    int32_t portCount() const;

    // One request and its reply. False on a time-out, a broken link or a
    // reply of another op (the link is closed then, except for OpError,
    // which keeps it and fills `reply`).
    bool call(const Frame &request, Frame &reply);

private:
    bool callLocked(const Frame &request, Frame &reply);
    void closeLocked();

    mutable std::mutex lock;
    int fd = -1;
    std::string addr, instrument;
    int32_t ports = 0;
};

} // namespace netsim
