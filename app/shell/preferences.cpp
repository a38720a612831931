#include "app/shell/preferences.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "include/qumalimits.h"
#include "ui/wincolor.h"
#include "app/display/displayhost.h"
#include "app/shell/formplace.h"
#include "app/shell/messages.h"
#include "app/shell/qumawin.h"
#include "app/shell/settings.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace shell {

namespace {

// The fit method flags of the peak-fit library, bound by name; without the
// library both stay off and cannot be changed.
struct FitFlags {
    std::unique_ptr<platform::Module> module;
    decltype(&::CheckGaussFitFlag) checkGauss = nullptr;
    decltype(&::CheckPearsonFitFlag) checkPearson = nullptr;
    decltype(&::EnableGaussFit) enableGauss = nullptr;
    decltype(&::EnablePearsonFit) enablePearson = nullptr;
    FitFlags()
    {
        module = platform::Module::load("Qumafit32");
        if (!module)
            return;
        checkGauss = module->function<decltype(&::CheckGaussFitFlag)>("CheckGaussFitFlag");
        checkPearson = module->function<decltype(&::CheckPearsonFitFlag)>("CheckPearsonFitFlag");
        enableGauss = module->function<decltype(&::EnableGaussFit)>("EnableGaussFit");
        enablePearson = module->function<decltype(&::EnablePearsonFit)>("EnablePearsonFit");
    }
};

FitFlags &fitFlags()
{
    static FitFlags f;
    return f;
}

QAction *menuAction(QumaWin *main, const char *name)
{
    if (auto *m = main->menuBar()->findChild<QMenu *>(name))
        return m->menuAction();
    return main->findChild<QAction *>(name);
}

} // namespace

PreferencesForm::PreferencesForm(QumaWin *mainWindow) : QDialog(mainWindow), main(mainWindow)
{
    setObjectName("PreferencesForm");
    pages = new QTabWidget(this);
    pages->setObjectName("PageControl");

    auto *spectrumPage = new QWidget;
    spectrumPage->setObjectName("SpectrumTabSheet");
    auto *colorLabel = new QLabel(noAmpersand(lang2Text(44, "Select background color")));
    colorLabel->setObjectName("BackgroundColorLabel");
    colorPanel = new QPushButton;
    colorPanel->setObjectName("BGColorPanel");
    colorPanel->setFixedSize(48, 22);
    colorLabel->setBuddy(colorPanel);
    scrollBarBox = new QCheckBox(noAmpersand(langText(129, "Enable Scrollbar")));
    scrollBarBox->setObjectName("ScrollBarCheckBox");
    popupMenuBox = new QCheckBox(noAmpersand(lang2Text(63, "Enable popup menus")));
    popupMenuBox->setObjectName("PopupMenuCheckBox");
    const QString fit = noAmpersand(langText(189, "Fit"));
    gaussBox = new QCheckBox("Gauss " + fit);
    gaussBox->setObjectName("GaussCheckBox");
    pearsonBox = new QCheckBox("Pearson " + fit);
    pearsonBox->setObjectName("PearsonCheckBox");
    integrationHintBox = new QCheckBox(lang2Text(141, "Show integration windows"));
    integrationHintBox->setObjectName("IntegrationHintCheckBox");
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(colorPanel);
    colorRow->addStretch();
    auto *sl = new QVBoxLayout(spectrumPage);
    sl->addLayout(colorRow);
    for (QCheckBox *b : {scrollBarBox, popupMenuBox, gaussBox, pearsonBox, integrationHintBox})
        sl->addWidget(b);
    sl->addStretch();
    pages->addTab(spectrumPage, langText(29, "Spectrum"));

    auto *menuPage = new QWidget;
    menuPage->setObjectName("MenuTabSheet");
    auto *menuGroup = new QGroupBox(" " + noAmpersand(lang2Text(64, "Enable menu entries")) + " ");
    menuGroup->setObjectName("MenuGroupBox");
    viewMenuBox = new QCheckBox(noAmpersand(lang2Text(57, "View")));
    viewMenuBox->setObjectName("EnableViewMenuCheckBox");
    nuclideMenuBox = new QCheckBox(noAmpersand(lang2Text(14, "Select &Nuclide Database")));
    nuclideMenuBox->setObjectName("EnableNuclideDataBaseSelectionCheckBox");
    auto *gl = new QVBoxLayout(menuGroup);
    gl->addWidget(viewMenuBox);
    gl->addWidget(nuclideMenuBox);
    auto *ml = new QVBoxLayout(menuPage);
    ml->addWidget(menuGroup);
    ml->addStretch();
    pages->addTab(menuPage, noAmpersand(langText(142, "Menudefinition")));

    auto *generalPage = new QWidget;
    generalPage->setObjectName("GeneralTabSheet");
    auto *configGroup = new QGroupBox;
    configGroup->setObjectName("ConfigurationGroupBox");
    savePortBox = new QCheckBox(lang2Text(140, "Save port assignment"));
    savePortBox->setObjectName("SavePortAssignmentCheckBox");
    auto *cl = new QVBoxLayout(configGroup);
    cl->addWidget(savePortBox);
    auto *genl = new QVBoxLayout(generalPage);
    genl->addWidget(configGroup);
    genl->addStretch();
    pages->addTab(generalPage, lang2Text(139, "General"));

    auto *ok = new QPushButton(langText(20, "&Ok"));
    ok->setObjectName("PreferencesOk");
    ok->setDefault(true);
    auto *cancel = new QPushButton(langText(19, "&Cancel"));
    cancel->setObjectName("PreferencesCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *top = new QVBoxLayout(this);
    top->addWidget(pages);
    top->addLayout(buttons);
    setWindowTitle(lang2Text(65, "Global settings"));
    setMinimumWidth(400);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(colorPanel, &QPushButton::clicked, this, [this] { pickColor(); });
    // The two fit methods exclude each other.
    connect(gaussBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            pearsonBox->setChecked(false);
    });
    connect(pearsonBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            gaussBox->setChecked(false);
    });

    // The present settings.
    const int window = GetActualWindow();
    setChosenColor(ui::winColor(static_cast<uint32_t>(GetWindowBGColor(window))));
    scrollBarBox->setChecked(main->state().scrollbarFlags[std::clamp(window, 0, limits::kWindows)]);
    popupMenuBox->setChecked(display::host().spectrumPopupMenus);
    integrationHintBox->setChecked(display::host().showIntegrationHintWindow);
    FitFlags &f = fitFlags();
    gaussBox->setChecked(f.checkGauss && f.checkGauss());
    pearsonBox->setChecked(f.checkPearson && f.checkPearson());
    gaussBox->setEnabled(f.enableGauss != nullptr);
    pearsonBox->setEnabled(f.enablePearson != nullptr);
    QAction *view = menuAction(main, "ViewMenu");
    viewMenuBox->setChecked(view && view->isVisible());
    viewMenuBox->setEnabled(view != nullptr);
    QAction *nuclide = menuAction(main, "SelectNuclideDatabase");
    nuclideMenuBox->setChecked(nuclide && nuclide->isVisible());
    nuclideMenuBox->setEnabled(nuclide != nullptr);
    savePortBox->setChecked(
        Settings(platform::installationSection()).readBool("SavePortAssignment", false));
    pages->setCurrentIndex(0);
}

PreferencesForm::~PreferencesForm() = default;

void PreferencesForm::setChosenColor(const QColor &c)
{
    color = c;
    colorPanel->setStyleSheet(
        QString("background-color: %1; border: 1px solid gray;").arg(c.name()));
}

void PreferencesForm::pickColor()
{
    const QColor c =
        QColorDialog::getColor(color, this, noAmpersand(lang2Text(44, "Select background color")),
                               QColorDialog::DontUseNativeDialog);
    if (c.isValid())
        setChosenColor(c);
}

// OK applies the edits of all three pages.
void PreferencesForm::accept()
{
    const int32_t bgr = static_cast<int32_t>(ui::toWinColor(color));
    for (int n = 1; n <= limits::kWindows; ++n)
        SetWindowBGColor(n, bgr);
    main->wndProc(platform::Message{QM_SET_BGCOLOR, -1, bgr, {}, {}});
    main->wndProc(platform::Message{
        scrollBarBox->isChecked() ? QM_SCROLLBAR_ON : QM_SCROLLBAR_OFF, -1, 0, {}, {}});
    display::host().spectrumPopupMenus = popupMenuBox->isChecked();
    display::host().showIntegrationHintWindow = integrationHintBox->isChecked();
    FitFlags &f = fitFlags();
    if (f.enablePearson)
        f.enablePearson(pearsonBox->isChecked());
    if (f.enableGauss)
        f.enableGauss(gaussBox->isChecked());
    if (QAction *view = menuAction(main, "ViewMenu"))
        view->setVisible(viewMenuBox->isChecked());
    if (QAction *nuclide = menuAction(main, "SelectNuclideDatabase"))
        nuclide->setVisible(nuclideMenuBox->isChecked());
    Settings(platform::installationSection())
        .writeBool("SavePortAssignment", savePortBox->isChecked());
    QDialog::accept();
}

void PreferencesForm::showEvent(QShowEvent *event)
{
    if (!placed) {
        restorePlace(this, "Preferences");
        placed = true;
    }
    QDialog::showEvent(event);
}

void PreferencesForm::hideEvent(QHideEvent *event)
{
    storePlace(this, "Preferences");
    QDialog::hideEvent(event);
}

} // namespace shell
