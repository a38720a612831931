#include "programs/editor/finddialogs.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace editor {

QTextDocument::FindFlags SearchRequest::flags() const
{
    QTextDocument::FindFlags f;
    if (!down)
        f |= QTextDocument::FindBackward;
    if (matchCase)
        f |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        f |= QTextDocument::FindWholeWords;
    return f;
}

FindDialog::FindDialog(bool replace, QWidget *parent)
    : QDialog(parent), findEdit(new QLineEdit), matchCase(new QCheckBox(tr("Match &case"))),
      wholeWord(new QCheckBox(tr("Match &whole word only"))), up(new QRadioButton(tr("&Up"))),
      down(new QRadioButton(tr("&Down"))), findButton(new QPushButton(tr("&Find Next"))),
      cancelButton(new QPushButton(tr("Cancel")))
{
    setObjectName(replace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
    findEdit->setObjectName(QStringLiteral("FindText"));
    auto *form = new QFormLayout;
    form->addRow(tr("Fi&nd what:"), findEdit);
    if (replace) {
        replaceEdit = new QLineEdit;
        replaceEdit->setObjectName(QStringLiteral("ReplaceText"));
        form->addRow(tr("Re&place with:"), replaceEdit);
    }
    auto *direction = new QGroupBox(tr("Direction"));
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up);
    directionLayout->addWidget(down);
    down->setChecked(true);
    up->setObjectName(QStringLiteral("Up"));
    down->setObjectName(QStringLiteral("Down"));
    matchCase->setObjectName(QStringLiteral("MatchCase"));
    wholeWord->setObjectName(QStringLiteral("WholeWord"));
    if (replace) {
        matchCase->setChecked(true);
        wholeWord->setChecked(true);
    }

    auto *options = new QVBoxLayout;
    options->addWidget(wholeWord);
    options->addWidget(matchCase);
    auto *lower = new QHBoxLayout;
    lower->addLayout(options);
    lower->addWidget(direction);

    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(lower);

    auto *buttons = new QVBoxLayout;
    findButton->setObjectName(QStringLiteral("FindNext"));
    findButton->setDefault(true);
    buttons->addWidget(findButton);
    connect(findButton, &QPushButton::clicked, this, &FindDialog::findNext);
    if (replace) {
        // Both replace buttons replace from the caret on, asking before each.
        replaceButton = new QPushButton(tr("&Replace"));
        replaceAllButton = new QPushButton(tr("Replace &All"));
        replaceButton->setObjectName(QStringLiteral("Replace"));
        replaceAllButton->setObjectName(QStringLiteral("ReplaceAll"));
        buttons->addWidget(replaceButton);
        buttons->addWidget(replaceAllButton);
        connect(replaceButton, &QPushButton::clicked, this, &FindDialog::replaceAll);
        connect(replaceAllButton, &QPushButton::clicked, this, &FindDialog::replaceAll);
    }
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    auto enable = [this] {
        const bool any = !findEdit->text().isEmpty();
        findButton->setEnabled(any);
        if (replaceButton) {
            replaceButton->setEnabled(any);
            replaceAllButton->setEnabled(any);
        }
    };
    connect(findEdit, &QLineEdit::textChanged, this, enable);
    enable();
}

SearchRequest FindDialog::request() const
{
    SearchRequest r;
    r.text = findEdit->text();
    r.replacement = replaceEdit ? replaceEdit->text() : QString();
    r.down = down->isChecked();
    r.matchCase = matchCase->isChecked();
    r.wholeWord = wholeWord->isChecked();
    return r;
}

void FindDialog::setText(const QString &text)
{
    findEdit->setText(text);
    findEdit->selectAll();
}

void FindDialog::setCaptions(const QString &title, const QString &find, const QString &replace,
                             const QString &cancel)
{
    setWindowTitle(title);
    findButton->setText(find);
    if (replaceButton)
        replaceButton->setText(replace);
    cancelButton->setText(cancel);
}

} // namespace editor
