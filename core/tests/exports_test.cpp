// The built library offers the entries of the records, the gate, the port
// mapping, the log, the shared variables, the session services and the
// utilities under their names, and nothing of its C++ inside.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Exports, EntriesByName)
{
    const std::string file = std::string(QUMA_BIN_DIR) + "/libQumaint32.so";
    void *lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    const char *names[] = {
        "CheckFirstInstance", "GetSpectrumRecord", "SetSpectrumRecord", "GetSpectrumRecordSize",
        "GetPortRecord", "SetPortRecord", "GetPortRecordSize",
        "GenInt", "SWI", "SWI32", "GetCommandID", "CloseRequired", "GetQUMADriverVersion",
        "SetReachbackConnectionInformation", "LoadTCPOrbaltDllFunctions",
        "LoadTCPNetDLLFunctions", "LoadTCPDllFunctions", "SavePortMapping",
        "EvaluatePortMapping", "EvaluateNetworkConfiguration",
        "WriteLogFile", "SetDllFloat", "GetDllFloat", "SetDllFloatMaxValue",
        "GetDllFloatMaxValue", "SetDllFloatPercentageAlarm", "GetDllFloatPercentageAlarm",
        "SetDllFloatFormat", "GetDllFloatFormat", "SetDllString", "GetDllString",
        "SetDllStringFormat", "GetDllStringFormat", "SetDllBoolean", "GetDllBoolean",
        "SetAlarmParameter", "GetAlarmParameter", "SetAlarmBatchFiles", "GetAlarmBatchFiles",
        "SetMeterMode", "GetMeterMode", "SetMeterWidth", "GetMeterWidth", "SetSpecTextZoom",
        "GetSpecTextZoom", "SetSpecWindowZoom", "GetSpecWindowZoom",
        "SetUserName", "GetUserName", "PeekUserName", "EncryptString", "DecryptString",
        "SetGPSCoordinates", "GetGPSCoordinates", "SetGPSMode", "GetGPSMode", "GetGPSText",
        "LoadLanguageDllFunctions", "SetLangString", "SetLang2String", "SetProcString",
        "SetTCPErrorString", "SetMenuString",
        "SetProcMessage", "GetProcMessage", "SetProcName", "GetProcName", "SetErrorTime",
        "GetErrorTime", "SetKordelLevel", "GetKordelLevel", "SetKordelVersion",
        "GetKordelVersion", "SetKordelDebug", "GetKordelDebug", "RegisterAppendCommandLine",
        "UpdateChronometer", "StartStopChronometer", "GetChronometerTime", "ClearChronometer",
        "StartLoopTimer", "CheckLoopTimer", "StopLoopTimer", "GetTimeCounter",
        "GetActualDateTime", "GetDiffTime", "AddSecondsToDate", "ConvertStringToDate",
        "ConvertDateToString", "SetAcquisitionDate", "GetAcquisitionDate", "SetStartDateTime",
        "SetStopDateTime", "SpecifyStartDateTime", "SpecifyStopDateTime", "GetStartDateTime",
        "GetStopDateTime", "SetActualPort", "GetActualPort", "SetPortType", "GetPortType",
        "GetNextPort", "GetPreviousPort", "SetService", "GetService", "CheckPortAvailable",
        "GetFastCounts", "GetSlowCounts", "SetDrvTimerFlag", "SWIChangeComPort",
        "SWIGetComPort", "SWIChangeComSpeed", "SWIGetComSpeed", "SWICloseComPort", "SetWeight",
        "GetWeight", "SetNuclideDatabaseName", "GetNuclideDatabaseName", "GetDRVDLLName",
        "InsertSpaces", "DeleteSpaces",
    };
    for (const char *name : names)
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    // The C++ inside stays hidden.
    for (const char *hidden : {"_ZN4core14spectrumRecordEi", "_ZN4core11NoDriverSwiEPlS0_S0_PvS1_S0_S0_S0_S0_S0_S0_Ph",
                               "_ZN4core8writeLogESt17basic_string_viewIcSt11char_traitsIcEES3_"})
        EXPECT_EQ(::dlsym(lib, hidden), nullptr) << hidden;
    ::dlclose(lib);
}

} // namespace
