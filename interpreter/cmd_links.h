#pragma once
// The commands of other groups that work on the DDE and IPC links
// (cmd_links.cpp). Each follows the handler contract of handler.h.
#include <string>

#include "interpreter/task.h"

namespace kordel {

// OpenIPCConnection V server, GetIPCItemData V item, SetIPCItemData item value.
void openIpcConnection(KordelTask &task, const std::string &variable, const std::string &server);
void getIpcItemData(KordelTask &task, const std::string &variable, const std::string &item);
void setIpcItemData(KordelTask &task, const std::string &item, const std::string &value);

// DDEPokeData / DDEAuxPokeData item data.
void ddePokeData(KordelTask &task, const std::string &args, bool aux, const std::string &item,
                 const std::string &data);
// DDEExecuteAndWait / DDEAuxExecuteAndWait X item macro.
void ddeExecuteAndWait(KordelTask &task, const std::string &args, bool aux,
                       const std::string &variable, const std::string &item,
                       const std::string &macro);
// DDERequestAndWait / DDEAuxRequestAndWait X item expected.
void ddeRequestAndWait(KordelTask &task, const std::string &args, bool aux,
                       const std::string &variable, const std::string &item,
                       const std::string &expected);

} // namespace kordel
