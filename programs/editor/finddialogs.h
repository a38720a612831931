#pragma once
// The find and replace dialogs: the text to look for (and its replacement),
// match case, whole word and the direction. They only collect the request;
// the window searches.
#include <QtGui/QTextDocument>
#include <QtWidgets/QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QPushButton;

namespace editor {

struct SearchRequest {
    QString text;
    QString replacement;
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
    QTextDocument::FindFlags flags() const;
};

class FindDialog : public QDialog {
    Q_OBJECT
public:
    // With `replace` the dialog asks for the replacement too and starts with
    // down, match case and whole word set.
    FindDialog(bool replace, QWidget *parent);
    SearchRequest request() const;
    void setText(const QString &text);
    void setCaptions(const QString &title, const QString &find, const QString &replace,
                     const QString &cancel);

signals:
    void findNext();
    void replaceAll();

private:
    QLineEdit *findEdit;
    QLineEdit *replaceEdit = nullptr;
    QCheckBox *matchCase;
    QCheckBox *wholeWord;
    QRadioButton *up;
    QRadioButton *down;
    QPushButton *findButton;
    QPushButton *replaceButton = nullptr;
    QPushButton *replaceAllButton = nullptr;
    QPushButton *cancelButton;
};

} // namespace editor
