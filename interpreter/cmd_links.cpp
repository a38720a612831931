// Commands of the DDE client links and the IPC link.
#include "interpreter/cmd_links.h"

#include "interpreter/handler.h"

namespace kordel {

void openIpcConnection(KordelTask &task, const std::string &, const std::string &) { raiseNotBuilt(task); }
void getIpcItemData(KordelTask &task, const std::string &, const std::string &) { raiseNotBuilt(task); }
void setIpcItemData(KordelTask &task, const std::string &, const std::string &) { raiseNotBuilt(task); }
void ddePokeData(KordelTask &task, const std::string &, bool, const std::string &, const std::string &)
{
    raiseNotBuilt(task);
}
void ddeExecuteAndWait(KordelTask &task, const std::string &, bool, const std::string &, const std::string &,
                       const std::string &)
{
    raiseNotBuilt(task);
}
void ddeRequestAndWait(KordelTask &task, const std::string &, bool, const std::string &, const std::string &,
                       const std::string &)
{
    raiseNotBuilt(task);
}

} // namespace kordel
