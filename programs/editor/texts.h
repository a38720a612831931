#pragma once
// The editor's settings and language texts. Settings are text values of the
// installation's section under the user's key "Software\Vandrel\winQUMA32";
// the key is only read when it exists and never created by the editor. The
// language module is the one named there by "LanguageDLL" (the English
// module when unset), loaded by name.
#include "ui/languagetexts.h"

#include <QtCore/QString>

#include <optional>
#include <string>

namespace editor {

using ui::kDefaultLanguageModule;

// "Software\Vandrel\winQUMA32\<installation section>".
std::string settingsKey();
// A text value of the key; nothing when the key or value is missing.
std::optional<std::string> readSetting(const char *name);
// An integer value; `fallback` when missing or not a number.
int readIntSetting(const char *name, int fallback);
// Writes a value as text, only when the key exists; false otherwise.
bool writeIntSetting(const char *name, int value);

class Texts : public ui::LanguageTexts {
public:
    // Loads the module named in the settings; a module loaded before is freed.
    void load();
};

// The text with its first '&' removed (tool button hints).
QString stripFirstAmpersand(QString s);

} // namespace editor
