#pragma once
// The constant text tables of one language module and the lookups over them.
// Each module is the same code linked with its own kTables, which the build
// generates from lang/texts/<language>.txt. Texts are Windows-1252 bytes,
// zero-terminated, at most 255 characters (procedure messages at most 40).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lang {

constexpr unsigned kMainCount = 254;   // main texts 0..253
constexpr unsigned kSecondCount = 256; // second texts 0..255 (not every number has one)
// Third texts have numbers 0..65535; only some numbers have one.
constexpr int kProcCount = 52;         // procedure messages 0..51
// Callers of SetProcString provide at least this many bytes; every procedure
// message of every language fits in it with its terminator.
constexpr size_t kProcBufferBytes = 41;

struct TcpText {
    uint16_t code;
    const char *text;
};

struct NumberedText {
    uint16_t number;
    const char *text;
};

struct MenuText {
    const char *key; // ends in "_S"
    const char *caption;
};

struct Tables {
    const char *const *main;   // 256 entries, nullptr where a number has no text
    const char *const *second; // 256 entries, nullptr where a number has no text
    const char *const *proc;   // kProcCount entries, nullptr where a number has no text
    const TcpText *tcp;        // sorted by code
    size_t tcpCount;
    const char *tcpOther; // text for every code not in tcp
    const MenuText *menu; // in the order of comparison
    size_t menuCount;
    const NumberedText *third; // sorted by number
    size_t thirdCount;
};

// This module's tables (generated).
extern const Tables kTables;

// Main text of a number, nullptr when the number has no text.
const char *mainText(uint8_t index);
// Second text of a number, nullptr when the number has no text.
const char *secondText(uint8_t index);
// Third text of a number, nullptr when the number has no text.
const char *thirdText(uint16_t index);
// Procedure message of a number, nullptr when it has none (also outside 0..51).
const char *procText(int32_t index);
// Text of a socket error code; codes not in the table give the "other" text.
const char *tcpErrorText(uint16_t code);
// Caption of the first menu key that equals key without regard to case,
// nullptr when key is none of them.
const char *menuCaption(std::string_view key);

} // namespace lang
