#pragma once
// The main window of winQUMA32: frame of the spectrum windows (MDI children
// 1..64, window 0 is the information window), receiver of the private window
// messages, DDE conversations and mailslot requests of the other programs,
// owner of the timers that drive the spectrum windows and the interpreter,
// and the place where the program starts and ends.
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QMainWindow>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/formhost.h"
#include "app/shell/orbaltlist.h"
#include "base/runloss.h"
#include "include/qumalimits.h"
#include "platform/bus.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QNetworkAccessManager;
class QNetworkReply;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QAbstractButton;
class QComboBox;

namespace base {
struct RunLoss;
} // namespace base

namespace ui {
class ColorSpeedButton;
} // namespace ui

namespace platform {
class DdeServer;
class Mailslot;
class Module;
class Registry;
} // namespace platform

namespace display {
class TSpectrumForm;
class TSpectrum3DForm;
} // namespace display

namespace instrument {
class TAlarmMonitorForm;
} // namespace instrument

namespace shell {

class KordelTickThread;
class MenuDefinitions;
class MessageBoxHost;
class RateMeterBar;
class StatusField;
class MessageWindowView;

// Where the main window was started from and what it may do; the program's
// main() fills it from the command line, tests set it themselves.
struct StartOptions {
    QStringList arguments;       // command-line arguments without the program name
    std::string executablePath;  // defaults to the running program
    bool startTickThread = true; // the interpreter's 5 ms tick
    bool startTimers = true;     // refresh, global and network timers run by themselves
};

class QumaWin : public QMainWindow, public FormHost {
    Q_OBJECT
public:
    explicit QumaWin(const StartOptions &options, QWidget *parent = nullptr);
    ~QumaWin() override;

    // Runs the creation and first-show sequences once; the first show()
    // starts them as soon as the empty frame is drawn, tests may call it
    // before showing.
    void formShow();

    // The message procedure: private messages, the registered message and
    // the close messages, from the bus or from inside the program.
    int64_t wndProc(const platform::Message &message);

    // Questions and errors with the language module's button texts; returns
    // the button's id (1 OK, 2 Cancel, 6 Yes, 7 No).
    int messageDialog(const std::string &caption, const std::string &text, uint32_t flags) override;

    // The jobs of the global timer, callable by tests on a fake clock.
    void globalTimerTimer();
    void timer1Timer();
    void timer2Timer();
    void timer3Timer();
    void refreshSpectra();
    void tcpTimerTimer();
    void deleteOldLogFiles();

    // Operator activity postpones the automatic logout.
    void resetLogoutCounter();

    // While nothing acquires, the interpreter is idle and the refresh draws
    // nothing new, the refresh and global timers slow down to one tick per
    // idle interval (the 1 s job keeps its pace, the watchdog still sees
    // refresh steps). Work brings both back to their full rate at once:
    // wakeTimers() on the main thread, wakeFromAnyThread() elsewhere.
    static constexpr int kRefreshIntervalMs = 25;
    static constexpr int kGlobalIntervalMs = 100;
    static constexpr int kIdleIntervalMs = 1100;
    static constexpr int kQuietTicksBeforeSlow = 20; // global ticks
    void wakeTimers() override;
    static void wakeFromAnyThread();
    bool timersSlowedDown() const { return timersSlow; }
    std::array<int, 2> timerIntervals() const; // refresh, global

    // Program menu: the language chooser (the language modules present in the
    // module folder) and help.
    void selectLanguageMenuClick();
    void helpMenuClick();
    // The nuclide table's name in the third status panel, upper-cased, as
    // wide as its text and 30 pixels.
    void showNuclideDatabase(const std::string &name);
    // Chooses one of labels (preselected index) under title; nullopt on
    // Cancel. Defaults to a list dialog; tests replace it.
    std::function<std::optional<int>(const QString &title, const QStringList &labels,
                                     int preselected)>
        chooseValue;
    // A help request for a help context: given only while the program is not
    // closing and neither Shift nor Ctrl is held (they make F1..F12 hot
    // keys). Returns whether help was given.
    bool helpRequest(int context) override;
    // The help file of the loaded language module in the program folder.
    std::string helpFile() const;
    // Shows the help file at a context; defaults to opening the file when it
    // is installed. Tests replace it.
    std::function<void(const std::string &file, int context)> showHelp;

    // Hot keys: digits 1..8 and function keys (virtual key codes 112..123).
    void qumaKeyDown(bool shift, int key);

    // DDE execute handlers (macro lines); false refuses the macro.
    bool kordelcommandExecuteMacro(const std::vector<std::string> &lines);
    bool najcalccommandExecuteMacro(const std::vector<std::string> &lines);
    // One message of the script-editor mailslot per call.
    void readScriptEditorMailslot();
    // Fetches a spectrum from an event-builder server into a spectrum.
    void sendEventBuilderRequest(const QString &url, int spectrum);

    // Spectrum windows 1..64 (MDI children).
    void openSpectrumWindow(int n);
    void closeSpectrumWindow(int n);
    void closeAllSpectrumWindows();
    QMdiSubWindow *spectrumWindow(int n) const;
    display::TSpectrumForm *spectrumForm(int n) const;
    // The 3-D view shown in window n's place, or null.
    display::TSpectrum3DForm *spectrum3DForm(int n) const;
    QMdiArea *mdiArea() const { return mdi; }

    // The button bar that the button definition file fills; hot keys
    // Shift+F1..F12 click its buttons 1..12.
    QToolBar *buttonBar() const { return buttonCoolBar; }
    void addBarButton(QAbstractButton *button);
    // The menus and buttons built from the definition files (menudef.h):
    // 0 read, 1 file not found, 2 an entry could not be inserted.
    MenuDefinitions *menuDefinitions() const { return menuDefs; }
    int readMenuFile(const std::string &fileName);
    int readButtonFile(const std::string &fileName);
    // The default menu file could not be read (1 not found, 2 index error,
    // 3 refused for its size or its number of entries): the operator is
    // told, then the program ends.
    void reportMenuFileFailure(int result);
    // The reason of the last refused menu file (button file), in the
    // language chosen.
    std::string definitionRefusalText(bool buttons = false) const;
    std::string menuOmissionText(const std::string &fileName) const;

    // The cool bars (coolbars.cpp) in the View menu's order: time, port
    // box, acquisition status, window-select box, rate meter, button bar,
    // batch status, window list.
    static constexpr int kCoolBars = 8;
    QToolBar *coolBar(int index) const;
    static const char *coolBarName(int index); // registry name
    // Places and shows the bars as stored (first show).
    void rebuildCoolbars();
    // Window-select buttons 1..64; the visible block starts at
    // specButtonsFirst() (1..49).
    ui::ColorSpeedButton *specButton(int n) const;
    int specButtonsFirst() const { return specFirst; }
    void scrollWindowButtons(int delta);
    void specButtonClick(int n);
    // The window list: "n - name" per open spectrum window.
    QComboBox *windowListBox() const { return windowList; }
    void addWindowListEntry(int n);
    void removeWindowListEntry(int n);
    void updateWindowListEntry(int n);
    void selectWindowListEntry(int n);
    RateMeterBar *rateMeter() const { return rateMeterBar; }
    // The count rate of a port starts afresh (cleared spectrum).
    void resetRateMeter(int port);
    // The rate meter's part of the 0.25 s job for the actual port.
    void updateRateMeter(int port, double realTime);

    // The port arrows: the next port (delta 1) or the one before (-1) that
    // has a physical port, wrapping from 64 to 1; after one full round
    // without one the actual port stays.
    void portArrowClick(int delta);
    // Where another program drives the instruments, a start here is refused:
    // the status line says which program; true when refused.
    bool refuseStartBesideTheirHolder();
    // Reads the actual port's acquisition state; the configuration map hears
    // of a change.
    void getAcqState();
    // Spectrum s was loaded from a file or saved to one: its name is the
    // file's. New counts in the spectrum (an acquisition that starts, a
    // clear) drop that name again, so that a save never offers that file for
    // counts of another measurement and a print never heads them with it; a
    // name given since stays.
    void spectrumLoaded(int s);
    void newCounts(int s);
    // At a start that brought the driver up, names the ports whose
    // instruments keep no settings of their own (they start at the driver's
    // defaults) on the status line and in the log.
    void tellSettingsReset();
    void tellInstrumentsHeld();
    QString instrumentsHeldText() const;
    // Names, once per run of a port, the first channel of its spectrum that
    // reached the top of the count range and how many are there (status line
    // and log); looks once more after the run ended. A run is told by the
    // driver's run number, so that a run that ended and the next one that
    // began between two looks, or a run that began and ended between them,
    // is looked at as a run of its own.
    void tellCountsAtTop();
    // Names, once per run of a local port, the events the run lost (and
    // their share) and the dead time booked by estimate, as soon as the
    // driver has found either (status line and log).
    void tellRunLoss();
    // The line that tells it, in the chosen language: the events lost with
    // their share (said to be estimated where the driver booked any of them
    // by estimate), or how often a loss was found, and the estimated dead
    // time.
    static QString runLossText(int port, const base::RunLoss &loss);
    void notifyConfigurationMap();
    // The serial terminal and the driver register test form (user level 10).
    void openTerminal();
    void openSwiMonitor();
    QWidget *terminalWindow() const { return terminal; }
    QWidget *swiMonitorWindow() const { return swiMonitor; }
    ui::ColorSpeedButton *loopIndicator() const { return loopCheck; }

    // Program end: WM_CLOSE's own part, the confirmed shutdown, WM_QUERYENDSESSION.
    void shutdownSequence();
    void queryEndSession();
    // SIGTERM or SIGINT: the ordered end without the question (settings
    // written, procedures cancelled), bounded in time, also while a window
    // of the libraries waits for its operator.
    void endOnSignal();

    // State read by the other parts of the program and by tests.
    struct State {
        bool firstInstance = false;
        bool programClosing = false;
        bool shutdownConfirmed = false;
        bool closeInProgress = false;
        bool confirmClose = false;
        bool applicationActive = false;
        bool fileDialogOpen = false;
        // The spectrum file dialogs' last filter (1-based) and the spectrum
        // each was last opened for.
        int saveFilter = 1, openFilter = 1, saveTag = 0, openTag = 0;
        bool menuOpen = false;
        bool shiftDown = false, ctrlDown = false; // modifier state seen by the key filter
        bool timer1Busy = false, timer2Busy = false, timer3Busy = false;
        bool tcpPollingActive = false;
        bool spectraOnCommandLine = false;
        bool handheldRegistered = false;
        bool terminalOpen = false;
        int firstPass = 1;
        int actualPort = 1, actualWindow = 1, actualSpectrum = 1;
        double peakSearchSensitivity = 2.0; // the peak searches' sensitivity, 0.5 to 3.0
        int userLevel = 0;
        std::string currentUser;
        std::string loginCandidate;
        std::string menuFileName, buttonFileName;
        double logoutPeriodMs = 0;    // 0: no automatic logout
        int64_t logoutDeadlineMs = 0; // monotonic
        int procMessageCode = 0, procMessageCountdown = 0;
        int tcpPhase = 0;
        int localPortCount = -1;
        int deadTimeMode = 0; // 0 seconds, 1 per cent, 2 fast-channel counts
        bool showLiveTime = false;
        double lastLogCleanupDate = 0; // whole days
        int refreshPosition = 0;
        int refreshWindow = 0;
        std::array<int64_t, 2> refreshTickCounter{};
        std::array<bool, limits::kWindows + 1> scrollbarFlags{};
        std::array<bool, limits::kSlots> portAcquiring{};
        std::array<int, 3> jobRuns{}; // watchdog, 1 s job, 0.25 s job runs so far
        std::vector<std::string> commandLineSpectra;
        std::deque<std::string> pendingSpectrumFiles;
        std::deque<std::string> pendingHandheldAddresses;
        std::string programCaptionName;
        std::string installationSection;
        std::string languageModuleName;
        std::string programDirectory, configDirectory, setupDirectory;
    };
    const State &state() const { return st; }
    State &mutableState() { return st; }
    int actualPort() const override { return st.actualPort; }
    std::string configDirectory() const override { return st.configDirectory; }
    std::string setupDirectory() const override { return st.setupDirectory; }

    // The tick thread's liveness counters ([0] turns done, [1] seen by the watchdog).
    std::array<int64_t, 2> kordelTickCounter() const;
    bool refreshTimerActive() const;
    bool globalTimerActive() const;
    bool tcpTimerActive() const;
    platform::TargetId busTarget() const { return target; }
    uint32_t appWindowMessage() const { return appMessage; }
    bool networkAdcLoaded() const { return tcpAdc; }
    bool networkLibraryLoaded() const { return tcpModule != nullptr; }
    bool orbaltLibraryLoaded() const { return orbaltModule != nullptr; }
    // The Pelkaro dialogs of the optional libraries (PELKAROMENU,
    // PELKAROSETUPMENU and QM_SHOW_PELKARO_SETUP); without the library's
    // entry the command is only logged.
    void showPelkaroBoxClick();
    void showPelkaroSetupClick();
    // The Pelkaro box library when it was loaded (the hardware setup binds
    // its register-set entry from it), else null.
    platform::Module *pelkaroBoxLibrary() const override { return pelkaroBoxModule.get(); }
    void countsErased(int s) override { newCounts(s); }
    // The instruments, channels and groups last read from an instrument
    // server, and the reading: done(found) follows once the lists are read.
    OrbaltLists &orbaltLists() { return orbalt; }
    void getOrbaltInstrumentList(const std::string &server, bool unregistered,
                                 std::function<void(bool found)> done);
    // The creation and first-show sequences have ended.
    bool startupDone() const { return started; }
    // The alarm monitor: created hidden at start-up, kept for the whole run.
    instrument::TAlarmMonitorForm *alarmMonitorForm() const { return alarmMonitor.get(); }

    // Status bar panels (0 procedure message, 1 date and time, 2 nuclide table);
    // panel 0's message whole, also where the line shows it cut.
    QString statusText(int panel) const;
    // A message of the program on the procedure-message line, kept there for
    // the given seconds as a procedure message would be.
    void showStatusMessage(const QString &text, int seconds);
    // The same for a message made from the program's texts: while it still
    // shows, a change of language makes it again in the new language.
    void showStatusMessage(std::function<QString()> text, int seconds);
    // A start's refusal (ports it left idle, with the reason), shown as the
    // message above; withdrawStartRefusal takes it off the line once a later
    // start started every port it was given, unless another message has
    // taken its place meanwhile.
    void showStartRefusal(std::function<QString()> text, int seconds);
    void withdrawStartRefusal();
    QString acquisitionStateText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // The bar's menu that Alt with the letter opens (null: none, or one
    // that marks its own letter and opens by itself), and where the letter
    // of a menu of the bar lies in its title (-1: none, or marked by the
    // title itself).
    QAction *barMenuOfLetter(QChar letter) const;
    qsizetype barMenuLetterAt(const QAction *menu) const;

private:
    void formCreate();
    void buildWidgets();
    void buildDefinedMenus();
    void loadLanguageModule(const std::string &name, bool store);
    void setLanguageCaptions();
    void loadNetworkLibraries();
    void loadOptionalLibraries();
    void restoreWindowValues();
    void startKordelThread();
    void stopKordelThread();
    void appException(const std::string &what);
    void wmClose();
    bool formCloseQuery();
    void formClose();
    void connectToTrovenikMk2(const std::string &argument);
    void runPresetServices();
    void showAcquisitionState();
    void userChanged();
    void showProcMessage();
    void networkPolling();
    // Counts and times of a connected network port as last read, so that
    // a lost link leaves them in the port's spectrum (keepNetworkCopy,
    // networkLinkLost); the mark its window shows until they are cleared
    // or saved.
    struct NetworkCopy {
        std::vector<double> counts;
        double real = 0, live = 0, dead = 0;
        std::string address;
    };
    std::array<NetworkCopy, limits::kSlots> networkCopies{};
    std::array<std::string, limits::kSlots> lostMarks{};
    void keepNetworkCopy(int port);
    void networkLinkLost(int port);
    void deleteFilesByMask(const char *pattern);
    void updateCaption();
    void enableUserItems();
    void setActPort(int port);
    // Records whether port s acquires; a start seen here is new counts.
    void notePortAcquiring(int s, bool running);
    void windowActivated(int n);
    // Window n is open in the area, as its 2-D window or its 3-D view.
    bool windowShown(int n) const;
    // With no spectrum window open every command acts on the port that the
    // status bar names: the actual spectrum and window take its number.
    void followPortWithoutWindows();
    void enablePortButtons();
    void buildWindowSelectBars();
    // A movable, docked tool bar of the top area, named for its stored place.
    QToolBar *addCoolBar(const char *name);
    void colourWindowButtons();
    void colourLoopIndicator();
    void serveWindowRequests();
    bool guardedJob(const char *name, const std::function<void()> &job);
    std::string text(int index) const;  // language module, main table
    std::string text2(int index) const; // second table
    void log(const std::string &event) const;
    void forwardToSpectrumWindows(const platform::Message &message);
    void syncDisplayHost();
    // Timers run by themselves only when the start options say so; their
    // enabled state is kept either way.
    void enableTimer(QTimer *timer);
    void disableTimer(QTimer *timer);
    bool timerEnabled(const QTimer *timer) const;
    // The shutdown has begun while the start waited: the start goes no further.
    bool startInterrupted();
    // Processes pending events for the given time (on the program's clock).
    void waitMs(int ms);
    // After the jobs of a global tick: counts quiet ticks, slows the timers
    // down after enough of them, keeps them fast while there is work.
    void paceTimers();
    void setTimersSlow(bool slow);

    StartOptions options;
    State st;
    platform::TargetId target = 0;
    uint32_t appMessage = 0;
    bool created = false;
    bool startScheduled = false;
    bool formShown = false;
    bool started = false;
    // What the start-up's menu file left out or replaced, said once the
    // window stands.
    std::string startupMenuNote;
    bool closing = false; // the close query has allowed the window to close
    bool closingAllWindows = false; // the activations on the way are not the operator's
    bool endingOnSignal = false;
    static constexpr int kSignalEndLimitS = 10; // the longest end after a signal

    QMdiArea *mdi = nullptr;
    QToolBar *timeCoolBar = nullptr, *portCoolBar = nullptr, *statusCoolBar = nullptr;
    QToolBar *buttonCoolBar = nullptr, *batchCoolBar = nullptr;
    QLabel *timeLabel = nullptr, *deadLabel = nullptr, *portLabel = nullptr, *acqState = nullptr;
    QLabel *batchName = nullptr;
    QToolButton *liveCaption = nullptr, *deadCaption = nullptr; // the time and dead-time toggles
    QLabel *portCaption = nullptr, *statusCaption = nullptr, *batchCaption = nullptr;
    QAbstractButton *portDecr = nullptr, *portIncr = nullptr;
    std::array<QLabel *, 3> statusPanels{};
    StatusField *messageField = nullptr; // panel 0
    // What made the program's message on panel 0 (none for a procedure's
    // message), and the text it made.
    std::function<QString()> statusMaker;
    QString statusMade;
    bool startRefusalShown = false; // the message on panel 0 is a start's refusal
    void retellStatusMessage();
    std::array<QPointer<QMdiSubWindow>, limits::kWindows + 1> windows{};
    std::vector<QPointer<QAbstractButton>> barButtons;
    QToolBar *specButtonsCoolBar = nullptr, *ratemeterCoolBar = nullptr,
             *windowListCoolBar = nullptr;
    std::array<ui::ColorSpeedButton *, limits::kWindows + 1> specButtons{};
    int specFirst = 9;
    QComboBox *windowList = nullptr;
    RateMeterBar *rateMeterBar = nullptr;
    ui::ColorSpeedButton *loopCheck = nullptr;
    std::array<int64_t, limits::kSlots> ratePrevCounts{};
    std::array<std::string, limits::kSlots> loadedNames{}; // per spectrum: its file's name, see spectrumLoaded
    struct CountTopWatch {
        bool known = false;   // the port was looked at once
        bool running = false; // acquiring at the last look
        int64_t run = 0;      // the driver's number of the run last looked at (0: none)
        bool told = false;    // this run's channels at the top were named
    };
    std::array<CountTopWatch, limits::kSlots> countTop{}; // per port, see tellCountsAtTop
    std::array<int64_t, limits::kSlots> lossToldRun{};     // per port, see tellRunLoss
    struct LossTold {
        base::RunLoss shown, logged; // the figures on the status line and in the log
        bool ended = false;          // the run's end was told
    };
    std::array<LossTold, limits::kSlots> lossTold{}; // per port, see tellRunLoss
    std::array<double, limits::kSlots> rateDisplayed{};
    std::array<double, limits::kSlots> rateLastTime{};
    QPointer<QWidget> terminal, swiMonitor;
    int lastFunctionKey = 0;
    MenuDefinitions *menuDefs = nullptr;

    QTimer *threadedTimer = nullptr; // 25 ms refresh
    QTimer *globalTimer = nullptr;   // 1000 ms at first, then 100 ms
    QTimer *tcpTimer = nullptr;      // 500 ms network polling
    QTimer *externalCloseTimer = nullptr;
    std::set<const QTimer *> enabledTimers;
    std::array<int64_t, 3> jobTimes{}; // monotonic ms of the last watchdog, 1 s and 0.25 s job
    std::array<int64_t, 3> jobPeriods{10000, 1000, 250};
    std::unique_ptr<KordelTickThread> tickThread;
    std::shared_ptr<std::atomic<int64_t>> tickCounter;
    bool timersSlow = false;
    bool workSeen = false;         // since the last global tick: drawn, woken
    bool anyPortAcquiring = false; // some available port, seen by the 0.25 s job
    int quietTicks = 0;
    int64_t tickCounterSeen = 0;

    std::unique_ptr<platform::Module> languageModule;
    // The network libraries stay loaded until the process ends (the core keeps
    // their entries); the window only refers to them.
    platform::Module *orbaltModule = nullptr, *tcpModule = nullptr;
    std::unique_ptr<platform::Module> scriptModule;
    std::unique_ptr<platform::Module> pelkaroBoxModule, pelkaroSetupModule;
    void (*showPelkaroBoxEntry)() = nullptr;
    void (*showPelkaroSetupEntry)() = nullptr;
    OrbaltLists orbalt;
    bool tcpAdc = false;
    std::unique_ptr<platform::DdeServer> kordelServer, najcalcServer;
    std::unique_ptr<platform::Mailslot> scriptInput;
    bool scriptOutputOpen = false;
    QNetworkAccessManager *network = nullptr;
    QPointer<QNetworkReply> eventBuilderReply;
    std::unique_ptr<MessageBoxHost> messageBoxes;
    std::unique_ptr<MessageWindowView> messageWindows; // the core's message window
    bool calibrationErrorLogged = false;
    std::unique_ptr<instrument::TAlarmMonitorForm> alarmMonitor;
};

// The one main window of the process (nullptr before it exists).
QumaWin *mainWindow();

// The installation section of a program directory: the path with its
// trailing separator and every ':', '\' and '/' removed.
std::string sectionOf(const std::string &programDirectory);
// The caption name of an executable file: its name without the folder and
// without everything from the first '.', the first three characters in lower
// case when it has at least three.
std::string captionNameOf(const std::string &executable);
// The language module chosen for a stored value (empty: by the locale's
// language, "de", "fr", "it", else English). Only the four module names are
// accepted; another stored name gives "".
std::string languageModuleFor(const std::string &stored, const std::string &localeLanguage);

} // namespace shell
