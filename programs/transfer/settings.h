#pragma once
// The transfer program's settings: values of the installation's section
// under the user's key "Software\ostrova\winQUMA32" (the destination folder
// "Specform\Spec1Path", the reach-back values, the window's place). The
// language module is the one named there by "LanguageDLL", else the one the
// main program names under its own key.
#include <QtCore/QPoint>

#include <optional>
#include <string>

namespace transfer::settings {

std::string transferKey();
std::string mainProgramKey();

// Reach-back values (CP1252 texts, empty by default). caFile names a PEM
// file of further certificate authorities for "https://" servers; it is set
// by the installation, not in the settings dialog.
struct Reachback {
    std::string serverUri, operatorName, voicePhone, caFile;
    // The three values of the dialog are all set.
    bool complete() const
    {
        return !serverUri.empty() && !operatorName.empty() && !voicePhone.empty();
    }
};
Reachback readReachback();
// Writes the dialog's three values; false when the settings file could not
// be written.
bool writeReachback(const Reachback &values);

// The destination folder: the stored value, else "spectrum" below the
// program directory (in the spelling that exists). Without a trailing '/'.
std::string destination();
bool writeDestination(const std::string &folder);

// The language module's name from the settings; "" when none is named.
std::string languageModule();

// The place a window keeps: "<form>X" and "<form>Y".
std::optional<QPoint> windowPlace(const std::string &form);
void writeWindowPlace(const std::string &form, QPoint place);

} // namespace transfer::settings
