#pragma once
// Frames of the message bus: what one process writes to another on a bus
// socket, and how it is read back. Each frame is a little-endian record:
// u32 length of the rest, u8 kind, u64 call, i64 target, u32 msg,
// i64 wParam, i64 lParam, u8 status, u32 text length, text, u32 bytes length,
// bytes. A reader that meets a frame it cannot decode drops the connection.
#include "platform/bus.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::detail {

enum class Kind : uint8_t { Send = 1, Post = 2, Broadcast = 3, Reply = 4 };

constexpr size_t kMaxFrame = size_t(64) << 20;

struct Frame {
    Kind kind = Kind::Post;
    uint64_t call = 0;
    TargetId target = 0;
    uint32_t msg = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    uint8_t status = 0;
    std::string text;
    std::vector<uint8_t> bytes;
};

// The frame on the wire, its length first.
std::string encode(const Frame &f);

// Reads one frame from the n bytes after its length; false when they do not
// hold exactly one frame.
bool decode(const char *p, size_t n, Frame &f);

Frame frameOf(Kind kind, TargetId target, const Message &m);
Message messageOf(Frame &&f);

} // namespace platform::detail
