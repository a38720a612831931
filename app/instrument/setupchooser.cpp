#include "app/instrument/setupchooser.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/shell/formplace.h"
#include "base/cp1252.h"

#include <cstdio>

namespace instrument {

namespace {

std::string portExtension(int port)
{
    char ext[16];
    std::snprintf(ext, sizeof ext, ".p%.2d", port);
    return ext;
}

} // namespace

std::vector<std::string> listSetupFiles(const std::string &folder, int port, bool allPorts)
{
    std::vector<std::string> out;
    QDir dir(base::fromCp1252(folder));
    if (folder.empty() || !dir.exists())
        return out;
    const QString pattern =
        allPorts ? QString("*.p*") : QString("*") + QString::fromStdString(portExtension(port));
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Unsorted);
    for (const QString &name : dir.entryList())
        out.push_back(base::toCp1252(name));
    return out;
}

TZEMXSetupForm::TZEMXSetupForm(bool load, const std::string &setupDirectory, int actualPort,
                               QWidget *parent)
    : QDialog(parent), loadMode(load), folder(setupDirectory), port(actualPort)
{
    setObjectName("ZEMXSetupForm");
    setWindowTitle("ZEMX Setup");
    setFixedSize(268, 382);
    auto *layout = new QVBoxLayout(this);
    group = new QGroupBox(this);
    auto *inner = new QVBoxLayout(group);
    selectedLabel = new QLabel(group);
    selected = new QLineEdit(group);
    selected->setObjectName("SelectedSetupLabel");
    selectedLabel->setBuddy(selected);
    list = new QListWidget(group);
    list->setObjectName("SetupFileListBox");
    allPorts = new QCheckBox(group);
    allPorts->setObjectName("EnableAllPortsCheckBox");
    inner->addWidget(selectedLabel);
    inner->addWidget(selected);
    inner->addWidget(list, 1);
    inner->addWidget(allPorts);
    layout->addWidget(group, 1);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(shell::langText(19, "&Cancel"), this);
    auto *ok = new QPushButton(shell::langText(20, "&Ok"), this);
    cancel->setObjectName("CancelButton");
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { pick(); });
    connect(allPorts, &QCheckBox::clicked, this, [this] { listFiles(); });

    shell::restorePlace(this, "ZEMXSetup");
    if (loadMode) {
        selected->setReadOnly(true);
        selected->setStyleSheet("background: palette(button);");
        allPorts->setVisible(true);
        group->setTitle(" " + shell::noAmpersand(shell::langText(106, "Load")) + " ");
        selectedLabel->setText(shell::lang2Text(82, "Selected"));
        allPorts->setText(shell::lang2Text(83, "Show all setup files"));
        fileIndex = -1;
    } else {
        allPorts->setVisible(false);
        group->setTitle(" " + shell::noAmpersand(shell::langText(108, "Save")) + " ");
        selectedLabel->setText(shell::langText(24, "Name:"));
    }
    listFiles();
    selected->clear();
    list->setFocus();
}

void TZEMXSetupForm::listFiles()
{
    names = listSetupFiles(folder, port, allPorts->isChecked());
    list->clear();
    for (const std::string &n : names) {
        const QString name = base::fromCp1252(n);
        const int dot = name.lastIndexOf('.');
        list->addItem(dot >= 0 ? name.left(dot) : name);
    }
}

// A double click (or Enter on an entry) takes the entry into the edit.
void TZEMXSetupForm::pick()
{
    const QList<QListWidgetItem *> items = list->selectedItems();
    if (items.isEmpty())
        return;
    selected->setText(items.first()->text());
    fileIndex = list->row(items.first());
}

void TZEMXSetupForm::done(int result)
{
    if (loadMode) {
        chosen = fileIndex >= 0 && fileIndex < static_cast<int>(names.size())
                     ? folder + names[fileIndex]
                     : std::string();
    } else {
        const std::string name = base::toCp1252(selected->text());
        chosen = name.empty() ? std::string() : folder + name + portExtension(port);
    }
    shell::storePlace(this, "ZEMXSetup");
    QDialog::done(result);
}

} // namespace instrument
