// The Program menu's language chooser list and the help requests with their
// routing.
#include "app/shell/programmenu.h"

#include "app/shell/qumawin.h"
#include "app/shell/selectvalue.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"
#include "platform/trace.h"
#include "platform/ui.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <algorithm>
#include <string>
#include <vector>

namespace shell {

std::optional<int> chooseFromList(QWidget *owner, const QString &title, const QStringList &labels,
                                  int preselected)
{
    // The value selection dialog with the entries "label|n", n counted from 1.
    std::vector<std::string> entries;
    for (int i = 0; i < labels.size(); ++i)
        entries.push_back(base::toCp1252(labels[i]) + "|" + std::to_string(i + 1));
    SelectValueDialog dialog([] { return 1; }, owner);
    dialog.setParameter(entries, preselected + 1, title, false);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const int index = dialog.chosen() - 1;
    return index >= 0 && index < labels.size() ? std::optional<int>(index) : std::nullopt;
}

void QumaWin::helpMenuClick() { helpRequest(70); }

// Help is refused while the program closes, and while Shift or Ctrl is held:
// with them the function keys are hot keys, not help keys.
bool QumaWin::helpRequest(int context)
{
    if (st.programClosing || st.shiftDown || st.ctrlDown)
        return false;
    const std::string file = helpFile();
    if (showHelp)
        showHelp(file, context);
    else if (!QFileInfo::exists(QString::fromStdString(file)) ||
             !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file)))) {
        // The operator learns why nothing opens.
        platform::SendDebugMessage("Help file missing: " + file);
        char line[256] = {0};
        SetProcString(9, line);
        std::string caption = text(219);
        caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
        std::string missing = line; // " File not found:"
        missing.erase(0, missing.find_first_not_of(' '));
        messageDialog(caption, missing + " " + file, platform::MB_ICONERROR);
    }
    return true;
}

std::string QumaWin::helpFile() const
{
    const bool german = QString::fromStdString(st.languageModuleName)
                            .compare("QUMALANGDEUTSCH32.DLL", Qt::CaseInsensitive) == 0;
    return st.programDirectory + (german ? "winQUMA32deutsch.hlp" : "winQUMA32english.hlp");
}

} // namespace shell
