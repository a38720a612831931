#pragma once
// The commands of other groups that work on the DDE and IPC links
// (cmd_links.cpp). Each follows the handler contract of handler.h.
#include <string>

#include "interpreter/handler.h"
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

// DDE client links, window messages, core pass-through and Kremp commands: the area's command rows
// and the modes of its shared handlers.
namespace kordel::links {

enum class DDEConnectServerMode : int16_t {
    DDEConnectServer = 0,
    DDEAuxConnectServer = 1,
};

enum class DDERequestDataMode : int16_t {
    DDERequestData = 0,
    DDEAuxRequestData = 1,
};

HandlerFunction doSetWindowFunctionCoeff, doSetAlarmParameter, doSetAlarmBatches, doSendMessage,
    doRescaleSpectrumXAxis, doSetMainWindowPosition, doPelkaroSetup, doSetLinearizationParameters,
    doSetTransitionChannels, doWeightedRescale, doSWI, doAddSubSpectra, doQueryEventBuilderSpectrum,
    doKrempXMLExport, doKrempXMLExportAll, doKrempXMLImport, doKrempXMLImportAll, doKrempInitialize,
    doKrempAutoAdjustFineGain, doKrempStartStopAllDataAcquisitonPorts,
    doKrempGetMinSubSpectrumNumber, doKrempDetailTestAll, doKrempShortTestAll,
    doDDEConnectServerGroup, doDDERequestDataGroup;

inline constexpr CommandRow kCommands[] = {
    {"SetWindowFunctionCoeff", doSetWindowFunctionCoeff},
    {"SetAlarmParameter", doSetAlarmParameter},
    {"SetAlarmBatches", doSetAlarmBatches},
    {"SendMessage", doSendMessage},
    {"RescaleSpectrumXAxis", doRescaleSpectrumXAxis},
    {"SetMainWindowPosition", doSetMainWindowPosition},
    {"PelkaroSetup", doPelkaroSetup},
    {"SetLinearizationParameters", doSetLinearizationParameters},
    {"SetTransitionChannels", doSetTransitionChannels},
    {"WeightedRescale", doWeightedRescale},
    {"SWI", doSWI},
    {"AddSubSpectra", doAddSubSpectra},
    {"QueryEventBuilderSpectrum", doQueryEventBuilderSpectrum},
    {"KrempXMLExport", doKrempXMLExport},
    {"KrempXMLExportAll", doKrempXMLExportAll},
    {"KrempXMLImport", doKrempXMLImport},
    {"KrempXMLImportAll", doKrempXMLImportAll},
    {"KrempInitialize", doKrempInitialize},
    {"KrempAutoAdjustFineGain", doKrempAutoAdjustFineGain},
    {"KrempStartStopAllDataAcquisitonPorts", doKrempStartStopAllDataAcquisitonPorts},
    {"KrempGetMinSubSpectrumNumber", doKrempGetMinSubSpectrumNumber},
    {"KrempDetailTestAll", doKrempDetailTestAll},
    {"KrempShortTestAll", doKrempShortTestAll},
    {"DDEConnectServer", doDDEConnectServerGroup, DDEConnectServerMode::DDEConnectServer},
    {"DDEAuxConnectServer", doDDEConnectServerGroup, DDEConnectServerMode::DDEAuxConnectServer},
    {"DDERequestData", doDDERequestDataGroup, DDERequestDataMode::DDERequestData},
    {"DDEAuxRequestData", doDDERequestDataGroup, DDERequestDataMode::DDEAuxRequestData},
};

} // namespace kordel::links
