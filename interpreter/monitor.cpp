// The monitor window of the interpreter.
#include "interpreter/monitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "include/qumalimits.h"
#include "ui/ratemeter.h"
#include "ui/screenplace.h"
#include "ui/windowfocus.h"
#include "ui/soundplayer.h"
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace kordel::monitor {
namespace {

const char *const kKey = "winQUMA";

QString mainText(int index, const char *fallback)
{
    unsigned char buf[256] = {};
    SetLangString(buf, static_cast<uint8_t>(index));
    const std::string t = base::getShortString(buf);
    return t.empty() ? QString::fromLatin1(fallback) : base::fromCp1252(t);
}

QString procText(int index, const char *fallback)
{
    char buf[256] = {};
    SetProcString(index, buf);
    return buf[0] ? base::fromCp1252(buf) : QString::fromLatin1(fallback);
}

QString text(const std::string &cp1252) { return base::fromCp1252(cp1252); }

// "hh:mm:ss:zzz" of a date-time.
QString clockText(double dateTime)
{
    return QString::fromStdString(base::formatDateTime("hh:mm:ss:zzz", dateTime));
}

QPointer<MonitorWindow> &theMonitor()
{
    static QPointer<MonitorWindow> m;
    return m;
}

} // namespace

MonitorWindow::MonitorWindow(std::string settingsSection)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      section(std::move(settingsSection))
{
    setWindowTitle(QStringLiteral("Kordel ") + mainText(226, "Processes"));
    setMinimumSize(400, 300);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(22, 22));
    auto button = [&](QStyle::StandardPixmap icon, int hintText, const char *fallback) {
        auto *b = new QToolButton(bar);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(mainText(hintText, fallback));
        b->setAccessibleName(b->toolTip());
        b->setAutoRaise(true);
        b->setFixedSize(30, 30);
        bar->addWidget(b);
        return b;
    };
    stop = button(QStyle::SP_MediaStop, 221, "Stop");
    single = button(QStyle::SP_MediaSkipForward, 222, "Single step");
    run = button(QStyle::SP_MediaPlay, 223, "Run");
    clearAll = button(QStyle::SP_DialogDiscardButton, 225, "Cancel all batchs");
    hideBtn = button(QStyle::SP_TitleBarMinButton, 224, "Hide");
    layout->addWidget(bar);

    auto *pages = new QTabWidget(this);
    tasks = new QTableWidget(1, 10, pages);
    loops = new QTableWidget(1, 7, pages);
    const QString line = procText(36, "Line");
    QString commandHeader = mainText(172, "Command:");
    commandHeader.chop(1);
    const QStringList taskHeaders = {mainText(48, "Port"),
                                     mainText(227, "Level"),
                                     QStringLiteral("ID"),
                                     mainText(140, "Batch"),
                                     line,
                                     mainText(8, "Status"),
                                     commandHeader,
                                     QStringLiteral("T[s]"),
                                     QStringLiteral("Ex"),
                                     mainText(228, "Stopbatch")};
    const int taskWidths[] = {30, 30, 30, 100, 30, 50, 100, 50, 20, 100};
    const QStringList loopHeaders = {QStringLiteral("Port"),
                                     QStringLiteral("Batch"),
                                     line,
                                     QStringLiteral("T[s]"),
                                     QStringLiteral("First hh:mm:ss:zzz"),
                                     QStringLiteral("Next hh:mm:ss:zzz"),
                                     QStringLiteral("Cycles")};
    const int loopWidths[] = {30, 100, 100, 30, 100, 100, 30};
    auto setUp = [](QTableWidget *grid, const QStringList &headers, const int *widths) {
        grid->setHorizontalHeaderLabels(headers);
        // A column is at least as wide as its title, so every title reads whole.
        const QFontMetrics titles(grid->horizontalHeader()->font());
        for (int c = 0; c < headers.size(); ++c)
            grid->setColumnWidth(c, std::max(widths[c], titles.horizontalAdvance(headers[c]) + 14));
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(titles.height() + 6);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setToolTip(QStringLiteral("Command"));
        grid->horizontalHeader()->setStretchLastSection(true);
    };
    setUp(tasks, taskHeaders, taskWidths);
    setUp(loops, loopHeaders, loopWidths);
    tasks->setFont(QFont(QStringLiteral("Arial"), 9));
    pages->addTab(tasks, QStringLiteral("Batches"));
    pages->addTab(loops, QStringLiteral("Loop Batches"));
    layout->addWidget(pages, 1);

    command = new QLabel(this);
    command->setFrameShape(QFrame::StyledPanel);
    command->setMinimumHeight(22);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(command);

    meter = new ui::RateMeter(this);
    meter->setOrientation(ui::RateMeter::Orientation::Horizontal);
    meter->setMinValue(0);
    meter->setMaxValue(150);
    meter->setHighAlarm(120);
    meter->setDamping(3);
    meter->setCaption(QStringLiteral("IPS"));
    meter->setMinimumHeight(110);
    layout->addWidget(meter);

    connect(tasks, &QTableWidget::cellClicked, this, [this](int r, int c) { cellClicked(r, c); });
    connect(loops, &QTableWidget::cellClicked, this, [this](int r, int c) { cellClicked(r, c); });
    connect(stop, &QToolButton::clicked, this, [this] {
        setStopped(true);
        stop->setEnabled(false);
        single->setEnabled(true);
        run->setEnabled(true);
    });
    connect(single, &QToolButton::clicked, this, [] { singleTick(); });
    connect(run, &QToolButton::clicked, this, [this] {
        setStopped(false);
        stop->setEnabled(true);
        single->setEnabled(false);
        run->setEnabled(false);
    });
    connect(clearAll, &QToolButton::clicked, this, [] { cancelAllTasks(); });
    connect(hideBtn, &QToolButton::clicked, this, [this] {
        setMonitorWanted(false);
        setStopped(false);
        stop->setEnabled(true);
        single->setEnabled(false);
        run->setEnabled(false);
    });

    // Left, top, width and height as the operator left them (none: the
    // defaults).
    const platform::Registry settings(platform::Registry::Hive::CurrentUser);
    const std::string key = std::string(kKey) + "\\" + section;
    auto value = [&](const char *name) {
        return static_cast<int>(settings.readDword(key, name).value_or(0));
    };
    const int x = value("KordelMonitorX"), y = value("KordelMonitorY");
    const int w = value("KordelMonitorDX"), h = value("KordelMonitorDY");
    // The size as left, at most the screen's free area less a title bar (a
    // size kept from a larger screen would put the bottom edge out of
    // reach); the place as left, moved as far as needed for the whole window
    // to show, or the middle of the screen on the first opening.
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    constexpr int kTitleBar = 40, kBorders = 16;
    resize(std::clamp(w > 0 ? w : 640, 400, std::max(400, area.width() - kBorders)),
           std::clamp(h > 0 ? h : 420, 300, std::max(300, area.height() - kTitleBar)));
    // A place is kept once the window was closed (0, 0 is a place then too).
    const bool kept = settings.readDword(key, "KordelMonitorX").has_value() ||
                      settings.readDword(key, "KordelMonitorY").has_value();
    if (kept)
        ui::moveOnScreen(
            this,
            QPoint(std::clamp(x, area.left(),
                              std::max(area.left(), area.right() + 1 - width() - kBorders)),
                   std::clamp(y, area.top(),
                              std::max(area.top(), area.bottom() + 1 - height() - kTitleBar))));
    else
        ui::centreOnScreen(this);

    player = new ui::SoundPlayer(this);
    player->setRepDelay(2);

    kordelTimer = new QTimer(this);
    kordelTimer->setInterval(10);
    connect(kordelTimer, &QTimer::timeout, this, [this] { internalTimerExpired(); });

    meterTimeMs = platform::clock().monotonicMs();
    meterLines = executedLines();

    target = platform::bus().registerTarget(kClassName, windowTitle().toStdString(),
                                            [](const platform::Message &m) -> int64_t {
                                                if (m.msg == QM_TASK_CONTROL)
                                                    taskControl(m.wParam, m.lParam);
                                                return 0;
                                            });
}

MonitorWindow::~MonitorWindow()
{
    if (target)
        platform::bus().unregisterTarget(target);
}

void MonitorWindow::showEvent(QShowEvent *event)
{
    single->setEnabled(false);
    run->setEnabled(false);
    setMonitorWanted(true);
    meter->setCaption(QStringLiteral("IPS"));
    QWidget::showEvent(event);
}

// Escape closes the monitor as the close box does (the tasks run on).
void MonitorWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MonitorWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    setMonitorWanted(false);
    QWidget::closeEvent(event);
}

void MonitorWindow::saveSettings()
{
    platform::Registry settings(platform::Registry::Hive::CurrentUser);
    const std::string key = std::string(kKey) + "\\" + section;
    // The frame's corner (where the window is moved to again) and the
    // client's size (what it is resized to): kept as they are, the window
    // neither creeps down nor grows by its title bar at each opening.
    const QPoint corner = pos();
    settings.writeDword(key, "KordelMonitorX", static_cast<uint32_t>(corner.x()));
    settings.writeDword(key, "KordelMonitorY", static_cast<uint32_t>(corner.y()));
    settings.writeDword(key, "KordelMonitorDX", static_cast<uint32_t>(width()));
    settings.writeDword(key, "KordelMonitorDY", static_cast<uint32_t>(height()));
}

void MonitorWindow::setCell(QTableWidget *grid, int row, int column, const QString &value)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        if (value.isEmpty())
            return;
        grid->setItem(row, column, new QTableWidgetItem(value));
        return;
    }
    if (item->text() != value)
        item->setText(value);
}

void MonitorWindow::internalTimerExpired() { internalTick(); }

void MonitorWindow::runInternalTimer(bool on)
{
    if (on)
        kordelTimer->start();
    else
        kordelTimer->stop();
}

void MonitorWindow::afterTick()
{
    const bool wanted = monitorWanted();
    if (wanted && !isVisible())
        ui::showActive(this);
    else if (!wanted && isVisible())
        hide();
    if (!isVisible())
        return;
    refreshTasks();
    refreshLoops();
}

void MonitorWindow::afterLoopTurn()
{
    if (isVisible())
        refreshLoops();
}

void MonitorWindow::refreshTasks()
{
    std::vector<const KordelTask *> rows;
    for (int port = 0; port <= kLastProcedurePort; ++port)
        for (const KordelTask *t = outermostTask(port); t; t = t->Child)
            rows.push_back(t);
    if (const KordelTask *d = directTask())
        rows.push_back(d);

    const int used = static_cast<int>(rows.size());
    // One grid row per task (the title row is the grid's header); one empty
    // row stays when no task runs.
    if (tasks->rowCount() < used)
        tasks->setRowCount(used);
    bool selectedRuns = false;
    for (int k = 0; k < used; ++k) {
        const KordelTask &t = *rows[k];
        const int r = k; // the grid's own header row stands for row 0
        QString batch = text(t.BatchName);
        if (!t.DisplayName.empty())
            batch += QLatin1Char('[') + text(t.DisplayName) + QLatin1Char(']');
        const bool stillOnLine = t.any(FlagT | FlagW | FlagM);
        const double left = waitSecondsLeft(t);
        const QString cells[] = {QString::number(t.Port),
                                 QString::number(t.Level),
                                 QString::number(t.TaskId),
                                 batch,
                                 QString::number(stillOnLine ? t.LineNumber : t.LineNumber - 1),
                                 QString::fromStdString(flagLetters(t.Flags)),
                                 text(t.CommandText),
                                 left > 0 ? QString::number(std::round(left), 'f', 0)
                                          : QStringLiteral("0"),
                                 t.Exclusive ? QStringLiteral("X") : QString(),
                                 text(t.StopBatch)};
        for (int c = 0; c < 10; ++c)
            setCell(tasks, r, c, cells[c]);
        if (selected != 0 && t.TaskId == selected) {
            selectedRuns = true;
            if (command->text() != text(t.CommandText))
                command->setText(text(t.CommandText));
            if (tasks->currentRow() != r || tasks->currentColumn() != 6)
                tasks->setCurrentCell(r, 6);
        }
    }
    // Rows of tasks that ended are cleared and cut.
    for (int r = used; r < tasks->rowCount(); ++r)
        for (int c = 0; c < 10; ++c)
            setCell(tasks, r, c, QString());
    if (tasks->rowCount() > std::max(used, 1))
        tasks->setRowCount(std::max(used, 1));
    if (selected != 0 && !selectedRuns) {
        selected = 0;
        command->clear();
    }

    // Executed lines per second, at most every 5 seconds.
    if (used > 0) {
        const int64_t now = platform::clock().monotonicMs();
        if (now - meterTimeMs >= 5000) {
            const int64_t lines = executedLines();
            meter->setValue(static_cast<double>(lines - meterLines) * 1000.0 /
                            static_cast<double>(now - meterTimeMs));
            meterLines = lines;
            meterTimeMs = now;
        }
    }
}

void MonitorWindow::refreshLoops()
{
    const std::vector<LoopTaskEntry> &list = loopTasks();
    const int used = static_cast<int>(list.size());
    if (loops->rowCount() != std::max(used, 1))
        loops->setRowCount(std::max(used, 1));
    for (int k = 0; k < used; ++k) {
        const LoopTaskEntry &e = list[k];
        const QString cells[] = {QString::number(limits::loopTaskNumber(e.LoopPort)),
                                 text(e.Name),
                                 text(e.Arguments),
                                 QString::number(e.Cycle * 86400.0, 'f', 1),
                                 clockText(e.FirstStart),
                                 clockText(e.NextStart),
                                 QString::number(e.Repetitions)};
        for (int c = 0; c < 7; ++c)
            setCell(loops, k, c, cells[c]);
    }
    if (used == 0)
        for (int c = 0; c < 7; ++c)
            setCell(loops, 0, c, QString());
}

// A click into column 6 of either grid chooses the task whose identifier
// stands in the task grid's row of that number; any other click clears it.
void MonitorWindow::cellClicked(int row, int column)
{
    selected = 0;
    if (column == 6) {
        const QTableWidgetItem *id = tasks->item(row, 2);
        bool ok = false;
        const int taskId = id ? id->text().toInt(&ok) : 0;
        if (ok && taskId > 0)
            selected = taskId;
    }
    if (selected == 0)
        command->clear();
    else
        refreshTasks();
}

void createMonitor(const std::string &section)
{
    destroyMonitor();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    theMonitor() = new MonitorWindow(section);
    setTickObserver([] {
        if (MonitorWindow *m = monitorWindow())
            m->afterTick();
    });
    setLoopObserver([] {
        if (MonitorWindow *m = monitorWindow())
            m->afterLoopTurn();
    });
    setInternalTimerSwitch([](bool on) {
        if (MonitorWindow *m = monitorWindow())
            m->runInternalTimer(on);
    });
}

void destroyMonitor()
{
    setTickObserver(nullptr);
    setLoopObserver(nullptr);
    setInternalTimerSwitch(nullptr);
    // Without the application (the host ends) the window is left alone.
    if (!QCoreApplication::instance()) {
        theMonitor() = nullptr;
        return;
    }
    if (MonitorWindow *m = theMonitor().data()) {
        if (m->isVisible())
            m->close();
        delete m;
    }
    theMonitor() = nullptr;
}

MonitorWindow *monitorWindow() { return theMonitor().data(); }

ui::SoundPlayer *wavePlayer()
{
    MonitorWindow *m = monitorWindow();
    return m ? m->soundPlayer() : nullptr;
}

void taskControl(int64_t port, int64_t request)
{
    if (port < 0 || port >= kPorts)
        return;
    if (request == 2) {
        KordelTask *t = innermostTask(static_cast<int>(port));
        if (t && t->test(FlagS)) {
            t->Flags &= ~FlagS;
            t->set(FlagR);
        }
    } else if (request == 4) {
        setCancelRequest(static_cast<int>(port), 1);
    }
}

} // namespace kordel::monitor
