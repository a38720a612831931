#pragma once
// The texts of a language module, bound by name as every program of the
// installation binds them: main texts ("SetLangString"), the second table
// ("SetLang2String") and procedure texts ("SetProcString"), fetched by number.
// The companion programs keep one of these for their window texts; without a
// module (or for a number the module has no text for) the caller's fallback
// is given.
#include "platform/module.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

inline constexpr const char *kDefaultLanguageModule = "QUMALANGENGLISH32.DLL";

// "Software\Vandrel\winQUMA32\<installation section>" of the running installation.
std::string installationSettingsKey();

// The module named by "LanguageDLL" under the installation's key of the
// current user; the English module when the value is missing or empty.
std::string configuredLanguageModule();

// A text of a language module named where it is used: number `number` of
// the main or second table, `fallback` when the module has no text for it,
// and `after` appended to either. Table None is the fallback alone.
struct TextId {
    enum class Table : uint8_t { None, Main, Second } table = Table::None;
    int number = 0;
    const char *fallback = "";
    const char *after = "";
};

constexpr TextId mainText(int number, const char *fallback, const char *after = "")
{
    return {TextId::Table::Main, number, fallback, after};
}
constexpr TextId secondText(int number, const char *fallback, const char *after = "")
{
    return {TextId::Table::Second, number, fallback, after};
}
constexpr TextId fixedText(const char *text) { return {TextId::Table::None, 0, text, ""}; }

class LanguageTexts {
public:
    // Loads the module of that file name (the English module for an empty
    // name); a module loaded before is freed first. False when it cannot be
    // loaded: every text is the fallback then.
    bool load(const std::string &moduleName);
    void unload();
    bool loaded() const { return setLang != nullptr; }
    // The name asked for at the last load (the default before any).
    const std::string &moduleName() const { return name; }
    // The loaded module (null when none), for a library that takes its
    // texts from the same module.
    platform::Module *handle() const { return module.get(); }

    QString text(int n, const QString &fallback = {}) const;
    QString text2(int n, const QString &fallback = {}) const;
    QString proc(int n, const QString &fallback = {}) const;
    QString text(const TextId &id) const;

private:
    using TextFn = void (*)(unsigned char *, uint8_t);
    using ProcFn = char *(*)(int32_t, char *);
    std::unique_ptr<platform::Module> module;
    std::string name = kDefaultLanguageModule;
    TextFn setLang = nullptr;
    TextFn setLang2 = nullptr;
    ProcFn setProc = nullptr;
};

} // namespace ui
