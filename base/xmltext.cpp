// Text in the XML documents the suite writes (see xmltext.h).
#include "base/xmltext.h"

#include "base/cp1252.h"

namespace base {

std::string xmlEscaped(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += notAllowedInXml(c) ? ' ' : c;
        }
    }
    return cp1252ToUtf8(out);
}

} // namespace base
