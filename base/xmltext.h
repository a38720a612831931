#pragma once
// Text in the XML documents the suite writes (the XML spectrum document and
// the N42 documents), escaped by one rule for all of them.
#include <string>
#include <string_view>

namespace base {

// A character that XML 1.0 does not allow in a document: the control
// characters other than tab, line feed and carriage return.
constexpr bool notAllowedInXml(char c)
{
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// CP1252 text as XML character data or an attribute value, in UTF-8: the
// five markup characters as their entity references (&amp; &lt; &gt;
// &quot; &apos;), and every character XML does not allow as a blank, which
// keeps the words on either side apart.
std::string xmlEscaped(std::string_view cp1252);

} // namespace base
