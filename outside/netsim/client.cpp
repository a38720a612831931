#include "outside/netsim/client.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace netsim {

void copyText(char *dest, const std::string &text)
{
    if (!dest)
        return;
    const size_t n = std::min(text.size(), kTextCapacity - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

std::string shortText(const unsigned char *s)
{
    if (!s)
        return {};
    return std::string(reinterpret_cast<const char *>(s + 1), s[0]);
}

void putShort(unsigned char *dest, const std::string &text)
{
    if (!dest)
        return;
    const size_t n = std::min<size_t>(text.size(), 255);
    dest[0] = static_cast<unsigned char>(n);
    std::memcpy(dest + 1, text.data(), n);
}

int32_t *Mirror::data()
{
    std::call_once(once, [this] { counts = std::make_unique<int32_t[]>(kCapacity); });
    return counts.get();
}

bool Mirror::refresh(Link &link, int32_t netIndex, const std::string &instrument)
{
    Frame request, reply;
    request.op = OpChannels;
    request.port = netIndex;
    request.reg[0] = 0;
    request.reg[1] = kCapacity;
    request.setText(instrument);
    if (!link.call(request, reply))
        return false;
    // Only whole counts the reply really holds, never more than the room here.
    const size_t n = std::min<size_t>(reply.payload.size() / 4, kCapacity);
    int32_t *out = data();
    std::lock_guard<std::mutex> guard(writer);
    for (size_t i = 0; i < n; ++i)
        out[i] = getInt32(reply.payload.data() + 4 * i);
    std::fill(out + n, out + kCapacity, 0);
    return true;
}

int32_t runCommand(Link &link, Mirror &mirror, int32_t netIndex, const std::string &instrument,
                   int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx)
{
    if (ax == kCmdSpectrumAddress || (ax == kCmdSubSpectrumAddress && bx == 0)) {
        if (!mirror.refresh(link, netIndex, instrument))
            return -1;
        cx = static_cast<int64_t>(reinterpret_cast<intptr_t>(mirror.data()));
        return 0;
    }
    if (ax == kCmdSubSpectrumAddress) {
        cx = 0; // the instruments keep no sub-spectra
        return 0;
    }
    if (ax == kCmdUpdateDevice)
        return mirror.refresh(link, netIndex, instrument) ? 0 : -1;

    Frame request, reply;
    request.op = OpCommand;
    request.port = netIndex;
    request.reg[0] = ax;
    request.reg[1] = bx;
    request.reg[2] = cx;
    request.reg[3] = dx;
    request.setText(instrument);
    if (!link.call(request, reply))
        return link.isOpen() ? 0 : -1; // an error answer leaves the registers
    if (ax == kCmdSerialText || ax == kCmdStartTimeText || ax == kCmdStopTimeText) {
        copyText(reinterpret_cast<char *>(static_cast<intptr_t>(cx)), reply.text());
        return 0;
    }
    bx = reply.reg[1];
    cx = reply.reg[2];
    dx = reply.reg[3];
    return 0;
}

} // namespace netsim
