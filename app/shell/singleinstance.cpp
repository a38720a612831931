#include "app/shell/singleinstance.h"
#include "base/cp1252.h"

#include "app/shell/messages.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/trace.h"

#include <cstdio>

namespace shell {

HandOver handOverArguments(const QStringList &arguments, int timeoutMs)
{
    platform::Bus &bus = platform::bus();
    platform::Clock &clock = platform::clock();
    const int64_t deadline = clock.monotonicMs() + timeoutMs;
    const auto remaining = [&] {
        return static_cast<int>(std::max<int64_t>(0, deadline - clock.monotonicMs()));
    };
    // The first start may hold the lock a moment before its window listens.
    const auto findMain = [&]() -> platform::TargetId {
        for (;;) {
            if (const platform::TargetId t = bus.findWindow(kMainWindowClass, ""))
                return t;
            if (remaining() == 0)
                return 0;
            clock.sleepMs(20);
        }
    };
    for (const QString &argument : arguments) {
        // A file name goes to the core in its names (code page 1252).
        const std::string text = base::toCp1252(argument);
        platform::SendDebugMessage(text);
        const QString u = argument.toUpper();
        uint32_t msg = 0;
        if (u.contains("MK2IP")) {
            platform::SendDebugMessage("Sending IP");
            msg = QM_CONNECT_TROVENIK_MK2;
        } else if (u.contains("SPC")) {
            msg = QM_OPEN_SPECTRUM_FILE;
        } else {
            continue;
        }
        if (text.size() > kAtomTextMax) {
            std::fprintf(stderr, "winQUMA32: argument longer than %zu characters not handed over\n",
                         kAtomTextMax);
            continue;
        }
        const platform::TargetId main = findMain();
        if (!main)
            return HandOver::NoWindow;
        if (!bus.sendMessage(main, platform::Message{msg, 0, 0, text, {}},
                             std::max(1, remaining())))
            return HandOver::NoAnswer;
        if (msg == QM_CONNECT_TROVENIK_MK2) {
            char handle[32];
            std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(main));
            platform::SendDebugMessage(std::string("Sending IP done to handle: ") + handle);
            break;
        }
    }
    return HandOver::Done;
}

} // namespace shell
