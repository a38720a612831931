#pragma once
// String, conversion, program start, variable and PLC commands: the area's command rows and the
// modes of its shared handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::strings {

enum class SetParMode : int16_t {
    SetPar = 420,
    StrLength = 421,
    DecryptString = 422,
    EncryptString = 423,
    ConvertDate = 424,
    HexToInt = 432,
    ConvertTime = 425,
    ConvertDateTime = 426,
    InitIO = 427,
    GetNumberOfSubspectra = 428,
    OpenIPCConnection = 429,
    GetIPCItemData = 430,
    FindNext = 431,
};

enum class DDEPokeDataMode : int16_t {
    DDEPokeData = 450,
    DDEAuxPokeData = 451,
    EnableMenuBar = 452,
    SetIPCItemData = 453,
    LoadZEMXSetup = 454,
    PeakSearch = 455,
    SetTextFileFont = 456,
    SaveZEMXSetup = 457,
};

enum class StrCatMode : int16_t {
    StrCat = 300,
    Sprintf = 301,
    WinExec = 302,
    DDEExecuteAndWait = 303,
    DDERequestAndWait = 304,
    DDEAuxExecuteAndWait = 305,
    DDEAuxRequestAndWait = 306,
    FormatDateTime = 307,
    InsertInFile = 308,
};

enum class AddVariableMode : int16_t {
    AddVariable = 330,
    GetString = 331,
    ReplaceCharacter = 332,
};

enum class StrCopyMode : int16_t {
    StrCopy = 390,
    StrDelete = 391,
};

enum class RenameFileMode : int16_t {
    RenameFile = 510,
};

enum class SPSSetAllOutPortsLowMode : int16_t {
    SPSSetAllOutPortsLow = 1,
    SPSSetOutPortHigh = 2,
    SPSSetOutPortLow = 3,
    SPSGetInPort = 4,
    SPSGetAdcPort = 5,
    SPSSetDACPort = 6,
};

HandlerFunction doSetParGroup, doDDEPokeDataGroup, doStrCatGroup, doAddVariableGroup,
    doStrCopyGroup, doRenameFile, doSPSSetAllOutPortsLowGroup;

inline constexpr CommandRow kCommands[] = {
    {"SetPar", doSetParGroup, SetParMode::SetPar},
    {"StrLength", doSetParGroup, SetParMode::StrLength},
    {"DecryptString", doSetParGroup, SetParMode::DecryptString},
    {"EncryptString", doSetParGroup, SetParMode::EncryptString},
    {"ConvertDate", doSetParGroup, SetParMode::ConvertDate},
    {"HexToInt", doSetParGroup, SetParMode::HexToInt},
    {"ConvertTime", doSetParGroup, SetParMode::ConvertTime},
    {"ConvertDateTime", doSetParGroup, SetParMode::ConvertDateTime},
    {"InitIO", doSetParGroup, SetParMode::InitIO},
    {"GetNumberOfSubspectra", doSetParGroup, SetParMode::GetNumberOfSubspectra},
    {"OpenIPCConnection", doSetParGroup, SetParMode::OpenIPCConnection},
    {"GetIPCItemData", doSetParGroup, SetParMode::GetIPCItemData},
    {"FindNext", doSetParGroup, SetParMode::FindNext},
    {"DDEPokeData", doDDEPokeDataGroup, DDEPokeDataMode::DDEPokeData},
    {"DDEAuxPokeData", doDDEPokeDataGroup, DDEPokeDataMode::DDEAuxPokeData},
    {"EnableMenuBar", doDDEPokeDataGroup, DDEPokeDataMode::EnableMenuBar},
    {"SetIPCItemData", doDDEPokeDataGroup, DDEPokeDataMode::SetIPCItemData},
    {"LoadZEMXSetup", doDDEPokeDataGroup, DDEPokeDataMode::LoadZEMXSetup},
    {"PeakSearch", doDDEPokeDataGroup, DDEPokeDataMode::PeakSearch},
    {"SetTextFileFont", doDDEPokeDataGroup, DDEPokeDataMode::SetTextFileFont},
    {"SaveZEMXSetup", doDDEPokeDataGroup, DDEPokeDataMode::SaveZEMXSetup},
    {"StrCat", doStrCatGroup, StrCatMode::StrCat},
    {"Sprintf", doStrCatGroup, StrCatMode::Sprintf},
    {"WinExec", doStrCatGroup, StrCatMode::WinExec},
    {"DDEExecuteAndWait", doStrCatGroup, StrCatMode::DDEExecuteAndWait},
    {"DDERequestAndWait", doStrCatGroup, StrCatMode::DDERequestAndWait},
    {"DDEAuxExecuteAndWait", doStrCatGroup, StrCatMode::DDEAuxExecuteAndWait},
    {"DDEAuxRequestAndWait", doStrCatGroup, StrCatMode::DDEAuxRequestAndWait},
    {"FormatDateTime", doStrCatGroup, StrCatMode::FormatDateTime},
    {"InsertInFile", doStrCatGroup, StrCatMode::InsertInFile},
    {"AddVariable", doAddVariableGroup, AddVariableMode::AddVariable},
    {"GetString", doAddVariableGroup, AddVariableMode::GetString},
    {"ReplaceCharacter", doAddVariableGroup, AddVariableMode::ReplaceCharacter},
    {"StrCopy", doStrCopyGroup, StrCopyMode::StrCopy},
    {"StrDelete", doStrCopyGroup, StrCopyMode::StrDelete},
    {"RenameFile", doRenameFile, RenameFileMode::RenameFile},
    {"SPSSetAllOutPortsLow", doSPSSetAllOutPortsLowGroup,
     SPSSetAllOutPortsLowMode::SPSSetAllOutPortsLow},
    {"SPSSetOutPortHigh", doSPSSetAllOutPortsLowGroup, SPSSetAllOutPortsLowMode::SPSSetOutPortHigh},
    {"SPSSetOutPortLow", doSPSSetAllOutPortsLowGroup, SPSSetAllOutPortsLowMode::SPSSetOutPortLow},
    {"SPSGetInPort", doSPSSetAllOutPortsLowGroup, SPSSetAllOutPortsLowMode::SPSGetInPort},
    {"SPSGetAdcPort", doSPSSetAllOutPortsLowGroup, SPSSetAllOutPortsLowMode::SPSGetAdcPort},
    {"SPSSetDACPort", doSPSSetAllOutPortsLowGroup, SPSSetAllOutPortsLowMode::SPSSetDACPort},
};

} // namespace kordel::strings
