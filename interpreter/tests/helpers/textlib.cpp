// A customer library for the GetString command, written to the command's
// signature: (buffer, number), the buffer of 256 bytes getting a short
// string (length byte, then the text).
#include <cstdint>
#include <cstdio>
#include <cstring>

#define TEXTLIB_ENTRY extern "C" __attribute__((visibility("default")))

TEXTLIB_ENTRY void NumberText(unsigned char *buffer, int32_t number)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "Nr %d", number);
    buffer[0] = static_cast<unsigned char>(n);
    std::memcpy(buffer + 1, text, size_t(n));
}

