#pragma once
// The frames between the script host and qumajs, the program that runs one
// JScript in a process of its own. A frame is a 32-bit length (host order:
// both ends run on the same machine) and that many bytes; each begins with
// its operation. Values are tagged; strings are UTF-16 code units with their
// count. Every reader checks each length against what is left of its frame,
// so a short, long or garbled frame is refused whole.
//
// What qumajs asks, and what the host answers (Reply: error kind, then the
// value or the error's text):
//   Ready                              (the engine is made; nothing answered)
//   Members  handle                    -> count, then per member: name, args
//                                         (-1 for a property), writable, the
//                                         kinds of its arguments
//   Get      handle name               -> value
//   Set      handle name value         -> undefined
//   Call     handle name count values  -> value
//   MsgBox   prompt buttons title      -> the button
//   InputBox prompt title value        -> the text (empty when cancelled)
//   Done     ok line description       (the script ended; nothing answered)
// The host starts it with Run: the script's text, the root's handle and
// class.
#include <QtCore/QString>

#include <cstdint>
#include <string>

namespace script::wire {

// The script's text is the largest frame the host sends.
inline constexpr uint32_t kMaxHostFrame = 64u << 20;
// The longest script: its text with room for the rest of its frame.
inline constexpr qsizetype kMaxScriptChars = (kMaxHostFrame - 4096) / 2;
// What qumajs sends and the host's answers: texts of the model, boxes.
inline constexpr uint32_t kMaxFrame = 16u << 20;

// Exit codes of qumajs besides 0.
inline constexpr int kExitBadStart = 2;    // no host on the expected descriptor
inline constexpr int kExitBadFrame = 3;    // a frame of the host it could not read

enum class Op : uint8_t { Run = 1, Ready, Members, Get, Set, Call, MsgBox, InputBox, Done, Reply };

enum class Kind : uint8_t { Undefined, Null, Bool, Int, Double, String, Object };

// The kinds of a method's arguments and a property's value, for the
// conversions the engine makes on a call.
enum class Type : uint8_t { Other, Int, Double, String, Bool, Variant };

// An error of a reply: none, the model's (a RangeError in the script) or one
// of a value that does not fit (an Error).
enum class Fault : uint8_t { None, Model, Value };

struct Value {
    Kind kind = Kind::Undefined;
    bool boolean = false;
    int32_t integer = 0;
    double number = 0;
    QString text;        // String; the class name of an Object
    uint32_t handle = 0; // Object
};

class Writer {
public:
    explicit Writer(Op op) { u8(uint8_t(op)); }
    Writer &u8(uint8_t v);
    Writer &u32(uint32_t v);
    Writer &i32(int32_t v);
    Writer &f64(double v);
    Writer &str(const QString &s);
    Writer &value(const Value &v);
    // The frame: length and bytes.
    std::string frame() const;

private:
    std::string bytes;
};

class Reader {
public:
    explicit Reader(const std::string &frame) : at(frame.data()), end(frame.data() + frame.size()) {}
    uint8_t u8();
    uint32_t u32();
    int32_t i32();
    double f64();
    QString str();
    Value value();
    // True while every read fitted and, at the end, nothing is left over.
    bool ok() const { return good; }
    bool done() const { return good && at == end; }

private:
    bool take(void *out, size_t n);
    const char *at;
    const char *end;
    bool good = true;
};

// The frames arriving on a descriptor, read in pieces as they come: feed
// what read() gave, then take whole frames out.
class FrameBuffer {
public:
    explicit FrameBuffer(uint32_t limit) : limit(limit) {}
    void feed(const char *data, size_t n) { pending.append(data, n); }
    enum class Next { Frame, NeedMore, TooLong };
    Next next(std::string &frame);

private:
    uint32_t limit;
    std::string pending;
};

// Blocking I/O of whole frames on a stream socket (no SIGPIPE when the
// other end is gone); false when the peer is gone or, reading, the frame is
// longer than limit.
bool sendAll(int fd, const std::string &bytes);
bool readFrame(int fd, uint32_t limit, std::string &frame);

} // namespace script::wire
