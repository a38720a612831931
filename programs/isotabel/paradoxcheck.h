#pragma once
// The checks a Paradox table passes before pxlib reads it. pxlib trusts its
// header: it sizes nothing by the field lengths it reads, walks the data
// blocks as they are chained and reads a header that ends early from memory
// it never filled. So the import hands it only a table whose header agrees
// with itself and with the file:
// - the file holds the whole header (with the data header of the versions
//   that have one), its field descriptions, the table name
//   and every field name (each ending within the header);
// - a data table (file types 0 and 2) of a known version, not encrypted;
// - each field's length fits its type (Number, Currency, Timestamp 8; Long,
//   Date, Time, AutoInc 4; Short 2; Logical 1; Alpha and Bytes 1 to 255;
//   memos and other large objects 10 to 255; BCD with at most 32 digits);
// - the record size is the sum of the field lengths and fits in a block;
// - the file is the header and whole blocks, as many as the header says;
// - the chain of data blocks from the first one visits each block at most
//   once, every block's record count fits the block, and together they hold
//   the number of records the header states.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace isotabel {

// The largest Paradox file the import reads (about a million nuclide lines).
inline constexpr size_t kMaxParadoxBytes = 64u << 20;

// True when the bytes begin like the header of a Paradox data table (type,
// version and block size in their ranges); says nothing about the rest.
bool looksLikeParadoxTable(std::span<const unsigned char> bytes);

// Empty when the whole file (bytes) passes the checks above; otherwise why
// it does not, naming the field or block.
std::string paradoxTableProblem(std::span<const unsigned char> bytes);

} // namespace isotabel
