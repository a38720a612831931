// Forwarders to the bound language module.
#include "core/texts.h"

#include "base/shortstring.h"
#include "core/internal.h"
#include "platform/module.h"

#include <cstring>
#include <mutex>

namespace core {
namespace {

struct Language {
    void (*setLangString)(unsigned char *, uint8_t) = nullptr;
    void (*setLang2String)(unsigned char *, uint8_t) = nullptr;
    void (*setLang3String)(unsigned char *, uint16_t) = nullptr;
    char *(*setProcString)(int32_t, char *) = nullptr;
    void (*setTcpErrorString)(unsigned char *, uint16_t) = nullptr;
    void (*setMenuString)(unsigned char *, const unsigned char *) = nullptr;
};

Language &language()
{
    static Language l;
    return l;
}

} // namespace

void bindLanguageModule(const platform::Module *m)
{
    Language l;
    if (m) {
        l.setLangString = m->function<decltype(l.setLangString)>("SetLangString");
        l.setLang2String = m->function<decltype(l.setLang2String)>("SetLang2String");
        l.setLang3String = m->function<decltype(l.setLang3String)>("SetLang3String");
        l.setProcString = m->function<decltype(l.setProcString)>("SetProcString");
        l.setTcpErrorString = m->function<decltype(l.setTcpErrorString)>("SetTCPErrorString");
        l.setMenuString = m->function<decltype(l.setMenuString)>("SetMenuString");
    }
    language() = l;
}

std::string langString(uint8_t index)
{
    unsigned char text[256] = {};
    if (language().setLangString)
        language().setLangString(text, index);
    return base::getShortString(text);
}

std::string lang2String(uint8_t index)
{
    unsigned char text[256] = {};
    if (language().setLang2String)
        language().setLang2String(text, index);
    return base::getShortString(text);
}

std::string lang3String(uint16_t index)
{
    unsigned char text[256] = {};
    if (language().setLang3String)
        language().setLang3String(text, index);
    return base::getShortString(text);
}

std::string procString(int32_t index)
{
    char text[256] = {};
    if (language().setProcString)
        language().setProcString(index, text);
    text[255] = 0;
    return text;
}

} // namespace core

using core::language;

namespace {

// A numbered text of the bound language module into dest; an empty text
// where no module (or no such entry) is bound.
template <typename Entry, typename Index>
void forwardText(Entry entry, unsigned char *dest, Index index)
{
    if (!dest)
        return;
    if (entry)
        entry(dest, index);
    else
        dest[0] = 0;
}

} // namespace

QUMA_EXPORT void LoadLanguageDllFunctions(void *module)
{
    core::guarded([&] { core::bindLanguageModule(static_cast<const platform::Module *>(module)); });
}

QUMA_EXPORT void SetLangString(unsigned char *dest, uint8_t index)
{
    forwardText(language().setLangString, dest, index);
}

QUMA_EXPORT void SetLang2String(unsigned char *dest, uint8_t index)
{
    forwardText(language().setLang2String, dest, index);
}

QUMA_EXPORT void SetLang3String(unsigned char *dest, uint16_t index)
{
    forwardText(language().setLang3String, dest, index);
}

QUMA_EXPORT char *SetProcString(int32_t index, char *dest)
{
    if (!dest)
        return dest;
    if (language().setProcString)
        return language().setProcString(index, dest);
    dest[0] = 0;
    return dest;
}

QUMA_EXPORT void SetTCPErrorString(unsigned char *dest, uint16_t code)
{
    if (!dest)
        return;
    if (language().setTcpErrorString)
        language().setTcpErrorString(dest, code);
    else
        dest[0] = 0;
}

QUMA_EXPORT void SetMenuString(unsigned char *dest, const unsigned char *key)
{
    if (!dest)
        return;
    if (language().setMenuString) {
        language().setMenuString(dest, key);
        return;
    }
    if (key)
        std::memmove(dest, key, static_cast<size_t>(key[0]) + 1);
    else
        dest[0] = 0;
}
