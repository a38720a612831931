// libFuzzer target over the reading of script and text files: whether bytes
// without a byte-order mark read as UTF-8, and the text a file gives by its
// mark or by what it holds. Besides memory faults, the target stops on a
// text that reads otherwise than Qt's own decoder reads it, and on a text
// taken as code page 1252 that does not give its bytes back.
#include "base/cp1252.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool beyondAscii(std::string_view bytes)
{
    for (unsigned char b : bytes)
        if (b >= 0x80)
            return true;
    return false;
}

// Whether Qt's decoder takes every byte as UTF-8: then its text encodes back
// to the same bytes (a byte it cannot read becomes U+FFFD, which does not).
bool qtReadsAsUtf8(std::string_view bytes)
{
    const QByteArray in(bytes.data(), qsizetype(bytes.size()));
    return QString::fromUtf8(in).toUtf8() == in;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const bool utf8 = base::readsAsUtf8(bytes);
    const QString text = base::fromFileText(bytes);
    const bool utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    const bool marked =
        utf8Mark || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
    // Qt's decoder drops a leading UTF-8 mark, so it answers for the rest.
    if (!utf8Mark)
        require(utf8 == (beyondAscii(bytes) && qtReadsAsUtf8(bytes)));
    if (!marked) {
        if (utf8) {
            require(text.toUtf8() == QByteArray(bytes.data(), qsizetype(bytes.size())));
            require(base::utf8ToCp1252(bytes) == base::toCp1252(text));
        } else {
            // Code page 1252 holds every byte: the text gives them all back.
            require(base::toCp1252(text) == bytes);
            require(base::fileSystemName(bytes) == text.toStdString());
        }
    }
    return 0;
}
