#include "outside/netsim/host.h"

#include "base/shortstring.h"

namespace netsim {

PortAddress portAddress(int32_t port)
{
    PortAddress result;
    unsigned char text[256] = {};
    GetPortTCPInfo(port, &result.netIndex, text, 255);
    result.address = base::getShortString(text);
    return result;
}

void logEvent(const std::string &subject, const std::string &event)
{
    unsigned char s[256], e[256];
    base::putShortString(s, subject);
    base::putShortString(e, event);
    WriteLogFile(s, e);
}

} // namespace netsim
