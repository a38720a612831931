#include "ui/qttextsupplement.h"

#include <cstring>
#include <iterator>

namespace ui {

namespace {

struct Row {
    const char *context, *source;
    const char *text[2]; // French, Italian (UTF-8)
};

// Context and source text exactly as Qt's print support asks for them.
constexpr Row kRows[] = {
    {"QPrintSettingsOutput", "Pages", {"Pages", "Pagine"}},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated "
     "by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     {"Indiquez les pages ou les plages s\u00e9par\u00e9es par des virgules. Une plage se donne "
      "par deux nombres s\u00e9par\u00e9s par un trait d'union. Par exemple : 3,5-7,9 imprime "
      "les pages 3, 5, 6, 7 et 9.",
      "Indicare le pagine o gli intervalli separati da virgole. Un intervallo si indica con due "
      "numeri separati da un trattino. Ad esempio: 3,5-7,9 stampa le pagine 3, 5, 6, 7 e 9."}},
    {"QPrintSettingsOutput",
     "Double Sided Printing",
     {"Impression recto verso", "Stampa fronte/retro"}},
    {"QPrintSettingsOutput", "Off", {"D\u00e9sactiv\u00e9e", "Disattivata"}},
    {"QPrintSettingsOutput",
     "Long side binding",
     {"Reliure c\u00f4t\u00e9 long", "Rilegatura lato lungo"}},
    {"QPrintSettingsOutput",
     "Short side binding",
     {"Reliure c\u00f4t\u00e9 court", "Rilegatura lato corto"}},
    {"QPrintDialog",
     "Invalid Pages Definition",
     {"D\u00e9finition des pages non valide", "Definizione delle pagine non valida"}},
    {"QPrintDialog",
     "%1 does not follow the correct syntax. Please use ',' to separate ranges and pages, '-' to "
     "define ranges and make sure ranges do not intersect with each other.",
     {"%1 n'a pas la bonne syntaxe. S\u00e9parez les plages et les pages par \u00ab , \u00bb, "
      "d\u00e9finissez les plages par \u00ab - \u00bb et veillez \u00e0 ce qu'elles ne se "
      "chevauchent pas.",
      "%1 non ha la sintassi corretta. Separare intervalli e pagine con ',', indicare gli "
      "intervalli con '-' e fare in modo che gli intervalli non si sovrappongano."}},
    {"QPrintDialog",
     "Duplex Settings Conflicts",
     {"Conflit des r\u00e9glages recto verso", "Conflitto nelle impostazioni fronte/retro"}},
    {"QPrintDialog",
     "There are conflicts in duplex settings. Do you want to fix them?",
     {"Les r\u00e9glages recto verso sont en conflit. Voulez-vous les corriger ?",
      "Le impostazioni fronte/retro sono in conflitto. Correggerle?"}},
    {"QPrintPropertiesDialog",
     "Printer Properties",
     {"Propri\u00e9t\u00e9s de l'imprimante", "Propriet\u00e0 della stampante"}},
    {"QPrintPropertiesDialog",
     "Advanced Option Conflicts",
     {"Conflit des options avanc\u00e9es", "Conflitto nelle opzioni avanzate"}},
    {"QPrintPropertiesDialog",
     "There are conflicts in some advanced options. Do you want to fix them?",
     {"Certaines options avanc\u00e9es sont en conflit. Voulez-vous les corriger ?",
      "Alcune opzioni avanzate sono in conflitto. Correggerle?"}},
    {"QPrintPropertiesDialog",
     "Page Setup Conflicts",
     {"Conflit de mise en page", "Conflitto nell'impostazione della pagina"}},
    {"QPrintPropertiesDialog",
     "There are conflicts in page setup options. Do you want to fix them?",
     {"Les options de mise en page sont en conflit. Voulez-vous les corriger ?",
      "Le opzioni di impostazione della pagina sono in conflitto. Correggerle?"}},
    {"QPrintPropertiesWidget", "Advanced", {"Avanc\u00e9", "Avanzate"}},
    {"QPrintPropertiesWidget",
     "There are conflicts in some options. Please fix them.",
     {"Certaines options sont en conflit. Veuillez les corriger.",
      "Alcune opzioni sono in conflitto. Correggerle."}},
    {"QCupsPrinterSupport",
     "Authentication Needed",
     {"Authentification requise", "Autenticazione richiesta"}},
    {"QCupsPrinterSupport",
     "Authentication needed to use %1.",
     {"Une authentification est requise pour utiliser %1.",
      "\u00c8 richiesta l'autenticazione per usare %1."}},
    {"QCupsPrinterSupport",
     "Authentication needed to use %1 on %2.",
     {"Une authentification est requise pour utiliser %1 sur %2.",
      "\u00c8 richiesta l'autenticazione per usare %1 su %2."}},
    {"QCupsPrinterSupport", "Username:", {"Nom d'utilisateur :", "Nome utente:"}},
    {"QCupsPrinterSupport", "Password:", {"Mot de passe :", "Password:"}},
    {"Print Device Input Slot", "Automatic", {"Automatique", "Automatico"}},
    {"Print Device Output Bin", "Automatic", {"Automatique", "Automatico"}},
};

} // namespace

QtTextSupplement::QtTextSupplement(const QString &language, QObject *parent) : QTranslator(parent)
{
    if (language == "fr")
        column = 0;
    else if (language == "it")
        column = 1;
}

QString QtTextSupplement::translate(const char *context, const char *sourceText, const char *,
                                    int) const
{
    if (column < 0 || !context || !sourceText)
        return {};
    for (const Row &r : kRows)
        if (std::strcmp(r.context, context) == 0 && std::strcmp(r.source, sourceText) == 0)
            return QString::fromUtf8(r.text[column]);
    return {};
}

bool QtTextSupplement::isEmpty() const { return column < 0; }

} // namespace ui
