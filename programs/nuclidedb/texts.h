#pragma once
// The language module of the installation, loaded by name as the main program
// does: the value "LanguageDLL" of the installation's settings (the English
// module when unset). Texts are fetched by number; without a module every text
// is empty.
#include "platform/module.h"

#include <QtCore/QString>

#include <memory>
#include <string>

namespace isotabel {

inline constexpr const char *kDefaultLanguageModule = "QUMALANGENGLISH32.DLL";

// "Software\Vandrel\winQUMA32\<installation section>" of the current user.
std::string settingsKey();

class Texts {
public:
    // Loads the module named in the settings; the settings key is created
    // when it is missing. A module loaded before is freed first.
    void load();
    bool loaded() const { return setLang != nullptr; }
    // Main text n and second-table text n (empty without a module).
    QString text(int n) const;
    QString text2(int n) const;

private:
    using TextFn = void (*)(unsigned char *, uint8_t);
    QString fetch(TextFn f, int n) const;
    std::unique_ptr<platform::Module> module;
    TextFn setLang = nullptr;
    TextFn setLang2 = nullptr;
};

// The text with every '&' removed.
QString noAmpersands(QString s);

} // namespace isotabel
