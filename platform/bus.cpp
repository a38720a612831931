#include "platform/bus.h"

namespace platform {

struct Bus::Impl {};

Bus::Bus(Impl *impl) : d(impl) {}
Bus::~Bus() { delete d; }

TargetId Bus::registerTarget(const std::string &, const std::string &, Handler, Affinity) { return 0; }
TargetId Bus::registerTarget(const std::string &, const std::string &, ReplyHandler, Affinity) { return 0; }
void Bus::unregisterTarget(TargetId) {}
bool Bus::setTitle(TargetId, const std::string &) { return false; }
TargetId Bus::findWindow(std::string_view, std::string_view) { return 0; }
std::vector<TargetInfo> Bus::enumTargets() { return {}; }
bool Bus::isTarget(TargetId) { return false; }
std::optional<int64_t> Bus::sendMessage(TargetId, const Message &, int) { return std::nullopt; }
std::optional<Reply> Bus::sendMessageReply(TargetId, const Message &, int) { return std::nullopt; }
bool Bus::postMessage(TargetId, const Message &) { return false; }
int Bus::broadcast(const Message &) { return 0; }
int Bus::broadcastSend(const Message &, int) { return 0; }
uint32_t Bus::registerWindowMessage(std::string_view) { return kFirstRegisteredMessage; }
int Bus::processMessages(int) { return 0; }
std::string Bus::runtimeDir() const { return {}; }
std::string Bus::instanceName() const { return {}; }

Bus &bus()
{
    static Bus b(new Bus::Impl);
    return b;
}

} // namespace platform
