#pragma once
// Names that stand for no regular file, for the tests of what a save writes
// over: a FIFO, a bound socket or a character device, and what stands under
// a name as lstat sees it, to show it untouched afterwards.
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace quma::test {

enum class NodeKind { Fifo, Socket, Device };

inline const char *kindName(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Fifo:
        return "FIFO";
    case NodeKind::Socket:
        return "socket";
    case NodeKind::Device:
        return "device";
    }
    return "";
}

// Makes the node under path and keeps a socket bound while it lives. made()
// is false when this process cannot make it: a device node needs root, a
// socket's name at most 107 bytes.
class SpecialFile {
public:
    SpecialFile(NodeKind kind, const std::string &path)
    {
        switch (kind) {
        case NodeKind::Fifo:
            ok = ::mkfifo(path.c_str(), 0644) == 0;
            break;
        case NodeKind::Socket: {
            sockaddr_un address{};
            if (path.size() >= sizeof address.sun_path)
                break;
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            ok = socketFd >= 0 &&
                 ::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            break;
        }
        case NodeKind::Device:
            // The kernel's "full" device: a write into it fails, so even a
            // faulty save could not harm anything through it.
            ok = ::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
            break;
        }
    }
    ~SpecialFile()
    {
        if (socketFd >= 0)
            ::close(socketFd);
    }
    SpecialFile(const SpecialFile &) = delete;
    SpecialFile &operator=(const SpecialFile &) = delete;
    bool made() const { return ok; }

private:
    bool ok = false;
    int socketFd = -1;
};

// What stands under a name: its kind, inode and device numbers (all 0 when
// nothing does).
struct Node {
    mode_t mode = 0;
    ino_t inode = 0;
    dev_t device = 0;
    bool operator==(const Node &) const = default;
};
inline Node nodeAt(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {st.st_mode, st.st_ino, st.st_rdev};
}

} // namespace quma::test
