#pragma once
// The fast path of the .spc reader: runs of count lines in the form the
// writer writes them, read straight from the reader's buffer. Eight bytes at
// a time without a branch per character on any processor, a line at a time
// with 128-bit vectors, and with 256-bit vectors where the processor has them
// (chosen at run time: the build assumes no more than the base instruction
// set); a 512-bit reader is there for a caller that asks for it. Whatever is not of the plain form stops the run and is
// left to the line-by-line reading of the parser, which gives every value the
// same meaning.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace core::spc {

// Longest line kept from a file; the rest of a longer line is skipped.
inline constexpr size_t kMaxLine = 1 << 20;

struct PlainLines {
    size_t used = 0;          // bytes of whole lines taken
    bool atBufferEnd = false; // stopped because the buffer ended inside a line
};

// Takes whole count lines in the form the writer writes them ("-12,345,"
// values, each line ended by CR LF or LF) from the start of buffer, storing
// their values at values[c..] (nowhere when values is nullptr) and moving c
// on. Stops before the first line of any other form (an empty or header
// line, a value that is no plain decimal or lies beyond what a 32-bit count
// holds, an over-long line), before a line in which length would be
// reached, and before a line the buffer cuts; those are left to the
// line-by-line reading. Values of a line it stops before may have been
// stored already (the reading that follows stores them again).
PlainLines plainLines(std::string_view buffer, int32_t *values, int32_t &c, int32_t length);

// The widest vectors the count reader may use: 256 bits unless a caller
// sets 512 (or keeps it to 128), and never more than the processor has.
// 256 is the default because on the processor the load benchmarks run on the
// 512-bit reader, though it takes more bytes a step, read every file size
// more slowly, cold (its tables and the wider units cold at each load) and
// warm; where it measures faster, a caller may ask for it. Answers the
// previous limit.
int limitVectorBits(int bits);

} // namespace core::spc
