#include "platform/dde.h"

namespace platform {

DdeServer::DdeServer(const std::string &service, const std::string &topic) : service_(service), topic_(topic) {}
DdeServer::~DdeServer() = default;
bool DdeServer::valid() const { return target_ != 0; }
void DdeServer::advise(const std::string &item, const std::string &value) { items_[item] = value; }
std::optional<std::string> DdeServer::item(const std::string &item) const
{
    auto it = items_.find(item);
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}
int64_t DdeServer::handle(const Message &, Reply &) { return 0; }

std::unique_ptr<DdeClient> DdeClient::connect(const std::string &, const std::string &, const std::string &, int)
{
    return nullptr;
}
DdeClient::~DdeClient() = default;
bool DdeClient::execute(const std::string &, bool, int) { return false; }
bool DdeClient::execute(const std::vector<std::string> &, bool, int) { return false; }
std::optional<std::string> DdeClient::request(const std::string &, int) { return std::nullopt; }
bool DdeClient::poke(const std::string &, const std::string &, int) { return false; }
bool DdeClient::startAdvise(const std::string &, AdviseCallback, int) { return false; }
bool DdeClient::stopAdvise(const std::string &, int) { return false; }
bool DdeClient::connected() const { return connected_; }
int64_t DdeClient::handle(const Message &) { return 0; }

} // namespace platform
