#pragma once
// Entries of the serial instrument library (libQumacomm32.so): COM ports 1
// to 32, each opened for one device type, whose arriving bytes a reader
// thread per port takes into the port's tables; frames of the sample
// changers, the drive, the dose-rate meters, the barcode reader, the PLC,
// the scale and GPS receivers.
//
// Texts are CP1252 buffers owned by the caller: zero-terminated, or short
// strings (length byte, then at most 255 characters, 256 bytes) where an
// entry says so. A destination must hold the longest text the entry gives
// plus its zero. A port number outside 1 to 32 is refused (0, -1 or nothing
// done). Sends that wait do so on the caller's thread and serve its events
// meanwhile. No exception leaves the library.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clears the port table (every state word -1: sends are refused until the
// port is opened) and registers the library's target of class "TSerialCom"
// on the message bus, which opens ports on QM_OPEN_COMPORT (0xF00E; WParam
// bits 0-7 port, 8-15 device type; LParam bits 0-7 baud code, 8-15 parity
// letter, 16-23 data bits, 24-31 stop bits). Starts the simulated serial
// instruments that the machine settings ask for.
void Start(void);
// Closes every port.
void Stop(void);
// 1 when COM<Port> is open with the line and the device type, else 0; a port
// that is open already stays as it is and reports 0.
int32_t OpenComPort(int32_t Port, int32_t Baud, char Parity, int32_t DataBits, int32_t StopBits,
                    int32_t DeviceType);
void CloseComPort(int32_t Port);
// Closes and reopens an open port with its settings.
void ResetCOM(int32_t Port);
// 1 open, 0 not open or refused, -1 blocked (after Start, during an open).
int32_t GetCOMStat(int32_t Port);
// 1 when the port's device was lost or failed (hang-up, read or write
// error) since it was opened, else 0.
int32_t GetCOMError(int32_t Port);
// Always 0.
int32_t GetCOMID(int32_t Port);
// Bytes written (1), or 0.
int32_t SendCOMChar(int32_t Port, int32_t Ch);
// Appends CR, writes the text and empties the caller's buffer; the bytes
// written, or 0 when the port is blocked, closed or the write failed.
int32_t SendCOMString(int32_t Port, char *Text);
// 1 and the oldest received line in Dest (101 bytes); 0 and Dest unchanged
// when none waits.
int32_t ReadCOMString(int32_t Port, char *Dest);
// 3 RTS on, 4 RTS off, 5 DTR on, 6 DTR off.
void SetCOMOutputLine(int32_t Port, int32_t Line);

// ARL sample changer: sends Text as one frame and waits for the
// acknowledgement (three writes at most, 10 s each): 0 acknowledged, 1
// refused, -1 no answer, port blocked, busy for 60 s or a text longer than
// a frame holds (991 characters).
int32_t SendARLCOMString(int32_t Port, const char *Text);
// 1 and the oldest stored message in Dest (1001 bytes); else 0 and Dest empty.
int32_t ReadARLCOMString(int32_t Port, char *Dest);
// GESIS: ENQ handshake, then the frame: 0 confirmed, 1 NAK, -1 no answer,
// write failed, port blocked or text too long.
int32_t SendGESISCOMString(int32_t Port, const char *Text);
// SIG drive: Text and CR, byte by byte, then the drive's acknowledgement
// within 11 s: 0 acknowledged (or a text beginning with '#'), 1 refused
// twice, -1 no answer or not sent.
int32_t SendSIGCOMString(int32_t Port, const char *Text);
// 1 and the last status line in Dest (21 bytes), which is then cleared;
// else 0 and Dest empty.
int32_t ReadSIGCOMString(int32_t Port, char *Dest);
// The status of the last status line; the result is 1 while it was not valid.
int32_t GetSIGStatus(int32_t Port, uint16_t *Word1, uint16_t *Word2, int32_t *Value);
// FHZ621 meter: frames and writes Text; 0 acknowledged, answered, not
// awaited ("CG", "CT...") or port blocked; 1 NAK; -1 not sent or no answer
// within 3 s.
int32_t SendFHZ621COMString(int32_t Port, const char *Text);
// 1 and the oldest answer without its frame characters in Dest (101 bytes); else 0.
int32_t ReadFHZ621COMString(int32_t Port, char *Dest);
// BCL40 barcode reader: STX, Text (at most 97 characters), CR, LF; the bytes
// written, 0 when blocked, failed or too long.
int32_t SendBCL40COMString(int32_t Port, const char *Text);

// FH 40 G meter: command Type (1-8, 21-24, 31-34); Answer is a short
// string that carries the value of types 21-24 in and the interpreted
// answer or an error text out (at most MaxLen characters).
void DoFH40GCommand(int32_t Port, int32_t Type, unsigned char *Answer, int32_t MaxLen);
// S7 PLC: Command a short string; Data a short string that carries the value
// of "aa0" in and the result text out (at most MaxLen characters); 1 on
// success, -1 on failure.
int32_t DoSPSCommand(int32_t Port, const unsigned char *Command, int32_t Number,
                     unsigned char *Data, int32_t MaxLen);
// 1 and the latest line (short string, at most MaxLen characters), which is
// then emptied; 0 when no line came.
int32_t ReadSPSCOMString(int32_t Port, unsigned char *Dest, int32_t MaxLen);
// 1 and the word after "LPM-> " of the latest line in Dest (101 bytes); else 0.
int32_t ReadFandJCOMString(int32_t Port, char *Dest);
// 1 and the last GGA sentence from its time field on in Dest (256 bytes);
// else 0 and Dest empty.
int32_t ReadGPSNMEAString(int32_t Port, char *Dest);

#ifdef __cplusplus
}
#endif
