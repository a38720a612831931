// Frames of the message bus written and read: the little-endian encoding of
// busframes.h and its strict reading (a frame holds exactly its fields).
#include "platform/busframes.h"

namespace platform::detail {

namespace {

void putLe(std::string &out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(char(uint8_t(v >> (8 * i))));
}

class Reader {
public:
    Reader(const char *p, size_t n) : p(p), n(n) {}
    bool take(uint64_t &v, int bytes)
    {
        if (n < size_t(bytes))
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(uint8_t(p[i])) << (8 * i);
        p += bytes;
        n -= bytes;
        return true;
    }
    bool take(std::string &s, size_t len)
    {
        if (n < len)
            return false;
        s.assign(p, len);
        p += len;
        n -= len;
        return true;
    }
    bool done() const { return n == 0; }

private:
    const char *p;
    size_t n;
};

} // namespace

std::string encode(const Frame &f)
{
    std::string body;
    body.reserve(50 + f.text.size() + f.bytes.size());
    putLe(body, uint8_t(f.kind), 1);
    putLe(body, f.call, 8);
    putLe(body, uint64_t(f.target), 8);
    putLe(body, f.msg, 4);
    putLe(body, uint64_t(f.wParam), 8);
    putLe(body, uint64_t(f.lParam), 8);
    putLe(body, f.status, 1);
    putLe(body, f.text.size(), 4);
    body += f.text;
    putLe(body, f.bytes.size(), 4);
    body.append(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size());
    std::string out;
    out.reserve(4 + body.size());
    putLe(out, body.size(), 4);
    out += body;
    return out;
}

bool decode(const char *p, size_t n, Frame &f)
{
    Reader r(p, n);
    uint64_t kind, call, target, msg, w, l, status, textLen, bytesLen;
    std::string bytes;
    if (!r.take(kind, 1) || !r.take(call, 8) || !r.take(target, 8) || !r.take(msg, 4) ||
        !r.take(w, 8) || !r.take(l, 8) || !r.take(status, 1) || !r.take(textLen, 4) ||
        !r.take(f.text, textLen) || !r.take(bytesLen, 4) || !r.take(bytes, bytesLen) || !r.done())
        return false;
    if (kind < uint64_t(Kind::Send) || kind > uint64_t(Kind::Reply))
        return false;
    f.kind = Kind(kind);
    f.call = call;
    f.target = TargetId(target);
    f.msg = uint32_t(msg);
    f.wParam = int64_t(w);
    f.lParam = int64_t(l);
    f.status = uint8_t(status);
    f.bytes.assign(bytes.begin(), bytes.end());
    return true;
}

Frame frameOf(Kind kind, TargetId target, const Message &m)
{
    Frame f;
    f.kind = kind;
    f.target = target;
    f.msg = m.msg;
    f.wParam = m.wParam;
    f.lParam = m.lParam;
    f.text = m.text;
    f.bytes = m.bytes;
    return f;
}

Message messageOf(Frame &&f)
{
    Message m;
    m.msg = f.msg;
    m.wParam = f.wParam;
    m.lParam = f.lParam;
    m.text = std::move(f.text);
    m.bytes = std::move(f.bytes);
    return m;
}

} // namespace platform::detail
