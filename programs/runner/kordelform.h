#pragma once
// The runner's window: start a procedure file on a port, continue or
// terminate the procedure of a port, and send direct procedure commands with
// a history. Always on top; its place is kept in the user's settings.
#include "programs/runner/runner.h"

#include "ui/languagetexts.h"

#include <QtWidgets/QDialog>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace runner {

class KordelForm : public QDialog {
public:
    explicit KordelForm(Link &link, QWidget *parent = nullptr);
    ~KordelForm() override;

    // Places the window, loads the language module and the history. False
    // when the main program's settings key is missing: the runner then ends.
    bool prepare();

    void loadLanguageLibrary();
    // The procedure running on the port as the main program names it ("" for none).
    std::string getActiveBatch(int port);
    void pageControlChange();
    void selectBatchButtonClick();
    void startButtonClick();
    void continueButtonClick();
    void cancelButtonClick();
    void commandButtonClick();

    const std::vector<std::string> &history() const { return commandHistory; }
    platform::TargetId target() const { return busTarget; }

protected:
    // Every way the window ends (End, the close box, Escape) keeps its place
    // and the history.
    void done(int result) override;

private:
    int64_t windowMessage(const platform::Message &m);
    // Every text of the window from the loaded module (the English ones without).
    void setTexts();
    void setBatchName(const QString &name);
    int port() const;
    void pause(int ms);
    // A page with its picture: the field's widgets in a row above the
    // page's button, in a group box; added as the next tab.
    QGroupBox *addPage(const char *sheet, int picture, std::initializer_list<QWidget *> field,
                       QPushButton *button);

    Link &link;
    ui::LanguageTexts language;
    std::vector<std::string> commandHistory;
    platform::TargetId busTarget = 0;
    bool placed = false;

    QTabWidget *pages = nullptr;
    QGroupBox *newBox = nullptr, *continueBox = nullptr, *cancelBox = nullptr,
              *commandBox = nullptr;
    QLineEdit *batchSelect = nullptr;
    QPushButton *selectBatchButton = nullptr;
    QPushButton *startButton = nullptr;
    QLineEdit *continueBatchName = nullptr;
    QPushButton *continueButton = nullptr;
    QLineEdit *cancelBatchName = nullptr;
    QPushButton *cancelButton = nullptr;
    QComboBox *commandLine = nullptr;
    QPushButton *commandButton = nullptr;
    QLabel *batchNameLabel = nullptr;
    QLabel *portNumberLabel = nullptr;
    QSpinBox *portNumEdit = nullptr;
    QPushButton *endButton = nullptr;
};

} // namespace runner
