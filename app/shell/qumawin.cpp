// The main window's creation, its first show, the language module, the
// message procedure and the hot keys.
#include "app/shell/qumawin.h"

#include "app/shell/commands.h"
#include "app/shell/headless.h"
#include "app/shell/menudef.h"

#include "app/display/displayhost.h"
#include "app/display/spectrum3dform.h"
#include "app/display/spectrumform.h"
#include "app/instrument/alarmform.h"
#include "app/instrument/alarmmonitor.h"
#include "app/shell/endpoint.h"
#include "app/shell/formplace.h"
#include "app/shell/infowindow.h"
#include "app/shell/kordel.h"
#include "app/shell/mainplace.h"
#include "app/shell/messages.h"
#include "app/shell/msgbox.h"
#include "app/shell/msgwindowview.h"
#include "app/shell/programmenu.h"
#include "app/shell/ratemeterbar.h"
#include "app/shell/settings.h"
#include "app/shell/statusfield.h"
#include "app/shell/tickthread.h"
#include "app/shell/users.h"
#include "app/shell/versionwindow.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/PELKAROBOX32.h"
#include "include/PELKAROSETUP32.h"
#include "include/QUMAORBALT32.h"
#include "include/QUMATCP32.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/clock.h"
#include "platform/dde.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "ui/colorbutton.h"
#include "ui/languagetexts.h"
#include "ui/messagebox.h"
#include "ui/windowfocus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtNetwork/QNetworkAccessManager>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace shell {

namespace {

QumaWin *g_main = nullptr;

// A stored number of sub-spectra above this is not taken (the core refuses
// what the driver cannot hold).
constexpr int64_t kMaxStoredSubSpectra = 65536;

using base::upper;

std::string coreDirectory(void (*get)(char *))
{
    char buffer[260] = {0};
    get(buffer);
    // The core gives the system's name (code page 1252); the window keeps
    // the folder's name on the file system (UTF-8).
    std::string dir = base::fileSystemName(buffer);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

std::string userName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return std::string(pw->pw_name).substr(0, 300);
    const char *env = std::getenv("USER");
    return env ? std::string(env).substr(0, 300) : std::string();
}

// The four language modules by the names the settings store, and the
// library each one is.
struct LanguageModule {
    const char *stored;
    const char *library;
};
constexpr LanguageModule kLanguageModules[] = {
    {"QUMALANGENGLISH32.DLL", "Qumalangenglish32"},
    {"QUMALANGDEUTSCH32.DLL", "Qumalangdeutsch32"},
    {"QUMALANGFRANCAIS32.DLL", "Qumalangfrancais32"},
    {"QUMALANGITALIANO32.DLL", "Qumalangitaliano32"},
};

const LanguageModule *knownLanguageModule(const std::string &name)
{
    const std::string u = upper(name);
    for (const auto &m : kLanguageModules)
        if (u == m.stored)
            return &m;
    return nullptr;
}

// A network library handed to the core: the core calls its entries for the
// rest of the process (commands for all ports, the interpreter's and the
// scripts' calls after the main window has gone, a later main window of the
// same process), so it is never unloaded. One handle per library is kept.
platform::Module *keptForTheProcess(std::unique_ptr<platform::Module> module)
{
    static auto *kept = new std::vector<std::unique_ptr<platform::Module>>;
    if (!module)
        return nullptr;
    for (const auto &k : *kept)
        if (k->path() == module->path())
            return k.get();
    kept->push_back(std::move(module));
    return kept->back().get();
}

} // namespace

QumaWin *mainWindow() { return g_main; }

FormHost *formHost() { return g_main; }

std::string sectionOf(const std::string &programDirectory)
{
    std::string out;
    for (char c : programDirectory)
        if (c != ':' && c != '\\' && c != '/')
            out += c;
    return out;
}

std::string captionNameOf(const std::string &executable)
{
    std::string name = executable;
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    if (const size_t dot = name.find('.'); dot != std::string::npos)
        name = name.substr(0, dot);
    if (name.size() >= 3)
        for (size_t i = 0; i < 3; ++i)
            name[i] = base::lower(name[i]);
    return name;
}

std::string languageModuleFor(const std::string &stored, const std::string &localeLanguage)
{
    if (!stored.empty()) {
        const LanguageModule *m = knownLanguageModule(stored);
        return m ? m->stored : std::string();
    }
    if (localeLanguage == "de")
        return "QUMALANGDEUTSCH32.DLL";
    if (localeLanguage == "fr")
        return "QUMALANGFRANCAIS32.DLL";
    if (localeLanguage == "it")
        return "QUMALANGITALIANO32.DLL";
    return "QUMALANGENGLISH32.DLL";
}

QumaWin::QumaWin(const StartOptions &o, QWidget *parent) : QMainWindow(parent), options(o)
{
    g_main = this;
    if (options.executablePath.empty())
        options.executablePath = QCoreApplication::applicationFilePath().toStdString();
    tickCounter = std::make_shared<std::atomic<int64_t>>(0);
    buildWidgets();
    st.programCaptionName = captionNameOf(options.executablePath);
    setWindowTitle(QString::fromStdString(st.programCaptionName));
    restoreMainPlacement(*this, platform::installationSection());
}

QumaWin::~QumaWin()
{
    alarmMonitor.reset();
    setTimersSlow(false);
    stopKordelThread();
    // The Pelkaro libraries' windows go before their code is unloaded.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "PelkaroBoxForm" || w->objectName() == "PelkaroSetupForm")
            delete w;
    MainEndpoint::instance().detach();
    qApp->removeEventFilter(this);
    if (g_main == this) {
        g_main = nullptr;
        // The core's texts come from the language module, which is unloaded
        // with this window: from now on the callers' own texts stand.
        if (languageModule)
            LoadLanguageDllFunctions(nullptr);
    }
    // The spectrum windows outlive no main window, but the calls they were
    // given point at this one: a later main window sets its own.
    display::DisplayHost &h = display::host();
    h.postToMain = nullptr;
    h.sendToMain = nullptr;
    h.updateWindowListEntry = nullptr;
    h.removeWindowListEntry = nullptr;
    h.startStop = nullptr;
}

void QumaWin::buildWidgets()
{
    setObjectName("QUMAWin");
    mdi = new QMdiArea(this);
    mdi->setObjectName("MDIArea");
    mdi->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(mdi);
    // Every way a window comes to the front (its select button, a digit key,
    // the window list, a click, a maximised window's switch) goes through the
    // area's activation, so the actual port follows the window on screen at
    // once rather than when the window's own focus message arrives.
    connect(mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
        if (!sub || st.programClosing || closingAllWindows)
            return;
        for (int n = 1; n <= limits::kWindows; ++n)
            if (windows[n] == sub) {
                windowActivated(n);
                return;
            }
    });

    timeCoolBar = addCoolBar("TimeCoolBar");
    timeLabel = new QLabel("0.0", timeCoolBar);
    timeLabel->setObjectName("TimeLabel");
    timeLabel->setMinimumWidth(80);
    timeLabel->setIndent(6);
    deadLabel = new QLabel("0.0", timeCoolBar);
    deadLabel->setObjectName("DeadLabel");
    deadLabel->setMinimumWidth(60);
    deadLabel->setIndent(6);
    liveCaption = new QToolButton(timeCoolBar);
    liveCaption->setText("Real [s]");
    liveCaption->setObjectName("Live3D1");
    deadCaption = new QToolButton(timeCoolBar);
    deadCaption->setText("Dead [s]");
    deadCaption->setObjectName("Dead3D1");
    // The time shown toggles between live and real time; the dead time
    // cycles through seconds, per cent and fast-channel counts.
    connect(liveCaption, &QToolButton::clicked, this, [this] {
        resetLogoutCounter();
        st.showLiveTime = !st.showLiveTime;
        liveCaption->setText(base::fromCp1252(text(st.showLiveTime ? 13 : 14) + " [s]"));
    });
    connect(deadCaption, &QToolButton::clicked, this, [this] {
        resetLogoutCounter();
        st.deadTimeMode = (st.deadTimeMode + 1) % 3;
        deadCaption->setText(
            st.deadTimeMode == 2
                ? QString("FC")
                : base::fromCp1252(text(12) + (st.deadTimeMode == 1 ? " [%]" : " [s]")));
    });
    timeCoolBar->addWidget(liveCaption);
    timeCoolBar->addWidget(timeLabel);
    timeCoolBar->addSeparator();
    timeCoolBar->addWidget(deadCaption);
    timeCoolBar->addWidget(deadLabel);

    portCoolBar = addCoolBar("PortNumberCoolBar");
    portCaption = new QLabel("Port", portCoolBar);
    portCaption->setObjectName("PortCaption");
    portCoolBar->addWidget(portCaption);
    auto *decr = new QToolButton(portCoolBar);
    decr->setObjectName("PortDecr");
    decr->setText("<");
    portLabel = new QLabel("1", portCoolBar);
    portLabel->setObjectName("PortNumber");
    portLabel->setAlignment(Qt::AlignCenter);
    portLabel->setMinimumWidth(30);
    auto *incr = new QToolButton(portCoolBar);
    incr->setObjectName("PortIncr");
    incr->setText(">");
    portCoolBar->addWidget(decr);
    portCoolBar->addWidget(portLabel);
    portCoolBar->addWidget(incr);
    portDecr = decr;
    portIncr = incr;
    connect(decr, &QToolButton::clicked, this, [this] {
        resetLogoutCounter();
        portArrowClick(-1);
    });
    connect(incr, &QToolButton::clicked, this, [this] {
        resetLogoutCounter();
        portArrowClick(1);
    });

    statusCoolBar = addCoolBar("StatusCoolBar");
    statusCaption = new QLabel("Status", statusCoolBar);
    statusCaption->setObjectName("StatusCaption");
    statusCoolBar->addWidget(statusCaption);
    acqState = new QLabel("STP", statusCoolBar);
    acqState->setObjectName("AcqState");
    acqState->setMinimumWidth(40);
    acqState->setObjectName("AcqState");
    acqState->setAlignment(Qt::AlignCenter);
    QFont bold = acqState->font();
    bold.setBold(true);
    acqState->setFont(bold);
    statusCoolBar->addWidget(acqState);

    buttonCoolBar = addCoolBar("ButtonCoolBar");
    buildDefinedMenus();
    batchCoolBar = addCoolBar("BatchCoolBar");
    batchCaption = new QLabel("Batch", batchCoolBar);
    batchCaption->setObjectName("BatchCaption");
    batchCoolBar->addWidget(batchCaption);
    batchName = new QLabel(batchCoolBar);
    batchName->setObjectName("AktBatchName");
    batchName->setMinimumWidth(120);
    batchCoolBar->addWidget(batchName);

    auto *status = new QStatusBar(this);
    status->setObjectName("StatusPanel");
    setStatusBar(status);
    messageField = new StatusField(status);
    statusPanels = {messageField, new QLabel(status), new QLabel(status)};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        statusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    QFont panelFont = statusPanels[0]->font();
    panelFont.setBold(true);
    statusPanels[0]->setFont(panelFont);
    statusPanels[0]->setMinimumWidth(400);
    statusPanels[1]->setMinimumWidth(120);
    status->addWidget(statusPanels[0], 1);
    status->addPermanentWidget(statusPanels[1]);
    status->addPermanentWidget(statusPanels[2]);

    auto *program = menuBar()->addMenu("Pro&gram");
    program->setObjectName("ProgramMenu");
    const std::pair<const char *, const char *> userItems[] = {
        {"RegisterName", "&Register user"},
        {"ChangePWDMenu", "&Change password"},
        {"UserAdminMenu", "&User administration"}};
    for (const auto &[name, caption] : userItems) {
        QAction *a = program->addAction(caption);
        a->setObjectName(name);
        a->setEnabled(false);
    }
    connect(findChild<QAction *>("RegisterName"), &QAction::triggered, this,
            [this] { openLogonDialog(this, st.configDirectory, text(205), st.currentUser); });
    connect(findChild<QAction *>("ChangePWDMenu"), &QAction::triggered, this, [this] {
        openChangePasswordDialog(this, st.configDirectory, text(206), st.currentUser);
    });
    connect(findChild<QAction *>("UserAdminMenu"), &QAction::triggered, this,
            [this] { openAdministrationDialog(this, st.configDirectory, text(212)); });
    QAction *about = program->addAction("&About");
    about->setObjectName("AboutMenu");
    connect(about, &QAction::triggered, this, [this] {
        log("ABOUT");
        auto *v = new VersionWindow(st.languageModuleName, tcpAdc, this);
        v->setAttribute(Qt::WA_DeleteOnClose);
        v->open();
    });
    auto programEntry = [&](const char *text, const char *name, void (QumaWin::*click)()) {
        QAction *a = program->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, click] { (this->*click)(); });
    };
    QAction *database = program->addAction("Select &Nuclide Database");
    database->setObjectName("SelectDBFileMenu");
    // Like the defined menus' commands, it works once those menus are built.
    connect(database, &QAction::triggered, this, [this] {
        if (menuDefs)
            selectNuclideDatabaseClick(*this);
    });
    programEntry("Select language", "SelectLanguageM", &QumaWin::selectLanguageMenuClick);
    programEntry("Help", "HelpM", &QumaWin::helpMenuClick);
    program->addSeparator();
    auto *exitAction = program->addAction("E&xit");
    exitAction->setObjectName("ExitM");
    connect(exitAction, &QAction::triggered, this, [this] { close(); });
    auto *view = menuBar()->addMenu("&View");
    view->setObjectName("ViewMenu");
    buildWindowSelectBars();
    for (int i = 0; i < kCoolBars; ++i)
        view->addAction(coolBar(i)->toggleViewAction());

    threadedTimer = new QTimer(this);
    threadedTimer->setInterval(25);
    connect(threadedTimer, &QTimer::timeout, this, [this] { refreshSpectra(); });
    globalTimer = new QTimer(this);
    globalTimer->setInterval(1000);
    connect(globalTimer, &QTimer::timeout, this, [this] { globalTimerTimer(); });
    tcpTimer = new QTimer(this);
    tcpTimer->setInterval(500);
    connect(tcpTimer, &QTimer::timeout, this, [this] { tcpTimerTimer(); });
    externalCloseTimer = new QTimer(this);
    externalCloseTimer->setInterval(1000);
    connect(externalCloseTimer, &QTimer::timeout, this, [this] {
        externalCloseTimer->stop();
        wndProc(platform::Message{WM_CLOSE, 0, 0, {}, {}});
    });
    network = new QNetworkAccessManager(this);
    resize(1024, 700);
}

// Everything the window needs before its first-show sequence: the message
// box, the registered message, the core's first-instance test, the keyboard
// hook, the installation section, the language module, the servers and the
// mailslot. It runs once the empty frame is on the screen, so that the
// window appears at once while the core library starts.
void QumaWin::formCreate()
{
    if (created)
        return;
    created = true;
    // A question, whoever owns it, gives the keys back to the window that
    // asked.
    ui::returnFocusAfterDialogs();
    messageBoxes = std::make_unique<MessageBoxHost>(this);
    // Nobody answers the library's windows in an unattended run: without a
    // view the library prints each one and takes its default answer.
    if (!ui::unattended())
        messageWindows = std::make_unique<MessageWindowView>(this);
    platform::SendDebugMessage("Enter Create Form");
    appMessage = platform::bus().registerWindowMessage(kRegisteredMessageName);

    MainEndpoint &endpoint = MainEndpoint::instance();
    target = endpoint.id();
    st.firstInstance = CheckFirstInstance(target);
    endpoint.attach([this](const platform::Message &m) { return wndProc(m); });

    qApp->installEventFilter(this);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setMaximumSize(
            screen->size().width() - 10 > 0 ? screen->size().width() - 10 : QWIDGETSIZE_MAX,
            screen->size().height() - 10 > 0 ? screen->size().height() - 10 : QWIDGETSIZE_MAX);

    st.programCaptionName = captionNameOf(options.executablePath);
    st.installationSection = platform::installationSection();

    Settings settings(st.installationSection);
    const std::string stored = settings.readString("LanguageDLL", "");
    const std::string chosen =
        languageModuleFor(stored, QLocale::system().name().left(2).toStdString());
    loadLanguageModule(chosen, false);
    st.confirmClose = true;
    settings.createKey();

    st.loginCandidate = userName();
    st.timer1Busy = st.timer2Busy = st.timer3Busy = false;
    st.refreshPosition = 0;

    scriptInput = platform::Mailslot::create(kScriptInputMailslot, 0);

    for (int n = 1; n <= limits::kWindows; ++n) {
        const std::string name = windowValue(n, "OverlayedSpectra");
        if (!settings.readString(name, "").empty())
            settings.writeString(name, "");
    }

    kordelServer = std::make_unique<platform::DdeServer>(kDdeService, kKordelTopic);
    kordelServer->onExecute(
        [this](const std::vector<std::string> &lines) { return kordelcommandExecuteMacro(lines); });
    najcalcServer = std::make_unique<platform::DdeServer>(kDdeService, kNajcalcTopic);
    najcalcServer->onExecute([this](const std::vector<std::string> &lines) {
        return najcalccommandExecuteMacro(lines);
    });

    setWindowTitle(QString::fromStdString(st.programCaptionName));
    endpoint.setTitle(st.programCaptionName);
    platform::SendDebugMessage("Leaving Create Form");
}

// Loads a language module by its stored name, from the module folder only;
// an unknown name loads nothing (the built-in captions stay).
void QumaWin::loadLanguageModule(const std::string &name, bool store)
{
    const LanguageModule *known = knownLanguageModule(name);
    if (!known) {
        if (!name.empty())
            log("Language module refused: " + name);
        return;
    }
    std::unique_ptr<platform::Module> module = platform::Module::load(known->library);
    if (!module)
        return;
    LoadLanguageDllFunctions(module.get());
    languageModule = std::move(module);
    ui::installQtTranslation(known->stored);
    setLanguageCaptions();
    retellStatusMessage();
    for (int n = 1; n <= limits::kWindows; ++n)
        if (GetWindowVisible(n))
            forwardToSpectrumWindows(platform::Message{QM_RELOAD_LANGUAGE, n, 0, {}, {}});
    // The forms open now take the new texts as well (each that has texts of
    // its own answers the language-change event).
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != this) {
            QEvent change(QEvent::LanguageChange);
            QApplication::sendEvent(top, &change);
        }
    if (store)
        Settings(st.installationSection).writeString("LanguageDLL", known->stored);
    st.languageModuleName = known->stored;
}

// The language modules present in the module folder, in their fixed order;
// the chosen one is loaded and stored, and the menus and buttons are read
// again so that their captions come from it.
void QumaWin::showNuclideDatabase(const std::string &name)
{
    const auto slash = name.find_last_of("\\/");
    const QString text =
        base::fromCp1252(upper(slash == std::string::npos ? name : name.substr(slash + 1)));
    QLabel *panel = statusPanels[2];
    panel->setText(text);
    // The first panel stretches over what the other two leave.
    panel->setFixedWidth(panel->fontMetrics().horizontalAdvance(text) + 30);
}

void QumaWin::selectLanguageMenuClick()
{
    static const char *const labels[] = {"english", "deutsch", "fran\u00e7ais", "italiano"};
    QStringList shown;
    std::vector<const LanguageModule *> modules;
    int preselected = 0;
    for (size_t i = 0; i < std::size(kLanguageModules); ++i) {
        const LanguageModule &m = kLanguageModules[i];
        const std::string file = platform::Module::pathFor(m.library);
        if (file.empty() || !std::filesystem::exists(file))
            continue;
        if (upper(st.languageModuleName) == m.stored)
            preselected = static_cast<int>(modules.size());
        modules.push_back(&m);
        shown << QString::fromUtf8(labels[i]);
    }
    if (modules.empty())
        return;
    const QString title = base::fromCp1252(text2(73));
    const std::optional<int> chosen = chooseValue ? chooseValue(title, shown, preselected)
                                                  : chooseFromList(this, title, shown, preselected);
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(modules.size()))
        return;
    loadLanguageModule(modules[*chosen]->stored, true);
    if (!st.menuFileName.empty())
        readMenuFile(st.menuFileName);
    if (!st.buttonFileName.empty())
        readButtonFile(st.buttonFileName);
    showAcquisitionState();
}

std::string QumaWin::text(int index) const
{
    unsigned char buffer[256] = {0};
    SetLangString(buffer, static_cast<uint8_t>(index));
    return base::getShortString(buffer);
}

std::string QumaWin::text2(int index) const
{
    unsigned char buffer[256] = {0};
    SetLang2String(buffer, static_cast<uint8_t>(index));
    return base::getShortString(buffer);
}

void QumaWin::setLanguageCaptions()
{
    auto q = [](const std::string &s) { return base::fromCp1252(s); };
    if (!text(0).empty())
        menuBar()->findChild<QMenu *>("ProgramMenu")->setTitle(q(text(0)));
    if (!text2(57).empty())
        menuBar()->findChild<QMenu *>("ViewMenu")->setTitle(q(text2(57)));
    if (!text(7).empty())
        findChild<QAction *>("ExitM")->setText(q(text(7)));
    if (!text(6).empty())
        findChild<QAction *>("AboutMenu")->setText(q(text(6)));
    for (const auto &[name, index] :
         {std::pair{"RegisterName", 205}, {"ChangePWDMenu", 206}, {"UserAdminMenu", 212}})
        if (!text(index).empty())
            findChild<QAction *>(name)->setText(q("&" + text(index)));
    liveCaption->setText(q(text(14) + " [s]"));
    liveCaption->setToolTip(q(text(15)));
    deadCaption->setText(st.deadTimeMode == 2
                             ? QString("FC")
                             : q(text(12) + (st.deadTimeMode == 1 ? " [%]" : " [s]")));
    portCaption->setText(q(text(1)));
    statusCaption->setText(q(text(8)));
    batchCaption->setText(q(text(4)));
    portDecr->setToolTip(q(text(17)));
    portIncr->setToolTip(q(text(16)));
    batchName->setToolTip(q(text(18)));
    timeCoolBar->setWindowTitle(q(text(92)));
    portCoolBar->setWindowTitle(q(text(1)));
    statusCoolBar->setWindowTitle(q(text(8)));
    buttonCoolBar->setWindowTitle(q(text2(59)));
    batchCoolBar->setWindowTitle(q(text2(60)));
    if (specButtonsCoolBar)
        specButtonsCoolBar->setWindowTitle(q(text(2)));
    if (ratemeterCoolBar)
        ratemeterCoolBar->setWindowTitle(q(text(3)));
    if (windowListCoolBar)
        windowListCoolBar->setWindowTitle(q(text2(58)));
    for (ui::ColorSpeedButton *b : specButtons)
        if (b)
            b->setToolTip(q(text(2)));
    // The meter keeps its unit until the next rate is shown.
    if (rateMeterBar)
        rateMeterBar->setCaption(q(text(3)) + (rateMeterBar->caption().endsWith("[kcps]")
                                                   ? " [kcps]"
                                                   : " [cps]"));
    const std::pair<const char *, std::string> entries[] = {
        {"SelectLanguageM", text2(73)}, {"HelpM", text(219)}, {"SelectDBFileMenu", text2(14)}};
    for (const auto &[name, caption] : entries)
        if (!caption.empty())
            if (auto *a = findChild<QAction *>(name))
                a->setText(q(caption));
}

void QumaWin::log(const std::string &event) const { logEvent("winQUMA32", event); }

void QumaWin::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (formShown || startScheduled)
        return;
    startScheduled = true;
    QTimer::singleShot(0, this, [this] {
        repaint();
        formShow();
    });
}

void QumaWin::loadNetworkLibraries()
{
    // The instrument-server library, then the network library (the ADC
    // variant first); each is kept loaded for the whole run.
    orbaltModule = keptForTheProcess(platform::Module::load("QUMAORBALT32"));
    if (orbaltModule) {
        if (auto start = orbaltModule->function<decltype(&OrbaltStart)>("OrbaltStart"))
            start();
        LoadTCPOrbaltDllFunctions(orbaltModule);
    }
    tcpModule = keptForTheProcess(platform::Module::load("QUMATCPADC32"));
    tcpAdc = tcpModule != nullptr;
    if (!tcpModule)
        tcpModule = keptForTheProcess(platform::Module::load("QUMATCP32"));
    if (tcpModule) {
        if (auto start = tcpModule->function<decltype(&TCPStart)>("TCPStart"))
            start();
        if (tcpAdc)
            LoadTCPNetDLLFunctions(tcpModule);
        else
            LoadTCPDllFunctions(tcpModule);
    }
    UDPBroadcastSearch();
    QCoreApplication::processEvents();
}

void QumaWin::showPelkaroBoxClick()
{
    if (showPelkaroBoxEntry)
        showPelkaroBoxEntry();
    else
        log("PelkaroMENU not assigned");
}

void QumaWin::showPelkaroSetupClick()
{
    if (showPelkaroSetupEntry)
        showPelkaroSetupEntry();
    else
        log("PelkaroSetupMENU not assigned");
}

void QumaWin::loadOptionalLibraries()
{
    // The library stays loaded for the life of the main window; its entry is
    // bound when it has one.
    auto load = [this](const char *library, const char *found, const char *missing) {
        std::unique_ptr<platform::Module> m = platform::Module::load(library);
        log(m ? found : missing);
        return m;
    };
    pelkaroBoxModule =
        load("PELKAROBOX32", "PelkaroBox32.dll found", "PelkaroBox32.DLL not loaded");
    showPelkaroBoxEntry =
        pelkaroBoxModule ? QUMA_ENTRY(*pelkaroBoxModule, SHOWPELKAROBOXFORM) : nullptr;
    if (showPelkaroBoxEntry)
        log("ShowPelkaroBox found");
    pelkaroSetupModule =
        load("PELKAROSETUP32", "PelkaroSetup32.dll found", "PelkaroSetup32.DLL not loaded");
    showPelkaroSetupEntry =
        pelkaroSetupModule ? QUMA_ENTRY(*pelkaroSetupModule, SHOWPELKAROSETUPFORM) : nullptr;
    if (showPelkaroSetupEntry)
        log("ShowPelkaroSetup found");
    scriptModule = platform::Module::load("Qumascript32");
    if (scriptModule) {
        if (auto setHandle = scriptModule->function<void (*)(int64_t)>("SetwinQUMAHandle"))
            setHandle(target);
    }
}

// The first show: libraries, directories, user, ports, the tick thread and
// the timers, and the display values of the last run.
void QumaWin::formShow()
{
    if (formShown)
        return;
    formCreate();
    formShown = true;
    platform::SendDebugMessage("Enter Show Form");
    Settings settings(st.installationSection);

    // Each step that may serve the event loop is followed by a look at a
    // close that came meanwhile (the operator, a signal, the session's end):
    // nothing of the start runs once the shutdown began.
    loadNetworkLibraries();
    if (startInterrupted())
        return;

    const std::string database = settings.readString("NuclideDataBase", "Nuclide.db");
    SetNuclideDatabaseName(database.c_str());
    showNuclideDatabase(database);
    if (startInterrupted())
        return;

    // The fonts the windows ask for by name come from the Debian font
    // packages (DejaVu, Liberation).
    static const std::pair<const char *, const char *> fonts[] = {
        {"VAGRounded BT", "DejaVu Sans"},
        {"Monospace 821 BT", "DejaVu Sans Mono"},
        {"Zurich Bold BT", "Liberation Sans"},
        {"Zurich BT", "Liberation Sans"},
        {"MS Linedraw Standard", "DejaVu Sans Mono"},
        {"Arial", "Liberation Sans"},
        {"Arial Bold", "Liberation Sans"},
        {"Arial Fett", "Liberation Sans"},
    };
    for (const auto &[name, substitute] : fonts)
        QFont::insertSubstitution(name, substitute);
    QFont menuFont("VAGRounded BT");
    menuFont.setPointSize(9);
    QApplication::setFont(menuFont, "QMenu");
    QApplication::setFont(menuFont, "QMenuBar");

    kordel::setApplicationHandle(target);
    Start(); // the serial library, before the interpreter that opens its ports
    if (startInterrupted())
        return;
    kordel::createMonitor(st.installationSection, target);
    loadOptionalLibraries();
    if (startInterrupted())
        return;

    st.programDirectory = coreDirectory(GetQUMADirectory);
    log("Started");
    st.configDirectory = coreDirectory(GetCONFIGDirectory);
    st.setupDirectory = coreDirectory(GetSETUPDirectory);

    deleteFilesByMask("PORT_*.INF");
    deleteFilesByMask("TMPINF*.*");

    st.deadTimeMode = 0;
    st.showLiveTime = false;
    st.procMessageCode = st.procMessageCountdown = 0;
    st.firstPass = 1;
    st.currentUser.clear();
    st.userLevel = 0;
    st.handheldRegistered = false;
    SetErrorTime(0);

    st.commandLineSpectra.clear();
    for (const QString &a : options.arguments) {
        if (st.commandLineSpectra.size() >= 2)
            break;
        if (a.toUpper().endsWith(".SPC") && a.size() <= 255)
            st.commandLineSpectra.push_back(base::toCp1252(a)); // the core's names
    }

    const bool haveUsers = userFileHoldsUsers(st.configDirectory);
    const QString wholeLine = options.arguments.join(' ').toUpper();
    if (wholeLine.contains("-SUPERVISOR")) {
        // With a user file, the supervisor logs on through the log-on dialog
        // with the password; the switch only names the candidate.
        st.loginCandidate = "Supervisor";
        if (!haveUsers) {
            SetUserName("Supervisor", 10, 0, "Menu.def", "Button.def", "");
            st.userLevel = 10;
        } else {
            log("Supervisor switch: log-on with password required");
        }
    }
    for (const QString &a : options.arguments)
        if (a.toUpper().contains("-MK2IP")) {
            connectToTrovenikMk2(a.toStdString());
            break;
        }
    if (!haveUsers) {
        st.menuFileName = "Menu.def";
        st.buttonFileName = "Button.def";
    } else if (!st.loginCandidate.empty()) {
        // The automatic log-on of the system user needs that user's password
        // when a user file exists: the log-on dialog asks for it.
        log("Log-on of " + st.loginCandidate + " needs the password");
        if (lookUpUser(st.configDirectory, st.loginCandidate))
            QTimer::singleShot(0, this, [this] {
                openLogonDialog(this, st.configDirectory, text(205), st.loginCandidate);
            });
    }
    const int menuResult = readMenuFile(st.menuFileName);
    readButtonFile(st.buttonFileName);
    if (!haveUsers && menuResult != 0)
        reportMenuFileFailure(menuResult);
    else if (menuResult == 3)
        showStatusMessage([this] { return base::fromCp1252(definitionRefusalText()); }, 10);

    for (int s = 1; s <= limits::kSpectra; ++s)
        UpdateRois(s);
    deleteOldLogFiles();
    st.lastLogCleanupDate = std::floor(platform::clock().now());
    st.shutdownConfirmed = false;
    updateCaption();
    QCoreApplication::processEvents();
    if (startInterrupted())
        return;

    st.actualPort = st.actualWindow = st.actualSpectrum = 1;
    SetActualWindow(1);
    uint16_t count = static_cast<uint16_t>(std::max(0, st.localPortCount));
    GetPortPointer(1, 0, &count);
    if (!st.handheldRegistered)
        EvaluatePortMapping();
    st.localPortCount = GetNumberOfLocalPorts();
    st.actualPort = 0;
    setActPort(1);
    enablePortButtons();
    waitMs(500);
    if (startInterrupted())
        return;
    if (!st.handheldRegistered)
        EvaluateNetworkConfiguration();
    tellSettingsReset();
    tellInstrumentsHeld();

    // Each job is due at the first tick.
    jobPeriods = {10000, 1000, 250};
    const int64_t t0 = platform::clock().monotonicMs();
    for (int i = 0; i < 3; ++i)
        jobTimes[i] = t0 - jobPeriods[i] - 1;
    startKordelThread();

    restoreWindowValues();
    rebuildCoolbars();
    // The first layout had every bar in one row and widened the window to
    // it; with the bars in their rows the kept size fits again.
    restoreMainSize(*this, platform::installationSection());

    globalTimer->setInterval(1000);
    enableTimer(threadedTimer);
    enableTimer(globalTimer);
    for (size_t i = 0; i < st.commandLineSpectra.size(); ++i) {
        if (LoadSpectrum(static_cast<int32_t>(i + 1), st.commandLineSpectra[i].c_str()) == 0)
            spectrumLoaded(static_cast<int>(i + 1));
        else if (ui::unattended())
            failHeadlessRun(); // the library printed why; the run goes on and fails
        st.spectraOnCommandLine = true;
    }
    if (tcpAdc) {
        st.tcpPollingActive = true;
        enableTimer(tcpTimer);
    }
    alarmMonitor = std::make_unique<instrument::TAlarmMonitorForm>(options.startTimers);
    started = true;
    if (!startupMenuNote.empty())
        QTimer::singleShot(0, this, [this, note = std::exchange(startupMenuNote, {})] {
            messageDialog(text2(9), note, platform::MB_ICONWARNING);
        });
    platform::SendDebugMessage("Leaving Show Form");
}

// The per-window display values of the last run, for windows 0..64.
void QumaWin::restoreWindowValues()
{
    Settings settings(st.installationSection);
    if (const platform::TargetId runner = platform::bus().findWindow(kRunnerWindowClass, ""))
        platform::bus().sendMessage(runner, platform::Message{QM_RUNNER_RELINK, 0, 0, {}, {}},
                                    2000);
    // The core's names (code page 1252), as the settings keep them.
    std::string spectrumFolder = base::systemName(base::spectrumDir());
    if (spectrumFolder.size() > 1 && spectrumFolder.back() == '/')
        spectrumFolder.pop_back();
    for (int n = 0; n <= limits::kWindows; ++n) {
        double x = settings.readNumber(windowValue(n, "X"), 0);
        double y = settings.readNumber(windowValue(n, "Y"), 0);
        double xw = settings.readNumber(windowValue(n, "XW"), 0);
        double yw = settings.readNumber(windowValue(n, "YW"), 0);
        if (n >= 1) {
            int length = static_cast<int>(settings.readInteger(windowValue(n, "Length"), 32));
            const int current = GetSpectrumLength(0, n);
            if (length != current) {
                length = std::max(length, 32);
                if (length == 32)
                    length = current;
                length = std::min(length, 65536);
                if (length != current && length > 0)
                    SetSpectrumLength(0, n, length);
            }
            // The number of sub-spectra the spectrum had at the last end.
            const int subSpectra = static_cast<int>(std::clamp<int64_t>(
                settings.readInteger(windowValue(n, "SubSpectra"), 1), 1, kMaxStoredSubSpectra));
            if (subSpectra != std::max(GetNumberOfSubSpectra(0, n), 1))
                SetNumberOfSubSpectra(0, n, subSpectra);
        }
        x = std::max(x, 0.0);
        y = std::max(y, 0.0);
        xw = std::min(xw, 100.0);
        yw = std::min(yw, 100.0);
        if (xw != 0 && yw != 0)
            UpdateWindowInfo(n, x, y, xw, yw);
        const int64_t ws = settings.readInteger(windowValue(n, "WSState"), 0);
        SetSpecWindowZoom(n, ws == 1 || ws == 2 ? static_cast<int32_t>(ws) : 0);
        st.scrollbarFlags[n] = settings.readInteger(windowValue(n, "Scrollbar"), 0) != 0;
        SetWindowBGColor(
            n, static_cast<int32_t>(settings.readInteger(windowValue(n, "BGColor"), 0xFFFFFF)));
        const std::string path = settings.readString(windowValue(n, "Path"), spectrumFolder);
        SetSpectrumPath(n, path.c_str());
    }
}

void QumaWin::deleteFilesByMask(const char *pattern)
{
    QDir dir(QString::fromStdString(st.configDirectory));
    for (const QString &name :
         dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        dir.remove(name);
}

void QumaWin::updateCaption()
{
    std::string caption = st.programCaptionName;
    if (!st.currentUser.empty())
        caption += " - " + st.currentUser + " : " + std::to_string(st.userLevel);
    if (!st.firstInstance)
        caption += " (*)";
    setWindowTitle(base::fromCp1252(caption));
    enableUserItems();
}

// The user items follow the user file and the logged-on user's priority.
void QumaWin::enableUserItems()
{
    const bool haveUsers = userFileHoldsUsers(st.configDirectory);
    if (auto *a = findChild<QAction *>("RegisterName"))
        a->setEnabled(haveUsers);
    if (auto *a = findChild<QAction *>("ChangePWDMenu"))
        a->setEnabled(haveUsers && !st.currentUser.empty());
    if (auto *a = findChild<QAction *>("UserAdminMenu"))
        a->setEnabled(st.userLevel == 10);
}

// Window n is the one the operator sees: it becomes the actual window and its
// spectrum's port the actual port, also when that port has no instrument (a
// network port not connected): the port box shows the window's port, and the
// commands that need an instrument refuse there with a message, rather than
// acting on the port of a window seen before.
void QumaWin::windowActivated(int n)
{
    st.actualWindow = n;
    st.actualSpectrum = GetWindowSpectrumNumber(n);
    if (limits::isPort(st.actualSpectrum))
        setActPort(st.actualSpectrum);
    SetActualWindow(n);
}

bool QumaWin::windowShown(int n) const
{
    return limits::isSpectrumWindow(n) && windows[n] &&
           (GetWindowVisible(n) || GetWindow3dVisible(n));
}

void QumaWin::setActPort(int port)
{
    if (port != st.actualPort) {
        st.actualPort = port;
        UpdateSpectrumInfo(port);
        portLabel->setText(QString::number(port));
        SetActualPort(port);
        menuDefs->applyMenuExclusions(GetCardType(port, 0));
        enablePortButtons();
    }
    followPortWithoutWindows();
    getAcqState();
    // Only the button that fits the port's state is enabled.
    const bool acquiring = limits::isPort(port) && st.portAcquiring[port];
    if (QToolButton *b = menuDefs->startButton(); b && b->isEnabled() == acquiring)
        b->setEnabled(!acquiring);
    if (QToolButton *b = menuDefs->stopButton(); b && b->isEnabled() != acquiring)
        b->setEnabled(acquiring);
}

void QumaWin::enablePortButtons()
{
    const bool one = st.localPortCount == 1;
    portDecr->setEnabled(!one);
    portIncr->setEnabled(!one);
}

bool QumaWin::startInterrupted()
{
    if (!st.programClosing && !closing)
        return false;
    platform::SendDebugMessage("Start ended: the program is closing");
    return true;
}

void QumaWin::waitMs(int ms)
{
    platform::Clock &clock = platform::clock();
    const int64_t end = clock.monotonicMs() + ms;
    while (clock.monotonicMs() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        clock.sleepMs(1);
    }
}

int QumaWin::messageDialog(const std::string &caption, const std::string &textOfBox, uint32_t flags)
{
    return showMessageBox(this, caption, textOfBox, flags, languageButtonTexts());
}

void QumaWin::resetLogoutCounter()
{
    if (st.logoutPeriodMs > 0)
        st.logoutDeadlineMs =
            platform::clock().monotonicMs() + static_cast<int64_t>(st.logoutPeriodMs);
}

QString QumaWin::statusText(int panel) const
{
    if (panel == 0)
        return messageField->message(); // whole, where the field shows it cut
    return panel > 0 && panel < 3 ? statusPanels[panel]->text() : QString();
}

QString QumaWin::acquisitionStateText() const { return acqState->text(); }

bool QumaWin::refreshTimerActive() const { return timerEnabled(threadedTimer); }
bool QumaWin::globalTimerActive() const { return timerEnabled(globalTimer); }
bool QumaWin::tcpTimerActive() const { return timerEnabled(tcpTimer); }
std::array<int, 2> QumaWin::timerIntervals() const
{
    return {threadedTimer->interval(), globalTimer->interval()};
}

// --- Spectrum windows ------------------------------------------------------

QMdiSubWindow *QumaWin::spectrumWindow(int n) const
{
    return limits::isWindow(n) ? windows[n].data() : nullptr;
}

display::TSpectrumForm *QumaWin::spectrumForm(int n) const
{
    QMdiSubWindow *w = spectrumWindow(n);
    return w ? dynamic_cast<display::TSpectrumForm *>(w->widget()) : nullptr;
}

display::TSpectrum3DForm *QumaWin::spectrum3DForm(int n) const
{
    QMdiSubWindow *w = spectrumWindow(n);
    return w ? dynamic_cast<display::TSpectrum3DForm *>(w->widget()) : nullptr;
}

// What the spectrum windows read of the main window.
void QumaWin::syncDisplayHost()
{
    display::DisplayHost &h = display::host();
    h.area = mdi;
    h.mainPanelsHeight = 0; // the MDI area is the windows' host already
    h.programClosing = st.programClosing;
    h.applicationActive = st.applicationActive;
    h.terminalOpen = st.terminalOpen;
    h.portAcquiring = st.portAcquiring;
    if (!h.postToMain) {
        h.postToMain = [this](uint32_t msg, int64_t w, int64_t l) {
            QMetaObject::invokeMethod(
                this,
                [this, msg, w, l] {
                    wndProc(platform::Message{msg, w, l, {}, {}});
                },
                Qt::QueuedConnection);
        };
        h.sendToMain = [this](uint32_t msg, int64_t w, int64_t l) {
            wndProc(platform::Message{msg, w, l, {}, {}});
        };
        h.updateWindowListEntry = [this](int n) { updateWindowListEntry(n); };
        h.spectrumMark = [this](int spectrum) {
            return limits::isSpectrum(spectrum) ? lostMarks[static_cast<size_t>(spectrum)]
                                                : std::string();
        };
        h.removeWindowListEntry = [this](int n) { removeWindowListEntry(n); };
        h.startStop = [this](int spectrum, bool start) {
            startStopPort(*this, spectrum, start);
        };
    }
}

// Opens spectrum window n as an MDI child: the window is created, set up
// for its spectrum, given 200 ms to settle, drawn once and then left to the
// refresh rotation.
void QumaWin::openSpectrumWindow(int n)
{
    wakeTimers();
    if (n == 0 && !windows[0]) {
        windows[0] = qobject_cast<QMdiSubWindow *>(openInformationWindow(this, st.configDirectory));
        return;
    }
    if (!limits::isSpectrumWindow(n) || windows[n])
        return;
    syncDisplayHost();
    const int spectrum = GetWindowSpectrumNumber(n);
    if (GetWindowDisplayMode(n) == 1) {
        // The 3-D view of the sub-spectra in the window's place; it refreshes itself.
        if (GetWindow3dVisible(n))
            return;
        auto *view = new display::TSpectrum3DForm(n);
        view->setObjectName(QString("Spectrum3DForm%1").arg(n));
        QMdiSubWindow *sub = mdi->addSubWindow(view);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        windows[n] = sub;
        addWindowListEntry(n);
        view->setScrollBars(st.scrollbarFlags[n]);
        SetWindowRefreshPermitted(n, true);
        view->Initialize(n, spectrum);
        sub->show();
        return;
    }
    SetWindowRefreshPermitted(n, false);
    auto *form = new display::TSpectrumForm(n);
    form->setObjectName(QString("SpectrumForm%1").arg(n));
    QMdiSubWindow *sub = mdi->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(420, 280);
    windows[n] = sub;
    addWindowListEntry(n);
    form->Initialize(n, spectrum);
    sub->show();
    waitMs(200);
    if (windows[n]) {
        form->Refr(n);
        form->update();
        SetWindowRefreshPermitted(n, true);
    }
}

void QumaWin::closeSpectrumWindow(int n)
{
    if (!limits::isWindow(n))
        return;
    syncDisplayHost();
    if (QMdiSubWindow *w = windows[n]) {
        windows[n] = nullptr;
        if (n >= 1)
            removeWindowListEntry(n);
        w->close();
    }
}

// Each close brings another window to the front on the way; those windows
// are not the operator's choice, so the port of the window in front before
// stays the actual one, and the commands act on it.
void QumaWin::closeAllSpectrumWindows()
{
    const int port = st.actualPort;
    closingAllWindows = true;
    for (int n = 0; n <= limits::kWindows; ++n)
        closeSpectrumWindow(n);
    closingAllWindows = false;
    if (st.programClosing)
        return;
    if (limits::isPort(port))
        setActPort(port);
    followPortWithoutWindows();
}

void QumaWin::followPortWithoutWindows()
{
    for (int n = 1; n <= limits::kWindows; ++n)
        if (windows[n])
            return;
    const int port = st.actualPort;
    if (!limits::isPort(port) || (st.actualSpectrum == port && st.actualWindow == port))
        return;
    st.actualWindow = st.actualSpectrum = port;
    SetActualWindow(port);
}

// Posts a message to every visible spectrum window; each acts when the
// window number is its own or -1.
void QumaWin::forwardToSpectrumWindows(const platform::Message &message)
{
    for (int n = 1; n <= limits::kWindows; ++n) {
        if (QMdiSubWindow *w = spectrumWindow(n))
            if (auto *view = dynamic_cast<display::TSpectrum3DForm *>(w->widget())) {
                const uint32_t msg = message.msg;
                const int64_t wp = message.wParam, lp = message.lParam;
                QMetaObject::invokeMethod(
                    view, [view, msg, wp, lp] { view->handleMessage(msg, wp, lp); },
                    Qt::QueuedConnection);
                continue;
            }
        display::TSpectrumForm *form = spectrumForm(n);
        if (!form || !GetWindowVisible(n))
            continue;
        const uint32_t msg = message.msg;
        const int64_t w = message.wParam, l = message.lParam;
        QMetaObject::invokeMethod(
            form, [form, msg, w, l] { form->handleMessage(msg, w, l); }, Qt::QueuedConnection);
    }
}

// --- Message procedure -----------------------------------------------------

int64_t QumaWin::wndProc(const platform::Message &m)
{
    if (timersSlow)
        wakeTimers();
    if (m.msg == appMessage && appMessage != 0) {
        // Sent on at once to every visible spectrum window.
        for (int n = 1; n <= limits::kWindows; ++n)
            if (display::TSpectrumForm *form = spectrumForm(n); form && GetWindowVisible(n))
                form->handleMessage(m.msg, m.wParam, m.lParam);
        return 0;
    }
    if (m.msg >= QM_FIRST && m.msg <= 0xFFFF) {
        char number[16];
        std::snprintf(number, sizeof number, "%X", m.msg);
        platform::SendDebugMessage(std::string("MSG received: ") + number);
        const bool textTooLong = m.text.size() > kAtomTextMax;
        switch (m.msg) {
        case QM_SHOW_ALARM_FORM:
            if (limits::isSpectrumWindow(m.wParam))
                instrument::showAlarmForm(static_cast<int>(m.wParam));
            break;
        case QM_SET_SPECTRUM_LENGTH:
            if (limits::isSpectrum(m.wParam) && m.lParam >= 1 && m.lParam <= 65536)
                SetSpectrumLength(0, static_cast<int32_t>(m.wParam),
                                  static_cast<int32_t>(m.lParam));
            break;
        case QM_SCREEN_STATE:
            if (m.wParam != 5 && !isActiveWindow())
                activateWindow();
            switch (m.wParam) {
            case 0:
                showMinimized();
                break;
            case 1:
                showNormal();
                break;
            case 2:
                showMaximized();
                break;
            case 3:
                mdi->tileSubWindows();
                break;
            case 4:
                mdi->cascadeSubWindows();
                break;
            case 5:
                lower();
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
        if (m.msg == QM_SCROLLBAR_ON || m.msg == QM_SCROLLBAR_OFF) {
            const bool on = m.msg == QM_SCROLLBAR_ON;
            if (m.wParam == -1)
                st.scrollbarFlags.fill(on);
            else if (limits::isWindow(m.wParam))
                st.scrollbarFlags[m.wParam] = on;
        }
        if (isForwarded(m.msg))
            forwardToSpectrumWindows(m);
        switch (m.msg) {
        case QM_TCP_ERROR: {
            unsigned char buffer[256] = {0};
            SetTCPErrorString(buffer, static_cast<uint16_t>(m.wParam & 0xFFFF));
            SetProcMessage(reinterpret_cast<const char *>(base::getShortString(buffer).c_str()), 5);
            break;
        }
        case QM_SHOW_USER_DIALOG:
            openLogonDialog(this, st.configDirectory, text(205), st.currentUser);
            break;
        case QM_SPECTRUM_SELECTION:
            break;
        case QM_CLOSE_APPLICATION:
            st.confirmClose = false;
            externalCloseTimer->start();
            break;
        default:
            break;
        }
        if (m.msg == QM_WINDOW_ACTIVATED && limits::isWindow(m.wParam)) {
            // A window's activation message that arrives after another
            // window came to the front is stale: the front window stays
            // the actual one.
            const int n = static_cast<int>(m.wParam);
            const QMdiSubWindow *front = mdi->currentSubWindow();
            // Nor is the message of a window closed since.
            if (windows[n] && (!front || front == windows[n]))
                windowActivated(n);
        }
        switch (m.msg) {
        case QM_RELOAD_MENUS:
            readMenuFile(st.menuFileName);
            readButtonFile(st.buttonFileName);
            break;
        case QM_SHOW_DEFINITIONS:
            break;
        case QM_SHOW_PELKARO_SETUP:
            showPelkaroSetupClick();
            break;
        case QM_SHOW_TOOLBAR:
            if (m.wParam >= 0 && m.wParam < kCoolBars)
                coolBar(static_cast<int>(m.wParam))->setVisible(m.lParam != 0);
            break;
        case QM_OPEN_SPECTRUM_FILE:
            if (!textTooLong && !m.text.empty())
                st.pendingSpectrumFiles.push_back(m.text);
            break;
        case QM_CONNECT_TROVENIK_MK2:
            platform::SendDebugMessage("Connect TROVENIKMK2");
            if (!textTooLong && !m.text.empty()) {
                st.pendingHandheldAddresses.push_back(m.text);
                platform::SendDebugMessage("Added to connect list");
            }
            break;
        case QM_EVENTBUILDER_SPECTRUM:
            if (!textTooLong && limits::isSpectrum(m.wParam))
                sendEventBuilderRequest(QString::fromStdString(m.text), static_cast<int>(m.wParam));
            break;
        case QM_SET_MAIN_BOUNDS: {
            const auto w = static_cast<uint32_t>(m.wParam), l = static_cast<uint32_t>(m.lParam);
            const int left = static_cast<int>((w >> 16) & 0xFFFF),
                      top = static_cast<int>(w & 0xFFFF);
            const int width = static_cast<int>((l >> 16) & 0xFFFF),
                      height = static_cast<int>(l & 0xFFFF);
            move(left, top);
            resize(width, height);
            break;
        }
        default:
            break;
        }
        resetLogoutCounter();
        return 0;
    }
    switch (m.msg) {
    case WM_CLOSE:
        wmClose();
        close();
        return 0;
    case WM_QUERYENDSESSION:
        queryEndSession();
        return 1;
    case WM_QUIT:
        platform::SendDebugMessage("WM_Quit received");
        return 0;
    default:
        return 0;
    }
}

} // namespace shell
