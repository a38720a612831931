// libFuzzer target over the readers and formatters that take outside text:
// number and date parsing, format texts, pictures and date patterns.
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    double d = 0;
    int64_t i = 0;
    base::parseDouble(text, d);
    base::parseInt(text, i);
    base::parseDateTime(text, d);
    base::formatFloat(text, 1234.5678);
    base::formatFloat(text, -0.000123);
    base::formatDateTime(text, 45356.598);
    std::string error;
    base::safeFormat(text, {1, 2.5, "text", -7, 1e300}, &error);
    base::utf8ToCp1252(base::cp1252ToUtf8(text));
    base::utf8ToCp1252(text);
    return 0;
}
