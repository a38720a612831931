#include "ui/languagetexts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QPointer>
#include <QtCore/QTranslator>

#include "base/cp1252.h"
#include "platform/registry.h"
#include "ui/qttextsupplement.h"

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
    setLang3 = module->function<Text3Fn>("SetLang3String");
    setProc = module->function<ProcFn>("SetProcString");
    return loaded();
}

void LanguageTexts::unload()
{
    setLang = setLang2 = nullptr;
    setLang3 = nullptr;
    setProc = nullptr;
    module.reset();
}

QString moduleText(std::string_view bytes) { return base::fromCp1252(bytes); }

QString moduleShortString(const unsigned char *shortString)
{
    if (!shortString)
        return {};
    return moduleText(
        std::string_view(reinterpret_cast<const char *>(shortString + 1), shortString[0]));
}

QChar acceleratorOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1].toLower();
        ++i; // "&&" is a plain ampersand
    }
    return {};
}

QString freeAccelerator(const QString &caption, const QStringList &others)
{
    QString taken;
    for (const QString &o : others)
        if (const QChar c = acceleratorOf(o); !c.isNull())
            taken += c;
    const QChar own = acceleratorOf(caption);
    if (!own.isNull() && !taken.contains(own))
        return caption;
    // The text without its single ampersands ("&&" stays).
    QString plain;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&') {
            plain += "&&";
            ++i;
        } else if (caption[i] != '&') {
            plain += caption[i];
        }
    }
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i] == '&') {
            ++i;
            continue;
        }
        if (plain[i].isLetterOrNumber() && !taken.contains(plain[i].toLower()))
            return plain.left(i) + '&' + plain.mid(i);
    }
    return caption;
}

bool installQtTranslation(const std::string &moduleName)
{
    static QPointer<QTranslator> installed, supplement;
    for (QPointer<QTranslator> *t : {&installed, &supplement})
        if (*t) {
            QCoreApplication::removeTranslator(*t);
            delete *t;
        }
    const QString module = QString::fromStdString(moduleName).toUpper();
    QString language;
    if (module.contains("DEUTSCH"))
        language = "de";
    else if (module.contains("FRANCAIS"))
        language = "fr";
    else if (module.contains("ITALIANO"))
        language = "it";
    if (language.isEmpty() || !QCoreApplication::instance())
        return false;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    // What Qt's translation of the language leaves English.
    auto *missing = new QtTextSupplement(language, QCoreApplication::instance());
    if (missing->isEmpty()) {
        delete missing;
    } else {
        QCoreApplication::installTranslator(missing);
        supplement = missing;
    }
    return true;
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
    return moduleShortString(buffer);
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

QString LanguageTexts::text3(int n, const QString &fallback) const
{
    if (!setLang3 || n < 0 || n > 0xFFFF)
        return fallback;
    unsigned char buffer[256] = {0};
    setLang3(buffer, uint16_t(n));
    return buffer[0] ? moduleShortString(buffer) : fallback;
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
    case TextId::Table::Third:
        t = text3(id.number, fallback);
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
    buffer[sizeof buffer - 1] = 0;
    return buffer[0] ? moduleText(buffer) : fallback;
}

} // namespace ui
