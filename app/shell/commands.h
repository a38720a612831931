#pragma once
// The keyword commands of the menus and the button bar that need no form:
// acquisition start and stop on the actual port or on every port, the Y
// scale of the actual window and the arrangement of the spectrum windows.
#include <functional>
#include <string>
#include <vector>

namespace shell {

class QumaWin;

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

    // The handler of a keyword; empty when the keyword's command is not part
    // of the program yet (its entries are then shown disabled).
    std::function<void()> handler(const std::string &keyword);

    void startClick();
    void stopClick();
    void clearClick(bool all);
    // Saves the actual spectrum under its own folder and name ("NONAME.SPC"
    // when it has none); a failed save is shown to the operator.
    void saveSpec(int firstSub, int lastSub);
    void saveSpecAs(int firstSub, int lastSub);
    void loadClick();
    void simulateAcquisitionClick();
    void sendPelkaroIniFileClick();
    // Chooses the nuclide table that the program uses from the nuclide
    // folder; the core keeps its name and the spectrum windows follow it.
    void selectNuclideDatabaseClick();
    void handheldTransfer(const std::string &keyword);
    // Prints the actual window: a 3-D view prints itself on its next turn,
    // a 2-D window goes through the print module with its grid mode.
    void printSpectrumClick();
    void arrangeIcons();

private:
    void log(const std::string &event) const;
    FileChoice choose(bool save, const std::string &folder, const std::string &name,
                      const std::vector<std::string> &filters, int &lastIndex);
    QumaWin *win;
    int saveFilter = 1, openFilter = 1;
    int saveTag = 0, openTag = 0;
};

} // namespace shell
