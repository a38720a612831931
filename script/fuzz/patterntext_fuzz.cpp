// libFuzzer target over the writer of both languages' regular expressions
// (patterntext.h): the input's first byte chooses the language and the
// flags, the rest is the pattern (bytes as Latin-1 characters). A pattern
// the JScript side calls faithful must be one PCRE2 reads, and its groups
// must map onto PCRE2's; the writer must never loop or run out of stack.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/patterntext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    std::u16string pattern;
    for (size_t k = 1; k < size; ++k)
        pattern += char16_t(data[k]);
    scriptregex::PatternOptions o;
    o.dialect = choice & 1 ? scriptregex::Dialect::VBScript : scriptregex::Dialect::JScript;
    o.ignoreCase = choice & 2;
    o.multiline = choice & 4;
    o.unicode = (choice & 8) && o.dialect == scriptregex::Dialect::JScript;
    o.emptyChecks = o.dialect == scriptregex::Dialect::JScript;
    const scriptregex::PatternText t = scriptregex::translatePattern(pattern, o);
    if (!t.readable || t.fidelity == scriptregex::PatternText::Fidelity::None ||
        o.dialect == scriptregex::Dialect::VBScript)
        return 0;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.text.data()), t.text.size(),
                                     t.options, &error, &offset, nullptr);
    if (!code)
        std::abort(); // a faithful translation PCRE2 cannot read
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    for (int g = 1; g <= t.groups; ++g)
        if (t.groupOf[size_t(g)] < 1 || uint32_t(t.groupOf[size_t(g)]) > groups)
            std::abort();
    pcre2_code_free(code);
    return 0;
}
