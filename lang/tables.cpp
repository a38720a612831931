#include "lang/tables.h"

#include <algorithm>

namespace lang {

const char *mainText(uint8_t index) { return kTables.main[index]; }

const char *secondText(uint8_t index) { return kTables.second[index]; }

const char *thirdText(uint16_t index)
{
    const NumberedText *end = kTables.third + kTables.thirdCount;
    const NumberedText *it =
        std::lower_bound(kTables.third, end, index,
                         [](const NumberedText &t, uint16_t n) { return t.number < n; });
    return it != end && it->number == index ? it->text : nullptr;
}

const char *procText(int32_t index)
{
    if (index < 0 || index >= kProcCount)
        return nullptr;
    return kTables.proc[index];
}

const char *tcpErrorText(uint16_t code)
{
    const TcpText *end = kTables.tcp + kTables.tcpCount;
    const TcpText *it = std::lower_bound(kTables.tcp, end, code,
                                         [](const TcpText &t, uint16_t c) { return t.code < c; });
    return it != end && it->code == code ? it->text : kTables.tcpOther;
}

namespace {

// Menu keys are ASCII, so folding ASCII letters is all the case rule needs;
// any other byte must match exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

} // namespace

const char *menuCaption(std::string_view key)
{
    for (size_t i = 0; i < kTables.menuCount; ++i) {
        if (equalNoCase(key, kTables.menu[i].key))
            return kTables.menu[i].caption;
    }
    return nullptr;
}

} // namespace lang
