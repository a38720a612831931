#include "ui/languagetexts.h"

#include "base/cp1252.h"
#include "platform/registry.h"

namespace ui {

std::string installationSettingsKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
}

std::string configuredLanguageModule()
{
    const platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string name =
        registry.readString(installationSettingsKey(), "LanguageDLL").value_or(std::string());
    return name.empty() ? std::string(kDefaultLanguageModule) : name;
}

bool LanguageTexts::load(const std::string &moduleName)
{
    unload();
    name = moduleName.empty() ? std::string(kDefaultLanguageModule) : moduleName;
    module = platform::Module::load(name);
    if (!module)
        return false;
    setLang = module->function<TextFn>("SetLangString");
    setLang2 = module->function<TextFn>("SetLang2String");
    setProc = module->function<ProcFn>("SetProcString");
    return loaded();
}

void LanguageTexts::unload()
{
    setLang = setLang2 = nullptr;
    setProc = nullptr;
    module.reset();
}

namespace {

QString shortString(void (*f)(unsigned char *, uint8_t), int n, const QString &fallback)
{
    if (!f || n < 0 || n > 255)
        return fallback;
    unsigned char buffer[256] = {0};
    f(buffer, uint8_t(n));
    if (buffer[0] == 0)
        return fallback;
    return base::fromCp1252(std::string_view(reinterpret_cast<const char *>(buffer + 1), buffer[0]));
}

} // namespace

QString LanguageTexts::text(int n, const QString &fallback) const
{
    return shortString(setLang, n, fallback);
}

QString LanguageTexts::text2(int n, const QString &fallback) const
{
    return shortString(setLang2, n, fallback);
}

QString LanguageTexts::text(const TextId &id) const
{
    const QString fallback = QString::fromUtf8(id.fallback ? id.fallback : "");
    QString t;
    switch (id.table) {
    case TextId::Table::Main:
        t = text(id.number, fallback);
        break;
    case TextId::Table::Second:
        t = text2(id.number, fallback);
        break;
    case TextId::Table::None:
        t = fallback;
        break;
    }
    return t + QString::fromUtf8(id.after ? id.after : "");
}

QString LanguageTexts::proc(int n, const QString &fallback) const
{
    if (!setProc)
        return fallback;
    char buffer[64] = {0};
    setProc(n, buffer);
    return buffer[0] ? base::fromCp1252(buffer) : fallback;
}

} // namespace ui
