#include "programs/isotabel/paradoxcheck.h"

#include <optional>
#include <vector>

namespace isotabel {

namespace {

// The fixed part of the header, and the data header that versions 4.0 and
// later (version byte 5 and above) keep behind it; offsets are those of the
// Paradox file format, every number little-endian.
constexpr size_t kFixedHeader = 0x58, kDataHeader = 0x20;
constexpr size_t kRecordSize = 0x00, kHeaderSize = 0x02, kFileType = 0x04, kMaxTableSize = 0x05,
                 kNumRecords = 0x06, kFileBlocks = 0x0C, kFirstBlock = 0x0E, kNumFields = 0x21,
                 kEncryption1 = 0x25, kFileVersion = 0x39, kEncryption2 = 0x5C;
// The first encryption word says "see the data header" with this value.
constexpr uint32_t kEncryptionInDataHeader = 0xFF00FF00u;
// Each data block begins with its next and previous block numbers and the
// offset of its last record (one record less than none: empty).
constexpr size_t kBlockHead = 6;
// pxlib reads at most this many characters of a field name.
constexpr size_t kLongestName = 299;

enum : unsigned char {
    Alpha = 0x01, Date = 0x02, Short = 0x03, Long = 0x04, Currency = 0x05, Number = 0x06,
    Logical = 0x09, MemoBlob = 0x0C, Blob = 0x0D, FmtMemoBlob = 0x0E, Ole = 0x0F,
    Graphic = 0x10, Time = 0x14, Timestamp = 0x15, AutoInc = 0x16, Bcd = 0x17, Bytes = 0x18
};

struct Reader {
    std::span<const unsigned char> b;
    bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
    unsigned u8(size_t at) const { return b[at]; }
    unsigned u16(size_t at) const { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; }
    int s16(size_t at) const { return int16_t(uint16_t(u16(at))); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
};

const char *typeName(unsigned type)
{
    switch (type) {
    case Alpha: return "Alpha";
    case Date: return "Date";
    case Short: return "Short";
    case Long: return "Long";
    case Currency: return "Currency";
    case Number: return "Number";
    case Logical: return "Logical";
    case MemoBlob: return "Memo";
    case Blob: return "Binary";
    case FmtMemoBlob: return "Formatted memo";
    case Ole: return "OLE";
    case Graphic: return "Graphic";
    case Time: return "Time";
    case Timestamp: return "Timestamp";
    case AutoInc: return "AutoInc";
    case Bcd: return "BCD";
    case Bytes: return "Bytes";
    default: return nullptr;
    }
}

// The bytes a field of the type and stated size takes in a record, or
// nothing when the size does not fit the type. A BCD field states its
// digits and always takes 17 bytes.
std::optional<unsigned> recordBytes(unsigned type, unsigned size)
{
    switch (type) {
    case Number:
    case Currency:
    case Timestamp:
        return size == 8 ? std::optional(size) : std::nullopt;
    case Long:
    case Date:
    case Time:
    case AutoInc:
        return size == 4 ? std::optional(size) : std::nullopt;
    case Short:
        return size == 2 ? std::optional(size) : std::nullopt;
    case Logical:
        return size == 1 ? std::optional(size) : std::nullopt;
    case Alpha:
    case Bytes:
        return size >= 1 ? std::optional(size) : std::nullopt;
    case MemoBlob:
    case Blob:
    case FmtMemoBlob:
    case Ole:
    case Graphic:
        return size >= 10 ? std::optional(size) : std::nullopt;
    case Bcd:
        return size <= 32 ? std::optional(17u) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::string field(size_t i) { return "field " + std::to_string(i + 1); }

} // namespace

bool looksLikeParadoxTable(std::span<const unsigned char> bytes)
{
    const Reader r{bytes};
    if (!r.has(0, kFixedHeader))
        return false;
    const unsigned type = r.u8(kFileType), blockKb = r.u8(kMaxTableSize),
                   version = r.u8(kFileVersion);
    return (type == 0 || type == 2) && blockKb >= 1 && blockKb <= 32 && version >= 3 &&
           version <= 12 && r.u16(kRecordSize) > 0 && r.u16(kHeaderSize) >= kFixedHeader;
}

std::string paradoxTableProblem(std::span<const unsigned char> bytes)
{
    const Reader r{bytes};
    if (bytes.size() > kMaxParadoxBytes)
        return "the file holds more than " + std::to_string(kMaxParadoxBytes >> 20) + " MiB";
    if (!r.has(0, kFixedHeader))
        return "the file ends within the table header (" + std::to_string(bytes.size()) +
               " bytes)";
    if (!looksLikeParadoxTable(bytes))
        return "the header is not that of a Paradox table";
    const unsigned version = r.u8(kFileVersion);
    const size_t headerSize = r.u16(kHeaderSize);
    const size_t numFields = r.u16(kNumFields);
    const bool dataHeader = version >= 5;
    const size_t fieldInfo = dataHeader ? kFixedHeader + kDataHeader : kFixedHeader;
    if (headerSize > bytes.size())
        return "the file ends within the table header (" + std::to_string(bytes.size()) +
               " of " + std::to_string(headerSize) + " bytes)";
    const Reader head{bytes.first(headerSize)};
    if (!head.has(0, fieldInfo))
        return "the table header of " + std::to_string(headerSize) +
               " bytes ends within its data header (" + std::to_string(fieldInfo) + " bytes)";
    if (numFields < 1 || numFields > 255)
        return "the header states " + std::to_string(numFields) + " fields (1 to 255)";

    // Encrypted tables need their password, which no nuclide table has.
    const uint32_t encryption1 = head.u32(kEncryption1);
    if (encryption1 == kEncryptionInDataHeader && !dataHeader)
        return "the header refers to a data header that a table of its version lacks";
    if ((encryption1 != 0 && encryption1 != kEncryptionInDataHeader) ||
        (encryption1 == kEncryptionInDataHeader && head.u32(kEncryption2) != 0))
        return "the table is protected by a password";

    // Field descriptions, the table name and the field names, as pxlib reads
    // them, all within the header.
    if (!head.has(fieldInfo, numFields * 2))
        return "the field descriptions end past the header";
    unsigned recordSize = 0;
    for (size_t i = 0; i < numFields; ++i) {
        const unsigned type = head.u8(fieldInfo + 2 * i), size = head.u8(fieldInfo + 2 * i + 1);
        const char *name = typeName(type);
        if (!name)
            return field(i) + " has the unknown type " + std::to_string(type);
        const auto taken = recordBytes(type, size);
        if (!taken)
            return field(i) + " (" + name + ") states the length " + std::to_string(size) +
                   ", which its type does not have";
        recordSize += *taken;
    }
    const size_t tableNameLength = version >= 12 ? 261 : 79;
    const size_t tableName = fieldInfo + numFields * 2 + 4 + numFields * 4;
    if (!head.has(tableName, tableNameLength))
        return "the table name ends past the header";
    bool ended = false;
    for (size_t i = 0; i < tableNameLength && !ended; ++i)
        ended = head.u8(tableName + i) == 0;
    if (!ended)
        return "the table name has no end";
    size_t at = tableName + tableNameLength;
    for (size_t i = 0; i < numFields; ++i) {
        size_t n = 0;
        while (head.has(at + n, 1) && head.u8(at + n) != 0)
            ++n;
        if (!head.has(at + n, 1))
            return "the name of " + field(i) + " ends past the header";
        if (n > kLongestName)
            return "the name of " + field(i) + " is longer than " +
                   std::to_string(kLongestName) + " characters";
        at += n + 1;
    }

    const size_t blockSize = size_t(r.u8(kMaxTableSize)) * 1024;
    if (r.u16(kRecordSize) != recordSize)
        return "the header states records of " + std::to_string(r.u16(kRecordSize)) +
               " bytes, its fields take " + std::to_string(recordSize);
    if (recordSize > blockSize - kBlockHead)
        return "records of " + std::to_string(recordSize) + " bytes do not fit in blocks of " +
               std::to_string(blockSize);

    const size_t fileBlocks = r.u16(kFileBlocks);
    const size_t expected = headerSize + fileBlocks * blockSize;
    if (bytes.size() != expected)
        return "the file holds " + std::to_string(bytes.size()) + " bytes; a header of " +
               std::to_string(headerSize) + " and " + std::to_string(fileBlocks) +
               " blocks of " + std::to_string(blockSize) + " take " + std::to_string(expected);

    // The chain of data blocks, as pxlib walks it.
    const long long stated = r.u32(kNumRecords);
    long long records = 0;
    const size_t perBlock = (blockSize - kBlockHead) / recordSize;
    std::vector<bool> seen(fileBlocks + 1, false);
    for (size_t block = r.u16(kFirstBlock), previous = 0; block != 0;) {
        if (block > fileBlocks)
            return (previous ? "block " + std::to_string(previous) + " leads to"
                             : std::string("the first block is")) +
                   " block " + std::to_string(block) + " of " + std::to_string(fileBlocks);
        if (seen[block])
            return "block " + std::to_string(previous) + " leads back to block " +
                   std::to_string(block) + ": the chain of blocks has a loop";
        seen[block] = true;
        const size_t start = headerSize + (block - 1) * blockSize;
        const int last = r.s16(start + 4);
        if (last < -int(recordSize) || last % int(recordSize) != 0 ||
            size_t(last / int(recordSize) + 1) > perBlock)
            return "block " + std::to_string(block) + " states " + std::to_string(last) +
                   " as the offset of its last record";
        records += last / int(recordSize) + 1;
        previous = block;
        block = r.u16(start);
    }
    if (records != stated)
        return "the header states " + std::to_string(stated) + " records, its blocks hold " +
               std::to_string(records);
    return {};
}

} // namespace isotabel
