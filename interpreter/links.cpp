// The interpreter's links to other programs over the message bus.
#include "interpreter/links.h"

#include <algorithm>

#include "interpreter/engine.h"
#include "platform/bus.h"
#include "platform/clock.h"

namespace kordel {

void waitProcessingMessages(int ms)
{
    platform::Clock &clock = platform::clock();
    const int64_t deadline = clock.monotonicMs() + std::max(ms, 0);
    while (clock.monotonicMs() < deadline) {
        platform::bus().processMessages(0);
        clock.sleepMs(1);
    }
}

} // namespace kordel
