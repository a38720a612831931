#pragma once
// Modal windows in tests. A modal window runs an event loop of its own: when
// nothing answers it, the test stops in that loop until ctest's limit. Here
// every wait has a bound of its own: past it the test fails, naming the
// window it waited for, and the window is closed so that its loop returns and
// the test ends. A hand that types into a modal window (ModalHand) acts only
// once it is the active window: an operator's keys reach a window only then;
// before, they go to the window that was active, its shortcuts included.
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quma::test {

// "class 'title': text" of a window, for failure messages.
inline std::string describeWindow(const QWidget *w)
{
    if (!w)
        return "no window";
    std::string out = std::string(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += " " + w->objectName().toStdString();
    out += " '" + w->windowTitle().toStdString() + "'";
    if (auto *box = qobject_cast<const QMessageBox *>(w))
        out += ": " + box->text().toStdString();
    return out;
}

// Closes a modal window as its Escape would, so that the loop it runs returns.
inline void closeModal(QWidget *w)
{
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else
        w->close();
}

// While it lives, a modal window that stays on top longer than limitMs with
// nothing answering it fails the test and is closed. Several may live at
// once: the first whose bound passes reports the window.
class ModalBound {
public:
    explicit ModalBound(int limitMs = 30000) : limit(limitMs)
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] { check(); });
        timer.start();
    }

private:
    void check()
    {
        QWidget *top = QApplication::activeModalWidget();
        if (!top || !top->isVisible()) {
            seen = nullptr;
            return;
        }
        if (top != seen) {
            seen = top;
            since.start();
            return;
        }
        if (since.elapsed() <= limit)
            return;
        seen = nullptr;
        ADD_FAILURE() << "a modal window stayed open for " << limit / 1000.0
                      << " s with nothing answering it: " << describeWindow(top);
        closeModal(top);
    }
    int limit;
    QTimer timer;
    QPointer<QWidget> seen;
    QElapsedTimer since;
};

// Runs `hand` once on the first modal window of type W (and of the object
// name `name`, when one is given) that is on top, visible and the active
// window while it lives, from an event loop deeper than the one it was made
// in: the window's own loop (exec), never from events processed while the
// window is being shown, where closing it would leave exec() waiting for
// ever. When none is within limitMs, the test fails naming `what`, and the
// modal window on top (if any) is closed. It polls: a modal window that comes
// up later than expected (on a loaded machine, after events that were
// processed before it) is still met.
template <typename W>
class ModalHand {
public:
    ModalHand(std::string what, std::function<void(W &)> hand, int limitMs = 20000,
              QString name = {})
        : what(std::move(what)), hand(std::move(hand)), limit(limitMs), name(std::move(name)),
          level(QThread::currentThread()->loopLevel())
    {
        clock.start();
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    bool ran() const { return done; }

private:
    void poll()
    {
        if (done)
            return;
        QWidget *top = QApplication::activeModalWidget();
        W *w = qobject_cast<W *>(top);
        if (w && !name.isEmpty() && w->objectName() != name)
            w = nullptr;
        if (w && w->isVisible() && w->isActiveWindow() &&
            QThread::currentThread()->loopLevel() > level) {
            done = true;
            timer.stop();
            hand(*w);
            return;
        }
        if (clock.elapsed() <= limit)
            return;
        done = true;
        timer.stop();
        ADD_FAILURE() << "waited " << limit / 1000.0 << " s for " << what
                      << (!w                     ? " to show"
                          : !w->isActiveWindow() ? " to become the active window"
                                                 : " to run its own event loop")
                      << "; on top: " << describeWindow(top);
        if (top)
            closeModal(top);
    }
    std::string what;
    std::function<void(W &)> hand;
    int limit;
    QString name;
    int level;
    bool done = false;
    QTimer timer;
    QElapsedTimer clock;
};

// Answers the modal windows that come up while it lives: a message box with
// `answerBox` (the box is rejected when none is set), any other modal window
// with the handler given for its object name (once). Keeps the boxes' texts
// as "title|text". A modal window that no handler takes is closed after the
// bound with a failure that names it.
struct ModalAnswerer {
    std::function<void(QMessageBox *)> answerBox;
    std::vector<QString> texts;
    std::map<QString, std::function<void(QWidget *)>> handlers;
    QTimer timer;
    ModalBound bound;

    explicit ModalAnswerer(int intervalMs, int limitMs = 30000) : bound(limitMs)
    {
        timer.setInterval(intervalMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                texts.push_back(box->windowTitle() + "|" + box->text());
                if (answerBox)
                    answerBox(box);
                else
                    box->reject();
                return;
            }
            const auto h = handlers.find(modal->objectName());
            if (h != handlers.end()) {
                const auto run = h->second;
                handlers.erase(h);
                run(modal);
            }
        });
        timer.start();
    }
    bool seen(const QString &part) const
    {
        for (const QString &t : texts)
            if (t.contains(part))
                return true;
        return false;
    }
};

} // namespace quma::test
