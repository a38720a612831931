// What a read may open (see readtarget.h).
#include "base/readtarget.h"
#include "base/savetarget.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QFile>

namespace base {

namespace {

std::string notRegular(const std::string &path, unsigned mode)
{
    return path + " is " + fileKind(mode) + ", not a regular file";
}

std::string systemAnswer(const std::string &path, int error)
{
    return path + ": " + std::strerror(error);
}

} // namespace

bool isReadTarget(const std::string &path, std::string &why)
{
    struct stat st {};
    if (path.empty()) {
        why = "No file name given";
        return false;
    }
    if (::stat(path.c_str(), &st) != 0) {
        why = systemAnswer(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = notRegular(path, st.st_mode);
        return false;
    }
    return true;
}

int openReadTarget(const std::string &path, std::string &why)
{
    if (!isReadTarget(path, why))
        return -1;
    // Without waiting, should the name have become a FIFO since the look.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = systemAnswer(path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = notRegular(path, st.st_mode);
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait for a writer; the flag goes so that
    // the descriptor behaves as a plain open's would.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool openReadTarget(QFile &file, std::string &why)
{
    const std::string path = QFile::encodeName(file.fileName()).toStdString();
    const int fd = openReadTarget(path, why);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = path + ": " + file.errorString().toStdString();
        ::close(fd);
        return false;
    }
    return true;
}

bool readReadTarget(const std::string &path, size_t maxBytes, std::string &bytes,
                    std::string &why)
{
    const int fd = openReadTarget(path, why);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        why = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        ::close(fd);
        return false;
    }
    std::string read(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < read.size()) {
        const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = systemAnswer(path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    read.resize(done);
    bytes = std::move(read);
    return true;
}

} // namespace base
