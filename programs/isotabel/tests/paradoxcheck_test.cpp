// Damaged Paradox tables: each refused with its reason before pxlib reads
// it, and a reader that hangs or crashes still ends with a reason. The
// fixtures are tables written by pxlib, then changed in a few bytes as a
// damaged or crafted file would be.
#include "programs/isotabel/apart.h"
#include "programs/isotabel/paradox.h"
#include "programs/isotabel/paradoxcheck.h"
#include "programs/isotabel/tests/paradoxfixture.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

std::string folder(const char *name)
{
    const std::string dir = quma::test::instance().root + "/pxcheck-" + name + "/";
    fs::create_directories(dir);
    return dir;
}

Bytes readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string &path, const Bytes &b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

void put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// A nuclide table of n records written by pxlib (negative energies, so
// that a Number read with a wrong length decodes into many bytes).
Bytes table(const std::string &dir, int n)
{
    std::vector<std::vector<pxfixture::Value>> records;
    for (int i = 0; i < n; ++i)
        records.push_back({-100.0 - i, std::string("Cs-137"), 1.0, 2.0, 0.5, 0.25, true, 7.0});
    const std::string path = dir + "fixture.db";
    EXPECT_TRUE(pxfixture::write(path, pxfixture::nuclideFields(), records));
    return readAll(path);
}

// Where pxlib puts things in the tables it writes (version 7: the data
// header is there, fields described from 0x78; blocks follow the header).
constexpr size_t kFieldInfo = 0x78;
size_t headerSize(const Bytes &b) { return size_t(b[2]) | size_t(b[3]) << 8; }
size_t blockSize(const Bytes &b) { return size_t(b[5]) * 1024; }
size_t blockAt(const Bytes &b, size_t block) { return headerSize(b) + (block - 1) * blockSize(b); }

TEST(ParadoxCheck, TablesThatPxlibWritesPass)
{
    const std::string dir = folder("valid");
    for (int n : {0, 1, 300}) {
        const Bytes b = table(dir, n);
        EXPECT_TRUE(isotabel::looksLikeParadoxTable(b));
        EXPECT_EQ(isotabel::paradoxTableProblem(b), "") << n << " records";
        isotabel::ParadoxTable t;
        std::string error;
        ASSERT_TRUE(isotabel::parseParadoxTable(b, t, error)) << error;
        ASSERT_EQ(t.lines.size(), size_t(n));
        if (n > 0) {
            EXPECT_EQ(t.lines.back().peakEnergy, -100.0 - (n - 1));
            EXPECT_EQ(t.lines.back().nuclideName, "Cs-137");
        }
    }
}

// Each damage of a valid table, as the import reports it; none of these
// tables reaches pxlib, and none writes a table.
TEST(ParadoxCheck, DamagedTablesAreRefusedWithTheirReason)
{
    const std::string dir = folder("damaged");
    const Bytes small = table(dir, 3), large = table(dir, 300);
    ASSERT_GE(large.size(), headerSize(large) + 9 * blockSize(large));
    struct Case {
        const char *what;
        const Bytes &from;
        std::function<void(Bytes &)> change;
        const char *reason;
    };
    const Case cases[] = {
        // pxlib sized nothing by the field lengths: its reads ran past the
        // record buffer, and heap bytes arrived as nuclide lines.
        {"record size smaller than the fields", small, [](Bytes &b) { put16(b, 0, 40); },
         "the header states records of 40 bytes, its fields take 59"},
        {"an Alpha field of 255 in a record of 59 bytes", small,
         [](Bytes &b) { b[kFieldInfo + 3] = 255; }, "its fields take 304"},
        // A Number of 16 bytes, the record size to match: pxlib's decoding
        // wrote 16 bytes into an 8-byte stack buffer and the program ended.
        {"a Number of 16 bytes", small,
         [](Bytes &b) {
             b[kFieldInfo + 1] = 16;
             put16(b, 0, 67);
         },
         "field 1 (Number) states the length 16"},
        {"a Long of 8 bytes", small, [](Bytes &b) { b[kFieldInfo + 4] = 0x04; },
         "field 3 (Long) states the length 8"},
        {"an unknown field type", small, [](Bytes &b) { b[kFieldInfo + 4] = 0x30; },
         "field 3 has the unknown type 48"},
        // Two bytes changed: pxlib walked the chain for ever.
        {"a loop in the chain of blocks", large,
         [](Bytes &b) { put16(b, blockAt(b, 3), 2); },
         "block 3 leads back to block 2: the chain of blocks has a loop"},
        {"a chain that leaves the file", large, [](Bytes &b) { put16(b, blockAt(b, 4), 77); },
         "block 4 leads to block 77 of 9"},
        {"a first block past the file", small, [](Bytes &b) { put16(b, 0x0E, 2); },
         "the first block is block 2 of 1"},
        {"a block fuller than it can be", small,
         [](Bytes &b) { put16(b, blockAt(b, 1) + 4, 59 * 40); }, "block 1 states 2360"},
        {"a last-record offset between records", small,
         [](Bytes &b) { put16(b, blockAt(b, 1) + 4, 60); }, "block 1 states 60"},
        {"more records stated than the blocks hold", large,
         [](Bytes &b) { b[6] = 0x2D; }, "states 301 records, its blocks hold 300"},
        // pxlib read a header that ended early from memory it never filled.
        {"a header cut within its fixed part", small, [](Bytes &b) { b.resize(0x40); },
         "the file ends within the table header (64 bytes)"},
        {"a header cut within the field names", small, [](Bytes &b) { b.resize(0x1C0); },
         "the file ends within the table header (448 of 2048 bytes)"},
        {"a file a block short", large, [](Bytes &b) { b.resize(b.size() - blockSize(b)); },
         "blocks of 2048 take"},
        {"a table name without end", small,
         [](Bytes &b) {
             const size_t name = kFieldInfo + 8 * 2 + 4 + 8 * 4;
             std::fill(b.begin() + long(name), b.begin() + long(name) + 261, 'x');
         },
         "the table name has no end"},
        {"a password", small, [](Bytes &b) { b[0x5C] = 1; }, "protected by a password"},
        // The second password word lies in the data header: a header cut
        // before it was read past the end of the file.
        {"a header cut within its data header", small,
         [](Bytes &b) {
             put16(b, 2, 0x5B);
             put16(b, 0x25, 0xFF00);
             put16(b, 0x27, 0xFF00);
             b.resize(0x5B);
         },
         "the table header of 91 bytes ends within its data header (120 bytes)"},
        {"no fields", small, [](Bytes &b) { put16(b, 0x21, 0); }, "states 0 fields"},
        {"an index file", small, [](Bytes &b) { b[4] = 1; }, "not that of a Paradox table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = c.from;
        c.change(b);
        const std::string problem = isotabel::paradoxTableProblem(b);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;

        const std::string out = folder("damaged-out");
        const std::string source = dir + "Damaged.db";
        writeAll(source, b);
        const isotabel::ImportResult r = isotabel::importParadoxTable(source, out, false);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// The reader runs in a process of its own: one that hangs is stopped at
// its time bound, one that crashes leaves the program that asked running,
// and both say so. Only the reader that hangs meets its bound; the others
// get one that a started process meets on a loaded machine too.
TEST(ParadoxCheck, AReaderThatHangsOrCrashesEndsWithAReason)
{
    constexpr int kEnds = 30000;
    struct Case {
        const char *what;
        std::function<std::string()> work;
        int limitMs;
        bool ok;
        const char *said;
    };
    const Case cases[] = {
        {"gives its bytes", [] { return std::string("T\0x", 3); }, kEnds, true, ""},
        {"hangs",
         []() -> std::string {
             for (;;)
                 ::pause();
         },
         80, false, "did not end within 0.1 s and was stopped"},
        {"aborts", []() -> std::string { std::abort(); }, kEnds, false, "ended with signal 6"},
        {"throws", []() -> std::string { throw std::runtime_error("x"); }, kEnds, false,
         "failed (exit code 3)"},
        {"gives too much", [] { return std::string(5000, 'x'); }, kEnds, false,
         "gave more than 4096 bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const isotabel::ApartResult r = isotabel::runApart(c.work, c.limitMs, 4096);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (c.ok)
            EXPECT_EQ(r.bytes, std::string("T\0x", 3));
        else
            EXPECT_NE(r.error.find(c.said), std::string::npos) << r.error;
    }
}

} // namespace
