#pragma once
// The chooser of register-set files: the files "<name>.pNN" of the setup
// folder (NN the actual port), or of every port, to load into a card, or a
// new name to save a card's register set under.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QGroupBox;

namespace instrument {

// The register-set files of a folder, in the order the folder lists them:
// "*.pNN" for the port, or "*.p*" with all ports.
std::vector<std::string> listSetupFiles(const std::string &folder, int port, bool allPorts);

class TZEMXSetupForm : public QDialog {
    Q_OBJECT
public:
    TZEMXSetupForm(bool load, const std::string &setupDirectory, int actualPort,
                   QWidget *parent = nullptr);
    // After OK or Cancel: the chosen file with its folder, empty for none.
    const std::string &chosenFile() const { return chosen; }

protected:
    void done(int result) override;

private:
    void listFiles();
    void pick();

    bool loadMode;
    std::string folder;
    int port;
    std::vector<std::string> names;
    int fileIndex = -1;
    std::string chosen;
    QGroupBox *group = nullptr;
    QLabel *selectedLabel = nullptr;
    QLineEdit *selected = nullptr;
    QListWidget *list = nullptr;
    QCheckBox *allPorts = nullptr;
};

} // namespace instrument
