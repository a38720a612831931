// The library's entries over the port table and the device protocols.
#include <algorithm>
#include <cstring>

#include "base/export.h"
#include "base/guard.h"
#include "base/shortstring.h"
#include "platform/bus.h"
#include "serial/ports.h"
#include "serial/protocols.h"
#include "serial/sim/simulated.h"

namespace {

platform::TargetId g_target = 0;

// Destination sizes the header promises.
constexpr size_t kLineDest = comm::kLineMax + 1;
constexpr size_t kArlDest = comm::kSlotMax + 1;
constexpr size_t kSigDest = comm::kSigLineMax + 1;
constexpr size_t kGpsDest = 256;

size_t maxLen(int32_t m) { return static_cast<size_t>(std::clamp<int32_t>(m, 0, 255)); }

} // namespace

QUMA_EXPORT void Start(void)
{
    base::guarded([&] {
        comm::start();
        if (g_target == 0)
            g_target = platform::bus().registerTarget(
                "TSerialCom", "SerialCom",
                [](const platform::Message &m) -> int64_t {
                    if (m.msg != QM_OPEN_COMPORT)
                        return 0;
                    return comm::openRequest(static_cast<uint32_t>(m.wParam),
                                             static_cast<uint32_t>(m.lParam));
                },
                platform::Affinity::AnyThread);
        comm::sim::startConfigured();
    });
}

QUMA_EXPORT void Stop(void)
{
    base::guarded([&] {
        if (g_target != 0)
            platform::bus().unregisterTarget(g_target);
        g_target = 0;
        comm::stop();
        comm::sim::stopConfigured();
    });
}

QUMA_EXPORT int32_t OpenComPort(int32_t Port, int32_t Baud, char Parity, int32_t DataBits,
                                int32_t StopBits, int32_t DeviceType)
{
    return base::guarded(
        0, [&] { return comm::openPort(Port, Baud, Parity, DataBits, StopBits, DeviceType); });
}

QUMA_EXPORT void CloseComPort(int32_t Port)
{
    base::guarded(0, [&] {
        comm::closePort(Port);
        return 0;
    });
}

QUMA_EXPORT void ResetCOM(int32_t Port)
{
    base::guarded(0, [&] {
        comm::resetPort(Port);
        return 0;
    });
}

QUMA_EXPORT int32_t GetCOMStat(int32_t Port)
{
    return base::guarded(0, [&] { return comm::portState(Port); });
}

QUMA_EXPORT int32_t GetCOMError(int32_t Port)
{
    return base::guarded(1, [&] { return comm::portError(Port); });
}

QUMA_EXPORT int32_t GetCOMID(int32_t) { return 0; }

QUMA_EXPORT int32_t SendCOMChar(int32_t Port, int32_t Ch)
{
    return base::guarded(0, [&] {
        const char c = static_cast<char>(Ch);
        return comm::writeBytes(Port, std::string_view(&c, 1));
    });
}

QUMA_EXPORT int32_t SendCOMString(int32_t Port, char *Text)
{
    if (Text == nullptr)
        return 0;
    return base::guarded(0, [&] {
        if (comm::portState(Port) == -1)
            return 0; // blocked: nothing written, the text stays
        const int n = comm::sendText(Port, std::string(Text) + comm::CR);
        Text[0] = 0;
        return n;
    });
}

QUMA_EXPORT int32_t ReadCOMString(int32_t Port, char *Dest)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        std::string line;
        if (!comm::takeLine(Port, line))
            return 0;
        base::copyZ(Dest, kLineDest, line);
        return 1;
    });
}

QUMA_EXPORT void SetCOMOutputLine(int32_t Port, int32_t Line)
{
    base::guarded(0, [&] {
        comm::setOutputLine(Port, Line);
        return 0;
    });
}

QUMA_EXPORT int32_t SendARLCOMString(int32_t Port, const char *Text)
{
    if (Text == nullptr)
        return -1;
    return base::guarded(-1, [&] { return comm::sendArl(Port, Text); });
}

QUMA_EXPORT int32_t ReadARLCOMString(int32_t Port, char *Dest)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        Dest[0] = 0;
        std::string text;
        if (!comm::readArl(Port, text))
            return 0;
        base::copyZ(Dest, kArlDest, text);
        return 1;
    });
}

QUMA_EXPORT int32_t SendGESISCOMString(int32_t Port, const char *Text)
{
    if (Text == nullptr)
        return -1;
    return base::guarded(-1, [&] { return comm::sendGesis(Port, Text); });
}

QUMA_EXPORT int32_t SendSIGCOMString(int32_t Port, const char *Text)
{
    if (Text == nullptr)
        return -1;
    return base::guarded(-1, [&] { return comm::sendSig(Port, Text); });
}

QUMA_EXPORT int32_t ReadSIGCOMString(int32_t Port, char *Dest)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        Dest[0] = 0;
        std::string text;
        if (!comm::readSig(Port, text))
            return 0;
        base::copyZ(Dest, kSigDest, text);
        return 1;
    });
}

QUMA_EXPORT int32_t GetSIGStatus(int32_t Port, uint16_t *Word1, uint16_t *Word2, int32_t *Value)
{
    if (Word1 == nullptr || Word2 == nullptr || Value == nullptr)
        return 1;
    return base::guarded(1, [&] { return comm::sigStatus(Port, *Word1, *Word2, *Value); });
}

QUMA_EXPORT int32_t SendFHZ621COMString(int32_t Port, const char *Text)
{
    if (Text == nullptr)
        return -1;
    return base::guarded(-1, [&] {
        std::string framed;
        return comm::sendFhz621(Port, Text, framed);
    });
}

QUMA_EXPORT int32_t ReadFHZ621COMString(int32_t Port, char *Dest)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        std::string text;
        if (!comm::readFhz621(Port, text))
            return 0;
        base::copyZ(Dest, kLineDest, text);
        return 1;
    });
}

QUMA_EXPORT int32_t SendBCL40COMString(int32_t Port, const char *Text)
{
    if (Text == nullptr)
        return 0;
    return base::guarded(0, [&] { return comm::sendBcl40(Port, Text); });
}

QUMA_EXPORT void DoFH40GCommand(int32_t Port, int32_t Type, unsigned char *Answer, int32_t MaxLen)
{
    if (Answer == nullptr)
        return;
    base::guarded(0, [&] {
        const std::string answer = comm::fh40gCommand(Port, Type, base::getShortString(Answer));
        base::putShortString(Answer, maxLen(MaxLen), answer);
        return 0;
    });
}

QUMA_EXPORT int32_t DoSPSCommand(int32_t Port, const unsigned char *Command, int32_t Number,
                                 unsigned char *Data, int32_t MaxLen)
{
    if (Command == nullptr || Data == nullptr)
        return -1;
    return base::guarded(-1, [&] {
        std::string data = base::getShortString(Data);
        const int result = comm::spsCommand(Port, base::getShortString(Command), Number, data);
        base::putShortString(Data, maxLen(MaxLen), data);
        return result;
    });
}

QUMA_EXPORT int32_t ReadSPSCOMString(int32_t Port, unsigned char *Dest, int32_t MaxLen)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        std::string text;
        if (!comm::readSps(Port, text))
            return 0;
        base::putShortString(Dest, maxLen(MaxLen), text);
        return 1;
    });
}

QUMA_EXPORT int32_t ReadFandJCOMString(int32_t Port, char *Dest)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        std::string text;
        if (!comm::readFandJ(Port, text))
            return 0;
        base::copyZ(Dest, kLineDest, text);
        return 1;
    });
}

QUMA_EXPORT int32_t ReadGPSNMEAString(int32_t Port, char *Dest)
{
    if (Dest == nullptr)
        return 0;
    return base::guarded(0, [&] {
        std::string text;
        const bool got = comm::readGps(Port, text);
        base::copyZ(Dest, kGpsDest, text);
        return got ? 1 : 0;
    });
}
