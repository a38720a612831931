// A language module made before the third table: the five older entries,
// each answering with a fixed text, and no SetLang3String.
#include <cstdint>
#include <cstring>

namespace {

void put(unsigned char *dest, const char *text)
{
    if (!dest)
        return;
    const size_t n = std::strlen(text);
    dest[0] = static_cast<unsigned char>(n);
    std::memcpy(dest + 1, text, n);
}

} // namespace

#define ENTRY extern "C" __attribute__((visibility("default")))

ENTRY void SetLangString(unsigned char *Dest, uint8_t) { put(Dest, "older main"); }
ENTRY void SetLang2String(unsigned char *Dest, uint8_t) { put(Dest, "older second"); }
ENTRY char *SetProcString(int32_t, char *Dest)
{
    if (Dest)
        std::strcpy(Dest, " older");
    return Dest;
}
ENTRY void SetTCPErrorString(unsigned char *Dest, uint16_t) { put(Dest, "older socket error"); }
ENTRY void SetMenuString(unsigned char *Dest, const unsigned char *) { put(Dest, "older menu"); }
