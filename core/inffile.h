#pragma once
// INF variable files: one variable per fixed record of 128 bytes (126
// characters padded with blanks, then CR LF) with three blank-separated
// fields: "$" + key, a format word and the value. Values hold no blanks
// (callers store blanks as "_"); a value of format "%S" (any case) is
// written in double quotes. A record belongs to a key only when its first
// field is exactly "$" + key.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::inf {

inline constexpr size_t kRecordSize = 128;
inline constexpr size_t kTextSize = 126;

struct InfRecord {
    std::string field; // "$" + key
    std::string format;
    std::string value; // cut at its first blank
};

// Splits a record's text at its first two blanks.
InfRecord split(std::string_view text);

// True when the record's first field is "$" + key.
bool isRecordOf(std::string_view text, std::string_view key);

// The value as ReadINFLine answers it: the quotes of a "%S" value removed.
std::string unquoted(const InfRecord &record);

// The 128 bytes that replace a record: value quoted for "%S", the text cut
// to 126 characters, padded with blanks, CR LF.
std::string replacement(const InfRecord &record, std::string_view value);

// Finds the record of key in a text stream read from its start (lines of up
// to 255 characters): its value and format.
std::optional<InfRecord> find(std::istream &in, std::string_view key);

// ReadINFLine and WriteINFLine on file descriptors: 0 found / replaced, 21
// no record with the key, 22 the record was not written whole.
int32_t readLine(int fd, std::string_view key, std::string &value, std::string &format);
int32_t writeLine(int fd, std::string_view key, std::string_view value);

} // namespace core::inf
