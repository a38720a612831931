// The shared blink timer of the blinking controls.
#include "ui/blinktimer.h"

#include <QCoreApplication>
#include <algorithm>

namespace ui {

BlinkTimer::BlinkTimer(QObject *parent) : QObject(parent)
{
    setObjectName(QString::fromLatin1(kObjectName));
    timer.setInterval(kIntervalMs);
    connect(&timer, &QTimer::timeout, this, &BlinkTimer::tick);
}

BlinkTimer *BlinkTimer::find()
{
    QObject *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    return app->findChild<BlinkTimer *>(QString::fromLatin1(kObjectName),
                                        Qt::FindDirectChildrenOnly);
}

void BlinkTimer::addClient(QObject *owner, Callback callback)
{
    if (!owner || !QCoreApplication::instance())
        return;
    BlinkTimer *t = find();
    if (!t)
        t = new BlinkTimer(QCoreApplication::instance());
    t->add(owner, std::move(callback));
}

void BlinkTimer::removeClient(QObject *owner)
{
    if (BlinkTimer *t = find())
        t->remove(owner);
}

void BlinkTimer::add(QObject *owner, Callback callback)
{
    for (const Client &c : clients)
        if (c.key == owner)
            return;
    clients.push_back(Client{nextId++, owner, QPointer<QObject>(owner), std::move(callback)});
    if (!timer.isActive())
        timer.start();
}

void BlinkTimer::remove(QObject *owner)
{
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (it->key == owner) {
            clients.erase(it);
            break;
        }
    }
    dropIfEmpty();
}

// Entries of destroyed owners are dropped; with none left the timer goes.
void BlinkTimer::dropIfEmpty()
{
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [](const Client &c) { return c.owner.isNull(); }),
                  clients.end());
    if (clients.isEmpty()) {
        // Gone for find() at once; the object itself may still be inside its
        // own tick, so it is deleted from the event loop.
        timer.stop();
        setObjectName(QString());
        deleteLater();
    }
}

void BlinkTimer::tick()
{
    // Callbacks may add, remove or destroy clients: walk a snapshot of the
    // ids and call only entries that are still registered with a live owner.
    QVector<quint64> ids;
    ids.reserve(clients.size());
    for (const Client &c : clients)
        ids.push_back(c.id);
    const int phase = phaseValue;
    for (quint64 id : ids) {
        Callback callback;
        QObject *owner = nullptr;
        for (const Client &c : clients) {
            if (c.id == id) {
                owner = c.owner.data();
                callback = c.callback;
                break;
            }
        }
        if (owner && callback)
            callback(owner, phase);
    }
    phaseValue = phaseValue == 1 ? 0 : 1;
    dropIfEmpty();
}

} // namespace ui
