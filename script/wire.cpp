#include "script/wire.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace script::wire {

Writer &Writer::u8(uint8_t v)
{
    bytes.push_back(char(v));
    return *this;
}

Writer &Writer::u32(uint32_t v)
{
    bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
}

Writer &Writer::i32(int32_t v) { return u32(uint32_t(v)); }

Writer &Writer::f64(double v)
{
    bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return *this;
}

Writer &Writer::str(const QString &s)
{
    u32(uint32_t(s.size()));
    bytes.append(reinterpret_cast<const char *>(s.utf16()), size_t(s.size()) * 2);
    return *this;
}

Writer &Writer::value(const Value &v)
{
    u8(uint8_t(v.kind));
    switch (v.kind) {
    case Kind::Bool:
        return u8(v.boolean ? 1 : 0);
    case Kind::Int:
        return i32(v.integer);
    case Kind::Double:
        return f64(v.number);
    case Kind::String:
        return str(v.text);
    case Kind::Object:
        return u32(v.handle).str(v.text);
    case Kind::Undefined:
    case Kind::Null:
        break;
    }
    return *this;
}

std::string Writer::frame() const
{
    const uint32_t n = uint32_t(bytes.size());
    std::string out(reinterpret_cast<const char *>(&n), sizeof n);
    return out + bytes;
}

bool Reader::take(void *out, size_t n)
{
    if (!good || size_t(end - at) < n) {
        good = false;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, at, n);
    at += n;
    return true;
}

uint8_t Reader::u8()
{
    uint8_t v;
    take(&v, sizeof v);
    return v;
}

uint32_t Reader::u32()
{
    uint32_t v;
    take(&v, sizeof v);
    return v;
}

int32_t Reader::i32() { return int32_t(u32()); }

double Reader::f64()
{
    double v;
    take(&v, sizeof v);
    return v;
}

QString Reader::str()
{
    const uint32_t n = u32();
    if (!good || uint64_t(n) * 2 > uint64_t(end - at)) {
        good = false;
        return {};
    }
    QString s(qsizetype(n), Qt::Uninitialized);
    take(s.data(), size_t(n) * 2);
    return s;
}

Value Reader::value()
{
    Value v;
    const uint8_t kind = u8();
    if (kind > uint8_t(Kind::Object)) {
        good = false;
        return v;
    }
    v.kind = Kind(kind);
    switch (v.kind) {
    case Kind::Bool:
        v.boolean = u8() != 0;
        break;
    case Kind::Int:
        v.integer = i32();
        break;
    case Kind::Double:
        v.number = f64();
        break;
    case Kind::String:
        v.text = str();
        break;
    case Kind::Object:
        v.handle = u32();
        v.text = str();
        break;
    case Kind::Undefined:
    case Kind::Null:
        break;
    }
    return v;
}

FrameBuffer::Next FrameBuffer::next(std::string &frame)
{
    uint32_t n = 0;
    if (pending.size() < sizeof n)
        return Next::NeedMore;
    std::memcpy(&n, pending.data(), sizeof n);
    if (n > limit)
        return Next::TooLong;
    if (pending.size() - sizeof n < n)
        return Next::NeedMore;
    frame.assign(pending, sizeof n, n);
    pending.erase(0, sizeof n + n);
    return Next::Frame;
}

bool sendAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

namespace {

bool readAll(int fd, char *out, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, out, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        out += r;
        n -= size_t(r);
    }
    return true;
}

} // namespace

bool readFrame(int fd, uint32_t limit, std::string &frame)
{
    uint32_t n = 0;
    if (!readAll(fd, reinterpret_cast<char *>(&n), sizeof n) || n > limit)
        return false;
    frame.resize(n);
    return readAll(fd, frame.data(), n);
}

} // namespace script::wire
