#pragma once
// The language module of the installation, loaded by name as the main program
// does: the value "LanguageDLL" of the installation's settings (the English
// module when unset). Texts are fetched by number; without a module every text
// is empty.
#include "ui/languagetexts.h"

#include <QtCore/QString>

#include <string>

namespace isotabel {

using ui::kDefaultLanguageModule;

// "Software\Vandrel\winQUMA32\<installation section>" of the current user.
inline std::string settingsKey() { return ui::installationSettingsKey(); }

class Texts : public ui::LanguageTexts {
public:
    // Loads the module named in the settings; the settings key is created
    // when it is missing. A module loaded before is freed first.
    void load();
};

// The text with every '&' removed.
QString noAmpersands(QString s);

} // namespace isotabel
