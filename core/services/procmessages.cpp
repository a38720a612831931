#include "core/services/procmessages.h"

#include "core/internal.h"
#include "core/records.h"
#include "core/services/args.h"

#include <array>

namespace core {
namespace {

constexpr int kRingSize = 20;
constexpr int kTaskNames = 100; // interpreter task numbers 0..99
constexpr size_t kProcNameMax = 80;

struct Procedures {
    struct Entry {
        std::string text;
        int32_t code = 0;
    };
    std::array<Entry, kRingSize> ring;
    int writeIndex = 0, readIndex = 0, count = 0;
    std::array<std::string, kTaskNames> names;
    std::array<int32_t, kRecordCount> levels{};
    int32_t errorTime = 0;
    double kordelVersion = 0;
    int32_t kordelDebug = 0;
};

Procedures &procedures()
{
    static Procedures state;
    return state;
}

} // namespace

void setProcMessage(std::string_view text, int32_t code)
{
    Procedures &st = procedures();
    if (st.count == kRingSize) {
        // Full: the oldest unread message makes room.
        st.ring[st.readIndex] = {};
        st.readIndex = (st.readIndex + 1) % kRingSize;
        --st.count;
    }
    st.ring[st.writeIndex] = {std::string(text.substr(0, 255)), code};
    st.writeIndex = (st.writeIndex + 1) % kRingSize;
    ++st.count;
}

std::optional<std::pair<std::string, int32_t>> takeProcMessage()
{
    Procedures &st = procedures();
    if (st.count < 1)
        return std::nullopt;
    auto entry = std::move(st.ring[st.readIndex]);
    st.ring[st.readIndex] = {};
    st.readIndex = (st.readIndex + 1) % kRingSize;
    --st.count;
    return std::make_pair(std::move(entry.text), entry.code);
}

} // namespace core

using namespace core;

QUMA_EXPORT void SetProcMessage(const char *text, int32_t code)
{
    core::guarded([&] { setProcMessage(args::text(text, 255), code); });
}

QUMA_EXPORT int32_t GetProcMessage(char *dest)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        auto entry = takeProcMessage();
        if (!entry)
            return 0;
        args::copyOut(dest, entry->first);
        return entry->second;
    });
}

QUMA_EXPORT void SetProcName(int32_t index, const char *name)
{
    core::guarded([&] {
        if (index >= 0 && index < kTaskNames)
            procedures().names[index] = std::string(args::text(name, kProcNameMax));
    });
}

QUMA_EXPORT void GetProcName(int32_t index, char *dest)
{
    core::guarded([&] {
        if (index >= 0 && index < kTaskNames)
            args::copyOut(dest, procedures().names[index]);
    });
}

QUMA_EXPORT void SetErrorTime(int32_t seconds) { procedures().errorTime = seconds; }
QUMA_EXPORT int32_t GetErrorTime() { return procedures().errorTime; }

QUMA_EXPORT void SetKordelLevel(int32_t port, int32_t level)
{
    if (static_cast<uint32_t>(port) <= kMaxPort)
        procedures().levels[port] = level;
}

QUMA_EXPORT int32_t GetKordelLevel(int32_t port)
{
    return static_cast<uint32_t>(port) <= kMaxPort ? procedures().levels[port] : 0;
}

QUMA_EXPORT void SetKordelVersion(double version) { procedures().kordelVersion = version; }
QUMA_EXPORT double GetKordelVersion() { return procedures().kordelVersion; }
QUMA_EXPORT void SetKordelDebug(int32_t flag) { procedures().kordelDebug = flag; }
QUMA_EXPORT int32_t GetKordelDebug() { return procedures().kordelDebug; }
