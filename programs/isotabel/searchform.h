#pragma once
// The search window: every line of every nuclide within +-5 keV of a typed
// energy, shown in the main window's grid with the nuclides' names. Always on
// top; closing it returns to the nuclide chosen before the first search.
#include <QtWidgets/QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace isotabel {

class DBForm;

class SearchForm : public QDialog {
public:
    explicit SearchForm(DBForm *form);

    void searchClick();
    QComboBox *energyEdit() const { return energy; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    DBForm *form;
    QLabel *energyName = nullptr;
    QComboBox *energy = nullptr;
    QPushButton *searchButton = nullptr;
    QPushButton *exitButton = nullptr;
    bool firstSearch = true;
    int remembered = -1;
};

} // namespace isotabel
