#pragma once
// The core library's entries that the interpreter calls (Qumaint32, linked by
// import). Declared here until the core's published header is in place; the
// signatures are those of the core's exports.
#include <cstdint>

extern "C" {
void WriteLogFile(const unsigned char *subject, const unsigned char *event);
void SetProcMessage(const char *text, int32_t code);
void SetProcName(int32_t index, const char *name);
void SetKordelLevel(int32_t port, int32_t level);
int32_t GetActualWindow();
int32_t GetWindowSpectrumNumber(int32_t window);
void HideStatus();
int32_t ReturnMsgResult();
void ShowError(const char *text);
int32_t GetShowBusy();
void SetService(int32_t spec, int32_t index, int32_t value);
int32_t GetService(int32_t spec, int32_t index);
void SetProgramName(int32_t spec, const char *name);
void GetProgramName(int32_t spec, char *dest);
void GetQUMADirectory(char *dest);
void GetCONFIGDirectory(char *dest);
char *SetProcString(int32_t index, char *dest);
void RegisterAppendCommandLine(void (*append)(const char *line));
void ShowMessage(const char *text, int32_t seconds);
void ShowStatus(const char *text);
void StartStopAcquisition(int32_t port, int32_t spec, int32_t start);
void ClearSpectrum(int32_t port, int32_t spec);
void PresetRealTime(int32_t port, int32_t spec, double seconds, int32_t extra);
void PresetLiveTime(int32_t port, int32_t spec, double seconds, int32_t extra);
}
