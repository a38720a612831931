#include "programs/editor/texts.h"

#include "platform/registry.h"

#include <charconv>

namespace editor {

std::string settingsKey() { return ui::installationSettingsKey(); }

std::optional<std::string> readSetting(const char *name)
{
    const platform::Registry registry(platform::Registry::Hive::CurrentUser);
    return registry.readString(settingsKey(), name);
}

int readIntSetting(const char *name, int fallback)
{
    const std::optional<std::string> text = readSetting(name);
    if (!text)
        return fallback;
    int value = 0;
    const char *end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, value);
    return error == std::errc() && at == end ? value : fallback;
}

bool writeIntSetting(const char *name, int value)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = settingsKey();
    return registry.keyExists(key) && registry.writeString(key, name, std::to_string(value));
}

void Texts::load()
{
    LanguageTexts::load(readSetting("LanguageDLL").value_or(std::string()));
}

QString stripFirstAmpersand(QString s)
{
    if (const qsizetype at = s.indexOf(QLatin1Char('&')); at >= 0)
        s.remove(at, 1);
    return s;
}

} // namespace editor
