#pragma once
// The monitor window of the interpreter: every running task and every loop
// task in a grid, the command of a chosen task, the executed lines per
// second, and Stop / Single step / Run / Cancel all / Hide. It is shown and
// hidden by the tick (ShowKordelMonitor, HideKordelMonitor) and writes a cell
// only when its text changes. Other programs reach it over the message bus
// as a window of class "TKordelMonitorForm".
#include <QWidget>

#include <cstdint>
#include <string>

#include "include/qumamessages.h"

class QLabel;
class QTimer;
class QTableWidget;
class QToolButton;

namespace ui {
class RateMeter;
class SoundPlayer;
} // namespace ui

namespace kordel::monitor {

// Private window messages of the monitor.
inline constexpr const char *kClassName = "TKordelMonitorForm";

class MonitorWindow : public QWidget {
public:
    // Settings are kept under "winQUMA\<section>" of the user's settings.
    explicit MonitorWindow(std::string section);
    ~MonitorWindow() override;

    QTableWidget *taskGrid() const { return tasks; }
    QTableWidget *loopGrid() const { return loops; }
    QLabel *commandPanel() const { return command; }
    ui::RateMeter *speedMeter() const { return meter; }
    // The sound player of the sound commands (pause 2 s, stopped at first).
    ui::SoundPlayer *soundPlayer() const { return player; }
    QToolButton *stopButton() const { return stop; }
    QToolButton *singleButton() const { return single; }
    QToolButton *runButton() const { return run; }
    QToolButton *clearAllButton() const { return clearAll; }
    QToolButton *hideButton() const { return hideBtn; }
    int64_t busTarget() const { return target; }
    // Task identifier chosen by a click into column 6, 0 for none.
    int selectedTask() const { return selected; }

    // After each tick: shows or hides the window as wanted, and refreshes
    // the grids while it is visible.
    void afterTick();
    // After each turn of the loop timer, which goes on while the scheduler
    // is stopped: the loop grid while the window is visible.
    void afterLoopTurn();

    // The internal timer (10 ms) of the worksheet commands; its expiry runs
    // a tick. The timer calls internalTimerExpired; tests call it directly.
    const QTimer *internalTimer() const { return kordelTimer; }
    void internalTimerExpired();
    void runInternalTimer(bool on);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshTasks();
    void refreshLoops();
    void setCell(QTableWidget *grid, int row, int column, const QString &text);
    void cellClicked(int row, int column);
    void saveSettings();

    std::string section;
    QTableWidget *tasks = nullptr;
    QTableWidget *loops = nullptr;
    QLabel *command = nullptr;
    ui::RateMeter *meter = nullptr;
    ui::SoundPlayer *player = nullptr;
    QToolButton *stop = nullptr, *single = nullptr, *run = nullptr, *clearAll = nullptr,
                *hideBtn = nullptr;
    int64_t target = 0;
    QTimer *kordelTimer = nullptr;
    int selected = 0;
    int64_t meterLines = 0;  // executed lines at the last meter update
    int64_t meterTimeMs = 0; // monotonic time of the last meter update
};

// Creates the monitor (an existing one is freed first). Without a widgets
// application nothing is created.
void createMonitor(const std::string &section);
void destroyMonitor();
MonitorWindow *monitorWindow();
// The monitor's sound player, nullptr without a monitor.
ui::SoundPlayer *wavePlayer();

// QM_TASK_CONTROL: port 0..98 (others ignored); 2 resumes a suspended task,
// 4 sets cancel request 1.
void taskControl(int64_t port, int64_t request);

} // namespace kordel::monitor
