// The six entries of a language module. Each writes into the caller's buffer
// only when it has something to write, and lets no exception out.
#include "base/export.h"
#include "base/guard.h"
#include "base/shortstring.h"
#include "lang/tables.h"

#include <string>

using base::putShortString;

QUMA_EXPORT void SetLangString(unsigned char *Dest, uint8_t Index)
{
    base::guarded([&] {
        if (const char *text = lang::mainText(Index); text && Dest)
            putShortString(Dest, text);
    });
}

QUMA_EXPORT void SetLang2String(unsigned char *Dest, uint8_t Index)
{
    base::guarded([&] {
        if (const char *text = lang::secondText(Index); text && Dest)
            putShortString(Dest, text);
    });
}

QUMA_EXPORT void SetLang3String(unsigned char *Dest, uint16_t Index)
{
    base::guarded([&] {
        if (const char *text = lang::thirdText(Index); text && Dest)
            putShortString(Dest, text);
    });
}

QUMA_EXPORT char *SetProcString(int32_t Index, char *Dest)
{
    try {
        if (const char *text = lang::procText(Index); text && Dest)
            base::copyZ(Dest, lang::kProcBufferBytes, text);
    } catch (...) {
    }
    return Dest;
}

QUMA_EXPORT void SetTCPErrorString(unsigned char *Dest, uint16_t Code)
{
    base::guarded([&] {
        if (Dest)
            putShortString(Dest, lang::tcpErrorText(Code));
    });
}

QUMA_EXPORT void SetMenuString(unsigned char *Dest, const unsigned char *Key)
{
    base::guarded([&] {
        if (!Dest || !Key)
            return;
        // Copy the key first: callers may pass the same buffer twice.
        const std::string key = base::getShortString(Key);
        const char *caption = lang::menuCaption(key);
        putShortString(Dest, caption ? std::string_view(caption) : std::string_view(key));
    });
}
