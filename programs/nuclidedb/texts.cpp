#include "programs/nuclidedb/texts.h"

#include "base/cp1252.h"
#include "platform/registry.h"

namespace isotabel {

std::string settingsKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
}

void Texts::load()
{
    setLang = setLang2 = nullptr;
    module.reset();
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = settingsKey();
    if (!registry.keyExists(key))
        registry.createKey(key);
    std::string name = registry.readString(key, "LanguageDLL").value_or(kDefaultLanguageModule);
    if (name.empty())
        name = kDefaultLanguageModule;
    module = platform::Module::load(name);
    if (!module)
        return;
    setLang = module->function<TextFn>("SetLangString");
    setLang2 = module->function<TextFn>("SetLang2String");
}

QString Texts::fetch(TextFn f, int n) const
{
    if (!f)
        return {};
    unsigned char buffer[256] = {0};
    f(buffer, uint8_t(n));
    return base::fromCp1252(
        std::string_view(reinterpret_cast<const char *>(buffer + 1), buffer[0]));
}

QString Texts::text(int n) const { return fetch(setLang, n); }
QString Texts::text2(int n) const { return fetch(setLang2, n); }

QString noAmpersands(QString s) { return s.remove(QLatin1Char('&')); }

} // namespace isotabel
