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

// The texts the editor shows, by name: number in the language module and the
// English text shown without a module.
namespace text {
using ui::mainText;
using ui::secondText;
inline constexpr ui::TextId Exit = mainText(7, "&Exit");
inline constexpr ui::TextId Ok = mainText(20, "&Ok");
inline constexpr ui::TextId New = mainText(21, "&New");
inline constexpr ui::TextId Print = mainText(105, "&Print");
inline constexpr ui::TextId Save = mainText(108, "&Save");
inline constexpr ui::TextId Delete = mainText(109, "&Delete");
inline constexpr ui::TextId Energy = mainText(125, "Energy");
inline constexpr ui::TextId Version = mainText(134, "Version");
inline constexpr ui::TextId Yes = mainText(135, "&Yes");
inline constexpr ui::TextId No = mainText(136, "&No");
inline constexpr ui::TextId FileChanged = mainText(146, "File has been changed! Exit anyway?");
inline constexpr ui::TextId Search = mainText(173, "Search");
inline constexpr ui::TextId Nuclide = mainText(174, "Nuclide");
inline constexpr ui::TextId HalfLife = mainText(175, "Halflifetime");
inline constexpr ui::TextId Peak = mainText(176, "Peak");
inline constexpr ui::TextId Efficiency = mainText(177, "Efficiency");
inline constexpr ui::TextId Check = mainText(178, "Check");
inline constexpr ui::TextId EditorCaption = mainText(179, "Nuclide Data Base Editor");
inline constexpr ui::TextId OverwriteExisting = mainText(181, "Overwrite existing version?");
inline constexpr ui::TextId DataBase = mainText(182, "Data Base");
inline constexpr ui::TextId Open = mainText(183, "&Open");
inline constexpr ui::TextId Import = mainText(184, "&Import");
inline constexpr ui::TextId ImportParadox = mainText(184, "&Import", " Paradox...");
inline constexpr ui::TextId ImportParadoxHint = mainText(184, "&Import", " Paradox");
inline constexpr ui::TextId NoValidValue = mainText(185, "No valid value");
inline constexpr ui::TextId Back = mainText(245, "Back");
inline constexpr ui::TextId Forth = mainText(246, "Forth");
inline constexpr ui::TextId NewPeak = mainText(247, "New peak");
inline constexpr ui::TextId DeletePeak = mainText(248, "Delete peak");
inline constexpr ui::TextId DecayProbability = mainText(249, "Decay probability");
inline constexpr ui::TextId About = mainText(250, "&About");
inline constexpr ui::TextId SelectAll = mainText(251, "Select all peaks");
inline constexpr ui::TextId DeselectAll = mainText(252, "Deselect all peaks");
inline constexpr ui::TextId InfoAbout = secondText(17, "Info about");
inline constexpr ui::TextId ActivityLimit = secondText(54, "Activity limit");
inline constexpr ui::TextId NoPrinterPdf = secondText(184, "no printer. PDF?");
} // namespace text

} // namespace isotabel
