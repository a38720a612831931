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

QString Texts::longLineWarning(int line) const
{
    const QString module = QString::fromStdString(moduleName()).toUpper();
    QString text;
    if (loaded() && module.contains(QLatin1String("DEUTSCH")))
        text = QString::fromUtf8("Zeile %1 ist länger als 126 Zeichen; gespeichert werden nur "
                                 "die ersten 126. Trotzdem speichern?");
    else if (loaded() && module.contains(QLatin1String("FRANCAIS")))
        text = QString::fromUtf8("La ligne %1 dépasse 126 caractères ; seuls les 126 premiers "
                                 "seront enregistrés. Enregistrer quand même ?");
    else if (loaded() && module.contains(QLatin1String("ITALIANO")))
        text = QString::fromUtf8("La riga %1 supera 126 caratteri; saranno salvati solo i primi "
                                 "126. Salvare comunque?");
    else
        text = QStringLiteral("Line %1 is longer than 126 characters; only its first 126 are "
                              "saved. Save anyway?");
    return text.arg(line);
}

QString stripFirstAmpersand(QString s)
{
    if (const qsizetype at = s.indexOf(QLatin1Char('&')); at >= 0)
        s.remove(at, 1);
    return s;
}

} // namespace editor
