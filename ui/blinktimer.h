#pragma once
// The shared blink timer: one application-wide 500 ms timer, found by its
// object name "FPDistributedTimer" among the application object's children,
// that drives all blinking and flashing controls in one phase.
//
// The timer exists only while at least one client is registered: the first
// addClient creates it (a child of the application object), the removeClient
// that leaves it empty stops it, takes its name away at once (so that find()
// no longer sees it) and deletes it later, from the event loop.
//
// Each tick calls every registered callback with its owner and the current
// phase (1 or 0; 1 after creation), in registration order, then flips the
// phase. A tick works on a snapshot of its clients: a client may remove
// itself, remove another or be destroyed inside a tick; a client removed or
// destroyed before its turn in that tick is not called; entries of destroyed
// owners are dropped.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <functional>

namespace ui {

class BlinkTimer : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(QObject *owner, int phase)>;

    static constexpr const char *kObjectName = "FPDistributedTimer";
    static constexpr int kIntervalMs = 500;

    // The shared timer, or nullptr when no client is registered.
    static BlinkTimer *find();
    // Registers owner with its callback; nothing when owner is registered
    // already. Creates and starts the shared timer when needed. Needs a
    // QCoreApplication.
    static void addClient(QObject *owner, Callback callback);
    // Removes the first entry of owner (nothing when no timer exists). When no
    // entry is left, the timer stops and goes away.
    static void removeClient(QObject *owner);

    int phase() const { return phaseValue; }
    int clientCount() const { return int(clients.size()); }
    bool isActive() const { return timer.isActive(); }
    int interval() const { return timer.interval(); }

    // One timer event: the callbacks, then the phase flips. The timer calls
    // it every 500 ms; tests call it directly.
    void tick();

private:
    explicit BlinkTimer(QObject *parent);
    void add(QObject *owner, Callback callback);
    void remove(QObject *owner);
    void dropIfEmpty();

    struct Client {
        quint64 id;
        QObject *key;            // the owner as registered (compared only)
        QPointer<QObject> owner; // null once the owner is destroyed
        Callback callback;
    };
    QVector<Client> clients;
    quint64 nextId = 1;
    int phaseValue = 1;
    QTimer timer;
};

} // namespace ui
