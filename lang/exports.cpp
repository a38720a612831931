// The five entries of a language module. Each writes into the caller's buffer
// only when it has something to write, and lets no exception out.
#include "lang/tables.h"

#include <cstring>
#include <string>

#if __has_include("base/export.h")
#include "base/export.h"
#else
#define QUMA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Writes text as a short string (length byte, then at most 255 characters).
void putShort(unsigned char *dest, std::string_view text)
{
    const size_t n = std::min<size_t>(text.size(), 255);
    std::memmove(dest + 1, text.data(), n);
    dest[0] = static_cast<unsigned char>(n);
}

} // namespace

QUMA_EXPORT void SetLangString(unsigned char *Dest, uint8_t Index)
{
    try {
        if (const char *text = lang::mainText(Index); text && Dest)
            putShort(Dest, text);
    } catch (...) {
    }
}

QUMA_EXPORT void SetLang2String(unsigned char *Dest, uint8_t Index)
{
    try {
        if (const char *text = lang::secondText(Index); text && Dest)
            putShort(Dest, text);
    } catch (...) {
    }
}

QUMA_EXPORT char *SetProcString(int32_t Index, char *Dest)
{
    try {
        if (const char *text = lang::procText(Index); text && Dest)
            std::memcpy(Dest, text, std::strlen(text) + 1);
    } catch (...) {
    }
    return Dest;
}

QUMA_EXPORT void SetTCPErrorString(unsigned char *Dest, uint16_t Code)
{
    try {
        if (Dest)
            putShort(Dest, lang::tcpErrorText(Code));
    } catch (...) {
    }
}

QUMA_EXPORT void SetMenuString(unsigned char *Dest, const unsigned char *Key)
{
    try {
        if (!Dest || !Key)
            return;
        // Copy the key first: callers may pass the same buffer twice.
        const std::string key(reinterpret_cast<const char *>(Key + 1), Key[0]);
        const char *caption = lang::menuCaption(key);
        putShort(Dest, caption ? std::string_view(caption) : std::string_view(key));
    } catch (...) {
    }
}
