#include "base/shortstring.h"

#include <algorithm>
#include <cstring>

namespace base {

void putShortString(unsigned char *dst, std::size_t maxLen, std::string_view text)
{
    if (!dst)
        return;
    const std::size_t n = std::min({text.size(), maxLen, kShortStringMax});
    dst[0] = static_cast<unsigned char>(n);
    if (n)
        std::memcpy(dst + 1, text.data(), n);
}

void putShortString(unsigned char *dst, std::string_view text)
{
    putShortString(dst, kShortStringMax, text);
}

std::string getShortString(const unsigned char *src, std::size_t maxLen)
{
    if (!src)
        return {};
    const std::size_t n = std::min<std::size_t>({src[0], maxLen, kShortStringMax});
    return std::string(reinterpret_cast<const char *>(src + 1), n);
}

std::string keepingBothEnds(std::string_view text)
{
    constexpr std::size_t kHead = 80;
    constexpr std::string_view kCut = "...";
    if (text.size() <= kShortStringMax)
        return std::string(text);
    std::string out(text.substr(0, kHead));
    out += kCut;
    out += text.substr(text.size() - (kShortStringMax - kHead - kCut.size()));
    return out;
}

std::string getShortString(const unsigned char *src)
{
    return getShortString(src, kShortStringMax);
}

std::size_t copyZ(char *dst, std::size_t capacity, std::string_view src)
{
    if (!dst || capacity == 0)
        return 0;
    const std::size_t n = std::min(src.size(), capacity - 1);
    if (n)
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n;
}

} // namespace base
