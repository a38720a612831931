#pragma once
// Entries of the procedure interpreter (libKorddll32.so). Hosts (the main
// program, the print module, kordelhost, tests) include this header and never
// retype a signature. Every entry is called on the host's main thread.
//
// Texts: zero-terminated text is CP1252; a "short string" is a 256-byte
// buffer: length byte, then up to 255 characters.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Queues one command line (procedure name, options, arguments).
void AppendCommandLine(const char *text);
// 1 while the data-input dialog is open or its result was not collected.
int32_t GetInputBusy(void);
// Variable-file handle of the innermost task of a port 0..98, else -1.
int32_t GetINFHandleOfActualBatch(int32_t port);
// Writes Value into variable Name of the variable file (short strings);
// returns the line number (or 1), -10 on failure.
int32_t AddSearchAndWriteValue(int32_t handle, const unsigned char *value,
                               const unsigned char *format, const unsigned char *name);
// The host's application window (message-bus target id, 0 = none).
void SetApplicationHandle(int64_t handle);
// One scheduler tick.
void CallTimer(void);
// 1 when a tick would find nothing to do: no task, nothing queued, no error
// text waiting or shown, no cancel or terminate request, no loop task, no
// message window open and every DDE answer handed over; the host may then
// tick less often.
int32_t GetKordelIdle(void);
// Handler called when work for the tick arrives (a queued line or DDE
// command, an error text, a cancel or terminate request, a loop task), on
// the thread that brought it; null removes it.
void SetKordelWakeHandler(void (*handler)(void));
// Ends the interpreter: no further tick runs.
void TerminateKordel(void);
// A port's cancel request (0 for ports above 98). A pure read: hosts poll it
// without taking the request from the scheduler, which clears it when it
// acts on it.
int32_t GetKordelCancelRequest(int32_t port);
// Sets the cancel request of a port 0..98 (1 with message, 2 silent, 0 none).
void SetKordelCancelRequest(int32_t port, int32_t request);
// Creates the monitor and the loop timer thread; section is a short string,
// host the host's main window (message-bus target id).
void CreateKordelMonitor(const unsigned char *section, int64_t host);
// Value of variable Name into Dest (short-string buffer of maxLen characters);
// returns its kind, or -10 when not found.
int32_t SearchAndReadValue(int32_t handle, unsigned char *dest, int32_t maxLen,
                           const unsigned char *name);
// Record whose first word is Name into Dest; returns its 1-based line number or -10.
int32_t SearchAndReadLine(int32_t handle, unsigned char *dest, int32_t maxLen,
                          const unsigned char *name);
// Task rows counted at the last tick.
int32_t GetNumberOfTasks(void);
void HideKordelMonitor(void);
void ShowKordelMonitor(void);
void TerminateAllLoopTasks(void);
void TerminateAllTasks(void);

#ifdef __cplusplus
}
#endif
