#pragma once
// The keyword commands of the menus and the button bar that need no dialog of
// the shell: acquisition start and stop on the actual port or on every port,
// the spectrum files, the Y scale of the actual window, the arrangement of
// the spectrum windows, the handheld transfers and the forms of the other
// folders. Each handler is the handler of its rows in the command table
// (commandtable.cpp).
#include <functional>
#include <string>
#include <vector>

namespace shell {

class QumaWin;
struct MenuCommand;

// The operator's choice in a spectrum file dialog: the absolute file name
// and the 1-based index of the chosen filter; an empty file: cancelled.
struct FileChoice {
    std::string file;
    int filterIndex = 1;
};
// Filters as "Text|*.ext" items; the proposed folder, name and filter index.
using FileChooser =
    std::function<FileChoice(bool save, const std::string &folder, const std::string &name,
                             const std::vector<std::string> &filters, int filterIndex)>;
// Replaces the file dialogs (tests); an empty chooser restores them.
void setFileChooser(FileChooser chooser);

class MainCommands {
public:
    explicit MainCommands(QumaWin *window) : win(window) {}

    // The handler of a keyword (menu spelling) on this window; empty when the
    // keyword's command is not part of the program yet or its rule keeps its
    // entries disabled. The handler stays usable after this object is gone.
    std::function<void()> handler(const std::string &keyword) const;

private:
    QumaWin *win;
};

// Chooses the nuclide table that the program uses from the nuclide folder;
// the core keeps its name and the spectrum windows follow it.
void selectNuclideDatabaseClick(QumaWin &win);

// --- Handlers of the command table ------------------------------------------

// Acquisition on the actual port: row.arg 1 starts, 0 stops; the bar's
// start and stop buttons follow.
void startStopClick(QumaWin &win, const MenuCommand &row);
// Starts or stops one port as the start and stop commands do: a port that
// stays idle is named on the status line with the reason, which is returned
// for the log ("preset reached"; empty when the port started or stopped).
std::string startStopPort(QumaWin &win, int port, bool start);
// Every port: row.arg 1 starts, 0 stops.
void startStopAllClick(QumaWin &win, const MenuCommand &row);
// Clears the actual spectrum (row.arg 0) or every spectrum (1) after a question.
void clearClick(QumaWin &win, const MenuCommand &row);
// Saves the actual spectrum under its own folder and name ("NONAME.SPC"
// when it has none); row.arg is the first and last sub-spectrum (-1: the
// matrix). A failed save is shown to the operator.
void saveClick(QumaWin &win, const MenuCommand &row);
void saveAsClick(QumaWin &win, const MenuCommand &row);
void loadClick(QumaWin &win, const MenuCommand &row);
// A spectrum file becomes the simulation template of the actual spectrum's
// port; the next start plays it.
void simulateAcquisitionClick(QumaWin &win, const MenuCommand &row);
void sendPelkaroIniFileClick(QumaWin &win, const MenuCommand &row);
// Prints the actual window: a 3-D view prints itself on its next turn, a
// 2-D window goes through the print module with its grid mode.
void printSpectrumClick(QumaWin &win, const MenuCommand &row);
void printerSetupClick(QumaWin &win, const MenuCommand &row);
// Prints every open spectrum window, a page each, as one document.
void printMultSpectrumClick(QumaWin &win, const MenuCommand &row);
// The Y scale of the actual window: row.arg 0 linear, 1 logarithmic, 2 root.
void yDisplayClick(QumaWin &win, const MenuCommand &row);
void tileWindowClick(QumaWin &win, const MenuCommand &row);
void cascadeWindowClick(QumaWin &win, const MenuCommand &row);
void arrangeWindowIconsClick(QumaWin &win, const MenuCommand &row);
void closeAllWindowsClick(QumaWin &win, const MenuCommand &row);
// Transfers with the handheld instrument of the actual spectrum's port.
void loadVelkrinActClick(QumaWin &win, const MenuCommand &row);
void loadVelkrinTopClick(QumaWin &win, const MenuCommand &row);
void loadVelkrinAllClick(QumaWin &win, const MenuCommand &row);
void removeVelkrinTopClick(QumaWin &win, const MenuCommand &row);
void sendVelkrinClick(QumaWin &win, const MenuCommand &row);
// The nuclide calculation of row.arg nuclides and the nuclide selection.
void calcNuclidesClick(QumaWin &win, const MenuCommand &row);
void nuclideSelectionClick(QumaWin &win, const MenuCommand &row);
void showKordelMonitorClick(QumaWin &win, const MenuCommand &row);
void editBatchClick(QumaWin &win, const MenuCommand &row);
void showZemxBoxClick(QumaWin &win, const MenuCommand &row);
void showPelkaroBoxClick(QumaWin &win, const MenuCommand &row);
void showPelkaroSetupClick(QumaWin &win, const MenuCommand &row);
void terminalClick(QumaWin &win, const MenuCommand &row);
void swiMonitorClick(QumaWin &win, const MenuCommand &row);
void alarmMonitorClick(QumaWin &win, const MenuCommand &row);
void roiClick(QumaWin &win, const MenuCommand &row);
void integrateClick(QumaWin &win, const MenuCommand &row);
void presetServiceClick(QumaWin &win, const MenuCommand &row);
void setupClick(QumaWin &win, const MenuCommand &row);

} // namespace shell
