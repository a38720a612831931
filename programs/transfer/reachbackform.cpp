#include "programs/transfer/reachbackform.h"

#include "programs/transfer/windowplace.h"

#include "base/cp1252.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace transfer {

namespace {

constexpr const char *kPlace = "ReachbackConfigurationForm";
constexpr int kEditWidth = 273;
constexpr int kMaxText = 255; // the core library takes short strings

QString orElse(const QString &text, const char *fallback)
{
    return text.isEmpty() ? QString(fallback) : text;
}

} // namespace

ReachbackConfigurationForm::ReachbackConfigurationForm(const settings::Reachback &v,
                                                       const ReachbackFormTexts &t, QWidget *parent)
    : QDialog(parent), start(v)
{
    setObjectName("ReachbackConfigurationForm");
    setWindowTitle(orElse(t.caption, "Reachback Configuration"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(318, 273);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 16, 22, 16);
    const auto field = [&](const char *label, const char *edit, const QString &text,
                           const char *fallback, const std::string &value) {
        auto *l = new QLabel(orElse(text, fallback), this);
        l->setObjectName(label);
        auto *e = new QLineEdit(base::fromCp1252(value), this);
        e->setObjectName(edit);
        e->setFixedWidth(kEditWidth);
        e->setMaxLength(kMaxText);
        l->setBuddy(e);
        layout->addWidget(l);
        layout->addWidget(e);
        layout->addSpacing(8);
        return e;
    };
    serverUrlEdit = field("ServerURLLabel", "ServerURLEdit", t.server, "Reachback Server HTTP URI",
                          v.serverUri);
    operatorNameEdit = field("OperatorNameLabel", "OperatorNameEdit", t.operatorName,
                             "Operator Name", v.operatorName);
    voicePhoneEdit =
        field("VoicePhoneLabel", "VoicePhoneEdit", t.voicePhone, "Voice Phone", v.voicePhone);
    layout->addStretch(1);

    auto *cancel = new QPushButton(orElse(t.cancel, "&Cancel"), this);
    cancel->setObjectName("ConfigurationCancelButton");
    auto *ok = new QPushButton(orElse(t.ok, "&Ok"), this);
    ok->setObjectName("ConfigurationOKButton");
    ok->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    restorePlace(this, kPlace, parent);
    serverUrlEdit->setFocus();
}

settings::Reachback ReachbackConfigurationForm::values() const
{
    settings::Reachback v = start;
    v.serverUri = base::toCp1252(serverUrlEdit->text());
    v.operatorName = base::toCp1252(operatorNameEdit->text());
    v.voicePhone = base::toCp1252(voicePhoneEdit->text());
    return v;
}

void ReachbackConfigurationForm::done(int result)
{
    keepPlace(this, kPlace);
    QDialog::done(result);
}

} // namespace transfer
