#include "platform/trace.h"

#include "platform/bus.h"

namespace platform {

uint32_t debugMessageNumber()
{
    static const uint32_t number = bus().registerWindowMessage(kDebugMessageName);
    return number;
}

void SendDebugMessage(std::string_view) {}

void SendDebugMessage(const char *text)
{
    SendDebugMessage(std::string_view(text ? text : " "));
}

} // namespace platform
