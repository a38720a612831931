#pragma once
// The buffered reader of the spectrum loaders: a stream buffer over an open
// regular file that reads straight into the caller's buffer, so that a file
// of ordinary size is read with one system call and its end costs none.
#include <cstdint>
#include <ios>
#include <streambuf>
#include <string>

namespace core::files {

// An open regular file read straight into the caller's buffer: a bulk read
// costs one system call, and reading stops at the size the file had when it
// was opened (so the end of a file costs no further call). Seeks are
// absolute or relative to the current position.
class FileReadBuf final : public std::streambuf {
public:
    // Opens path; false (and nothing open) when it cannot be opened or is no
    // regular file.
    bool open(const std::string &path);
    ~FileReadBuf() override;
    FileReadBuf() = default;
    FileReadBuf(const FileReadBuf &) = delete;
    FileReadBuf &operator=(const FileReadBuf &) = delete;

    bool isOpen() const { return fd >= 0; }
    uint64_t size() const { return fileSize; }
    void close();

protected:
    std::streamsize xsgetn(char *dest, std::streamsize n) override;
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // Reads up to n bytes at the current position, never past the size.
    std::streamsize readSome(char *dest, std::streamsize n);

    int fd = -1;
    uint64_t fileSize = 0;
    uint64_t position = 0; // of the byte behind what was read
    char one[256];         // the get area for single characters
};

} // namespace core::files
