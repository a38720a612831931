#include "programs/isotabel/texts.h"

#include "platform/registry.h"

namespace isotabel {

void Texts::load()
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = settingsKey();
    if (!registry.keyExists(key))
        registry.createKey(key);
    LanguageTexts::load(registry.readString(key, "LanguageDLL").value_or(std::string()));
}

QString noAmpersands(QString s) { return s.remove(QLatin1Char('&')); }

} // namespace isotabel
