#include "app/shell/specsettings.h"

#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "app/shell/formplace.h"
#include "app/shell/msgbox.h"
#include "base/cp1252.h"
#include "base/paths.h"
#include "include/Qumaint32.h"

namespace shell {

namespace {

constexpr int kTextMax = 120;

QString coreText(void (*get)(int32_t, char *), int spec)
{
    char buffer[1024] = {0};
    get(spec, buffer);
    return base::fromCp1252(buffer);
}

} // namespace

SpecSettingsDialog::SpecSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName("InputForm");
    setWindowTitle(langText(73, "Spectrum Settings"));
    window = GetActualWindow();
    spec = GetWindowSpectrumNumber(window);
    auto group = [](const QString &title, QWidget *inner, const char *name) {
        auto *g = new QGroupBox(" " + title + " ");
        g->setObjectName(name);
        auto *l = new QHBoxLayout(g);
        l->addWidget(inner);
        return g;
    };
    nameEdit = new QLineEdit;
    nameEdit->setObjectName("InputLine");
    nameEdit->setMaxLength(kTextMax);
    commentEdit = new QLineEdit;
    commentEdit->setObjectName("CommentLine");
    commentEdit->setMaxLength(kTextMax);
    pathEdit = new QLineEdit;
    pathEdit->setObjectName("PathEdit");
    auto *browse = new QToolButton;
    browse->setText("...");
    browse->setObjectName("PathBrowse");
    auto *pathRow = new QWidget;
    auto *pl = new QHBoxLayout(pathRow);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(pathEdit);
    pl->addWidget(browse);
    auto *definitions =
        new QGroupBox(" " + langText(29, "Spectrum") + " " + QString::number(spec) + " ");
    definitions->setObjectName("DefinitionsGroupBox");
    auto *dl = new QVBoxLayout(definitions);
    dl->addWidget(group(langText(74, "Name of Spectrum"), nameEdit, "NameGroupBox"));
    dl->addWidget(group(langText(75, "Comment"), commentEdit, "CommentGroupBox"));
    dl->addWidget(group(langText(76, "Spectrum Path"), pathRow, "PathGroupBox"));
    auto *ok = new QPushButton(langText(20, "&Ok"));
    ok->setObjectName("InputOk");
    ok->setDefault(true);
    auto *cancel = new QPushButton(langText(19, "&Cancel"));
    cancel->setObjectName("InputCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *top = new QVBoxLayout(this);
    top->addWidget(definitions);
    top->addLayout(buttons);
    resize(460, sizeHint().height());
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, langText(76, "Spectrum Path"),
                                                            pathEdit->text());
        if (!d.isEmpty())
            pathEdit->setText(d);
    });

    QString name = coreText(GetSpectrumName, spec);
    nameEdit->setText(name.isEmpty() ? "Noname.spc" : name);
    commentEdit->setText(coreText(GetSpectrumComment, spec));
    pathEdit->setText(coreText(GetSpectrumPath, spec));
    // The edit that has the focus shows its text in red.
    for (QLineEdit *e : {nameEdit, commentEdit})
        e->installEventFilter(this);
}

bool SpecSettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        if (auto *e = qobject_cast<QLineEdit *>(watched)) {
            QPalette p = e->palette();
            p.setColor(QPalette::Text, event->type() == QEvent::FocusIn ? Qt::red : Qt::black);
            e->setPalette(p);
        }
    return QDialog::eventFilter(watched, event);
}

void SpecSettingsDialog::error(const QString &text)
{
    // (The text as it is: a name in it keeps letters code page 1252 lacks.)
    showMessageBox(this, langText(137, "Error"), text, 16, languageButtonTexts());
    raise();
    activateWindow();
}

void SpecSettingsDialog::done(int r)
{
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    // A spectrum name is a file name: a separator would put the file into
    // another folder.
    const QString name = nameEdit->text();
    if (name.contains('/') || name.contains('\\')) {
        error(langText(185, "No valid value") + ": " + name);
        nameEdit->setFocus();
        return;
    }
    SetSpectrumName(spec, base::toCp1252(name).c_str());
    SetSpectrumComment(spec, base::toCp1252(commentEdit->text().left(kTextMax)).c_str());
    QString path = pathEdit->text();
    while (path.size() > 1 && (path.endsWith('\\') || path.endsWith('/')))
        path.chop(1);
    // The spectrum's record holds a folder of at most 255 characters: a
    // longer one is refused before anything is made (the core would keep the
    // old folder).
    if (base::spectrumFolderFor(base::systemName(base::programDir()), base::toCp1252(path)).size() >
        base::kSpectrumFolderMax) {
        error(lang2Filled(209,
                          "The folder %s is longer than the %s characters a spectrum's folder "
                          "may have.",
                          {path, QString::number(base::kSpectrumFolderMax)}));
        pathEdit->setFocus();
        return;
    }
    QString local = path;
    local.replace('\\', '/');
    if (path.isEmpty() || !QDir().mkpath(local)) {
        error(langText(150, "Error creating directory") + ": " + path);
        return;
    }
    SetSpectrumPath(spec, base::toCp1252(path).c_str());
    QDialog::done(r);
}

void SpecSettingsDialog::showEvent(QShowEvent *event)
{
    if (!placed) {
        restorePlace(this, "Input");
        placed = true;
    }
    QDialog::showEvent(event);
}

void SpecSettingsDialog::hideEvent(QHideEvent *event)
{
    storePlace(this, "Input");
    QDialog::hideEvent(event);
}

} // namespace shell
