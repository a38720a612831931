#pragma once
// A debug viewer for tests: receives the traces that the programs of the
// test's installation send (platform/trace.h) while it lives. Its handler
// runs on the thread that made it (in its event loop or processMessages).
#include "platform/bus.h"
#include "platform/trace.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quma::test {

struct DebugTraces {
    std::vector<std::string> lines;
    platform::TargetId id = platform::bus().registerTarget(
        "TDebugViewer", platform::kDebugViewerTitle,
        platform::Handler([this](const platform::Message &m) -> int64_t {
            lines.push_back(m.text);
            return 0;
        }));
    DebugTraces() = default;
    DebugTraces(const DebugTraces &) = delete;
    DebugTraces &operator=(const DebugTraces &) = delete;
    ~DebugTraces() { platform::bus().unregisterTarget(id); }
    long count(const std::string &t) const { return std::count(lines.begin(), lines.end(), t); }
    bool seen(const std::string &t) const { return count(t) > 0; }
};

} // namespace quma::test
