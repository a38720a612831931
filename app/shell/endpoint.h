#pragma once
// The main program's place on the message bus: the target of class
// "TQUMAWin", registered as soon as the program starts (before the main window
// exists), so that a second start can hand over its arguments at once.
// Messages that arrive before a main window is attached are kept in order
// and handed to the window when it attaches.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/bus.h"

namespace shell {

class MainEndpoint {
public:
    using Router = std::function<int64_t(const platform::Message &)>;
    // The process's endpoint; registers the target on first use (call on the
    // main thread once the application object exists).
    static MainEndpoint &instance();

    platform::TargetId id() const { return target; }
    // Attaches the main window's router and hands it the queued messages.
    void attach(Router router);
    void detach();
    void setTitle(const std::string &title);
    size_t queued() const { return pending.size(); }

private:
    MainEndpoint();
    int64_t receive(const platform::Message &m);

    platform::TargetId target = 0;
    Router router;
    std::deque<platform::Message> pending;
};

} // namespace shell
