// The loaders' stream buffer (see readbuf.h): bulk reads go straight to the
// caller, single characters through a small get area, never past the size
// the file had when it was opened.
#include "core/files/readbuf.h"
#include "base/cp1252.h"
#include "base/readtarget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::files {

bool FileReadBuf::open(const std::string &path)
{
    close();
    // Only a regular file, opened without waiting (base/readtarget.h).
    std::string why;
    const int f = base::openReadTarget(base::fileSystemName(path), why);
    if (f < 0)
        return false;
    struct stat st {};
    if (::fstat(f, &st) != 0) {
        ::close(f);
        return false;
    }
    fd = f;
    fileSize = static_cast<uint64_t>(st.st_size);
    position = 0;
    setg(one, one, one);
    return true;
}

FileReadBuf::~FileReadBuf() { close(); }

void FileReadBuf::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    fileSize = position = 0;
    setg(one, one, one);
}

std::streamsize FileReadBuf::readSome(char *dest, std::streamsize n)
{
    std::streamsize got = 0;
    while (fd >= 0 && got < n && position < fileSize) {
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(n - got), fileSize - position));
        const ssize_t r = ::read(fd, dest + got, want);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
        position += static_cast<uint64_t>(r);
    }
    return got;
}

std::streamsize FileReadBuf::xsgetn(char *dest, std::streamsize n)
{
    // What a single-character read left in the get area first.
    const std::streamsize held = std::min<std::streamsize>(egptr() - gptr(), n);
    if (held > 0) {
        std::memcpy(dest, gptr(), static_cast<size_t>(held));
        gbump(static_cast<int>(held));
    }
    return held + readSome(dest + held, n - held);
}

FileReadBuf::int_type FileReadBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const std::streamsize n = readSome(one, sizeof one);
    setg(one, one, one + n);
    return n > 0 ? traits_type::to_int_type(one[0]) : traits_type::eof();
}

FileReadBuf::pos_type FileReadBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which)
{
    if (dir == std::ios_base::cur)
        return seekpos(pos_type(off_type(position) - (egptr() - gptr()) + off), which);
    if (dir == std::ios_base::beg)
        return seekpos(pos_type(off), which);
    return seekpos(pos_type(off_type(fileSize) + off), which);
}

FileReadBuf::pos_type FileReadBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    const off_type to = off_type(pos);
    if (fd < 0 || !(which & std::ios_base::in) || to < 0 ||
        ::lseek(fd, static_cast<off_t>(to), SEEK_SET) < 0)
        return pos_type(off_type(-1));
    position = static_cast<uint64_t>(to);
    setg(one, one, one);
    return pos;
}

} // namespace core::files
