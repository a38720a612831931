#pragma once
// The spectrum settings dialog: name, comment and directory of the spectrum
// shown in the active window. A name is refused when it holds a path
// separator; the directory is created with all missing levels before it is
// stored, and the dialog stays open when that fails.
#include <QtWidgets/QDialog>

class QLineEdit;

namespace shell {

class SpecSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpecSettingsDialog(QWidget *parent = nullptr);
    int spectrum() const { return spec; }
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void error(const QString &text);
    int window = 1, spec = 1;
    bool placed = false;
    QLineEdit *nameEdit, *commentEdit, *pathEdit;
};

} // namespace shell
