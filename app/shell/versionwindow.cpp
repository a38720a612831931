#include "app/shell/versionwindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>

#include "app/shell/formplace.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/module.h"

namespace shell {

std::string fileVersion(const std::string &path)
{
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        return {};
    const std::string name = target.filename().string();
    const std::size_t so = name.find(".so.");
    if (so == std::string::npos)
        return kSuiteVersion;
    const std::string version = name.substr(so + 4);
    for (char c : version)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return {};
    return version;
}

QString languageLabel(const std::string &moduleName)
{
    const QString n = QString::fromStdString(moduleName).toUpper();
    if (n.contains("DEUTSCH"))
        return "deutsch";
    if (n.contains("ENGLISH"))
        return "english";
    if (n.contains("FRANCAIS"))
        return QString::fromUtf8("français");
    return {};
}

VersionWindow::VersionWindow(const std::string &languageModule, bool networkAdcLoaded,
                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName("InfoForm");
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    setWindowTitle(lang2Text(17, "Info about") + " " + program);
    unsigned char driver[256] = {0};
    GetDRVDLLName(driver);
    std::string driverName = base::getShortString(driver);
    if (driverName.empty())
        driverName = "qumadrv32wdm";
    const std::string network = networkAdcLoaded ? "QUMATCPADC32" : "QUMATCP32";
    struct Entry {
        QString label;
        std::string path;
    };
    const std::string language = languageModule.empty() ? "Qumalangenglish32" : languageModule;
    const Entry entries[] = {
        {program.toUpper(), QCoreApplication::applicationFilePath().toStdString()},
        {"QUMAINT32", platform::Module::pathFor("Qumaint32")},
        {"QUMAPRN32", platform::Module::pathFor("Qumaprn32")},
        {QString::fromStdString(language).toUpper(), platform::Module::pathFor(language)},
        {"QUMACOMM32", platform::Module::pathFor("Qumacomm32")},
        {"QUMAFIT32", platform::Module::pathFor("Qumafit32")},
        {QString::fromStdString(network),
         platform::Module::pathFor(networkAdcLoaded ? "Qumatcpadc32" : "Qumatcp32")},
        {QString::fromStdString(driverName).toUpper(), platform::Module::pathFor(driverName)},
        {"KORDDLL32", platform::Module::pathFor("Korddll32")},
        {"QUMAXMLUTILS32", platform::Module::pathFor("qumaxmlutils32")},
    };
    auto *grid = new QGridLayout;
    int row = 0;
    const QString versionText = langText(134, "Version");
    for (const Entry &e : entries) {
        auto *name = new QLabel(e.label);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        auto *version = new QLabel(QString::fromStdString(fileVersion(e.path)));
        version->setObjectName(QString("Version%1").arg(row));
        grid->addWidget(name, row, 0);
        grid->addWidget(new QLabel(versionText), row, 1);
        grid->addWidget(version, row, 2);
        if (row == 3) {
            auto *label = new QLabel(languageLabel(language));
            label->setObjectName("LanguageLabel");
            grid->addWidget(label, row, 3);
        }
        ++row;
    }
    auto *system = new QLabel(" " + QSysInfo::prettyProductName() + " " + QSysInfo::kernelType() +
                              " " + QSysInfo::kernelVersion());
    system->setObjectName("SystemLabel");
    grid->addWidget(system, row, 0, 1, 4);
    auto *exit = new QPushButton(langText(20, "&Ok"));
    exit->setObjectName("OKButton");
    exit->setDefault(true);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(new QLabel("winQUMA32 for Linux"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exit);
    top->addLayout(buttons);
}

} // namespace shell
