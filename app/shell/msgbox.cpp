#include "app/shell/msgbox.h"

#include "base/shortstring.h"
#include "include/Qumaint32.h"

namespace shell {

namespace {

std::string languageText(uint8_t index)
{
    unsigned char buffer[256] = {0};
    SetLangString(buffer, index);
    return base::getShortString(buffer);
}

} // namespace

ButtonTexts languageButtonTexts()
{
    return {languageText(20), languageText(19), languageText(135), languageText(136)};
}

MessageBoxHost::MessageBoxHost(QWidget *owner) : ui::DialogHost(owner, languageButtonTexts) {}

} // namespace shell
