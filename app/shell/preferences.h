#pragma once
// The global settings dialog: background colour and scroll bars of the
// spectrum windows, their popup menus, the peak-fit method (Gauss or
// Pearson, never both), the integration windows, the visibility of two
// menus and whether the port assignment is saved at the end. OK applies the
// edits of every page, not only of the page shown.
#include <QtGui/QColor>
#include <QtWidgets/QDialog>

class QCheckBox;
class QPushButton;
class QTabWidget;

namespace shell {

class QumaWin;

class PreferencesForm : public QDialog {
    Q_OBJECT
public:
    explicit PreferencesForm(QumaWin *main);
    ~PreferencesForm() override;

    // The colour shown on the Spectrum page (the colour picker's choice).
    void setChosenColor(const QColor &color);
    QColor chosenColor() const { return color; }

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void pickColor();
    QumaWin *main;
    QColor color;
    bool placed = false;
    QTabWidget *pages;
    QPushButton *colorPanel;
    QCheckBox *scrollBarBox, *popupMenuBox, *gaussBox, *pearsonBox, *integrationHintBox;
    QCheckBox *viewMenuBox, *nuclideMenuBox, *savePortBox;
};

} // namespace shell
