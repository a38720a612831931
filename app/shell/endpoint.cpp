#include "app/shell/endpoint.h"

#include "app/shell/messages.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace shell {

MainEndpoint &MainEndpoint::instance()
{
    static MainEndpoint endpoint;
    return endpoint;
}

MainEndpoint::MainEndpoint()
{
    target = platform::bus().registerTarget(
        kMainWindowClass, "winQUMA32",
        platform::Handler([this](const platform::Message &m) { return receive(m); }));
}

int64_t MainEndpoint::receive(const platform::Message &m)
{
    if (router)
        return router(m);
    pending.push_back(m);
    return 0;
}

void MainEndpoint::attach(Router r)
{
    router = std::move(r);
    if (pending.empty())
        return;
    // Handed over from the event loop, once the window is complete.
    QTimer::singleShot(0, QCoreApplication::instance(), [this] {
        while (router && !pending.empty()) {
            platform::Message m = std::move(pending.front());
            pending.pop_front();
            router(m);
        }
    });
}

void MainEndpoint::detach() { router = nullptr; }

void MainEndpoint::setTitle(const std::string &title)
{
    if (target)
        platform::bus().setTitle(target, title);
}

} // namespace shell
