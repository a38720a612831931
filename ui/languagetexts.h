#pragma once
// The texts of a language module, bound by name as every program of the
// installation binds them: main texts ("SetLangString"), the second and third
// tables ("SetLang2String", "SetLang3String") and procedure texts
// ("SetProcString"), fetched by number. The companion programs keep one of
// these for their window texts; without a module (or an entry, or for a number
// the module has no text for) the caller's fallback is given.
#include "platform/module.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

inline constexpr const char *kDefaultLanguageModule = "QUMALANGENGLISH32.DLL";

// "Software\Vandrel\winQUMA32\<installation section>" of the running installation.
std::string installationSettingsKey();

// The module named by "LanguageDLL" under the installation's key of the
// current user; the English module when the value is missing or empty.
std::string configuredLanguageModule();

// A text of a language module named where it is used: number `number` of
// the main, second or third table, `fallback` when the module has no text
// for it, and `after` appended to either. Table None is the fallback alone.
struct TextId {
    enum class Table : uint8_t { None, Main, Second, Third } table = Table::None;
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
constexpr TextId thirdText(int number, const char *fallback, const char *after = "")
{
    return {TextId::Table::Third, number, fallback, after};
}
constexpr TextId fixedText(const char *text) { return {TextId::Table::None, 0, text, ""}; }

// The one decoding of a language module's text (Windows-1252 bytes): every
// window shows module texts through it, never as UTF-8 or Latin-1.
QString moduleText(std::string_view bytes);
// A short string (length byte, then the bytes) of a module, decoded.
QString moduleShortString(const unsigned char *shortString);

// The accelerator letter of a caption ("&Save" -> 's'), 0 when it has none.
QChar acceleratorOf(const QString &caption);
// The caption with its accelerator on a letter that none of the other
// captions of the same window takes: unchanged when its own letter is free,
// else the '&' moves to the first free letter of the text (unchanged when
// there is none).
QString freeAccelerator(const QString &caption, const QStringList &others);

// Qt's own translations (its standard dialogs: printing, files, colours)
// for the language of a language module, installed in the application in
// place of those of an earlier call; none for English. False when Qt has no
// translation of that language here.
bool installQtTranslation(const std::string &moduleName);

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
    // Third table: numbers 0..65535; a module without the entry gives the
    // fallback.
    QString text3(int n, const QString &fallback = {}) const;
    QString proc(int n, const QString &fallback = {}) const;
    QString text(const TextId &id) const;

private:
    using TextFn = void (*)(unsigned char *, uint8_t);
    using Text3Fn = void (*)(unsigned char *, uint16_t);
    using ProcFn = char *(*)(int32_t, char *);
    std::unique_ptr<platform::Module> module;
    std::string name = kDefaultLanguageModule;
    TextFn setLang = nullptr;
    TextFn setLang2 = nullptr;
    Text3Fn setLang3 = nullptr;
    ProcFn setProc = nullptr;
};

} // namespace ui
