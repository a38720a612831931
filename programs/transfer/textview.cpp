#include "programs/transfer/textview.h"

#include "programs/transfer/windowplace.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace transfer {

namespace {
constexpr const char *kPlace = "TextViewForm";
}

TextViewForm::TextViewForm(const QString &caption, const QString &text, const QString &quitText,
                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName("TextViewForm");
    setWindowTitle(caption);
    resize(400, 500);
    textMemo = new QPlainTextEdit(this);
    textMemo->setObjectName("TextMemo");
    textMemo->setReadOnly(true);
    textMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    textMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    textMemo->setPlainText(text);
    quitButton = new QPushButton(quitText.isEmpty() ? QString("&Quit") : quitText, this);
    quitButton->setObjectName("QuitButton");
    quitButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(quitButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(textMemo, 1);
    layout->addLayout(buttons);
    connect(quitButton, &QPushButton::clicked, this, &QDialog::accept);
    restorePlace(this, kPlace, parent);
    textMemo->setFocus();
}

void TextViewForm::done(int result)
{
    keepPlace(this, kPlace);
    QDialog::done(result);
}

} // namespace transfer
