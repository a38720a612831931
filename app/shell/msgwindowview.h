#pragma once
// The core library's message window drawn by the main program: an error, a
// message, a busy status or a Yes / No / Cancel question in a small window
// that stays on top and does not block; the library polls for the answer.
// The main window installs one view for its lifetime.
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <array>
#include <memory>

#include "include/Qumaint32.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace shell {

// One window of the library, laid out as the library says.
class MessageWindow : public QDialog {
    Q_OBJECT
public:
    explicit MessageWindow(const TMessageWindowLayout &layout, QWidget *owner);
    // The window closed: its timers stop, it stays on the screen.
    void closedByLibrary();
    QPushButton *button(int answer) const; // 0 OK/Yes, 1 No, 2 Cancel
    QProgressBar *bar() const { return progress; }

protected:
    void reject() override; // Escape: Cancel when the window has it
    void closeEvent(QCloseEvent *event) override;

private:
    void countdownTick();
    void runningTick();

    std::array<QPushButton *, 3> buttons{};
    QProgressBar *progress = nullptr;
    QTimer *countdownTimer = nullptr; // 100 ms, count-down bar
    QTimer *runningTimer = nullptr;   // 200 ms, running bar
    bool hourglass = false;
};

class MessageWindowView {
public:
    explicit MessageWindowView(QWidget *owner);
    ~MessageWindowView();
    MessageWindowView(const MessageWindowView &) = delete;
    MessageWindowView &operator=(const MessageWindowView &) = delete;

    // The window on the screen (nullptr when none).
    MessageWindow *window() const { return current; }

private:
    static int32_t textWidth(void *context, const char *text);
    static void show(void *context, const TMessageWindowLayout *layout);
    static void closed(void *context);
    static void release(void *context);
    void showOnGuiThread(const TMessageWindowLayout &layout);

    QPointer<QWidget> owner;
    QPointer<MessageWindow> current;
};

} // namespace shell
