// User record and string scramble.
#include "core/user.h"

#include "base/shortstring.h"
#include "core/internal.h"

#include <cstring>
#include <mutex>

namespace core {
namespace {

constexpr uint16_t kKeyStart = 0x5A3C;
constexpr uint16_t kMultiplier = 0x6F1D;
constexpr uint16_t kAddend = 0x2B67;

struct UserState {
    std::mutex mutex;
    UserRecord user;
};

UserState &state()
{
    static UserState s;
    return s;
}

uint16_t nextKey(uint16_t key, unsigned char scrambled)
{
    return static_cast<uint16_t>((key + scrambled) * kMultiplier + kAddend);
}

std::string cut(const std::string &s) { return s.substr(0, 255); }

} // namespace

void setUser(const UserRecord &user)
{
    std::lock_guard lock(state().mutex);
    UserRecord &u = state().user;
    u.name = cut(user.name);
    u.menuFile = cut(user.menuFile);
    u.buttonFile = cut(user.buttonFile);
    u.extra = cut(user.extra);
    u.level = user.level;
    u.option = user.option;
    u.changed = true;
}

UserRecord takeUser()
{
    std::lock_guard lock(state().mutex);
    UserRecord copy = state().user;
    state().user.changed = false;
    return copy;
}

UserRecord peekUser()
{
    std::lock_guard lock(state().mutex);
    return state().user;
}

void encryptBytes(unsigned char *bytes, size_t length)
{
    uint16_t key = kKeyStart;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<unsigned char>(bytes[i] ^ (key >> 8));
        key = nextKey(key, bytes[i]);
    }
}

void decryptBytes(unsigned char *bytes, size_t length)
{
    uint16_t key = kKeyStart;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char scrambled = bytes[i];
        bytes[i] = static_cast<unsigned char>(scrambled ^ (key >> 8));
        key = nextKey(key, scrambled);
    }
}

} // namespace core

namespace {
std::string textArg(const char *text)
{
    return text ? std::string(text, ::strnlen(text, 4096)) : std::string();
}

void copyOut(char *dest, const std::string &text)
{
    if (dest)
        base::copyZ(dest, 256, text);
}
} // namespace

QUMA_EXPORT void SetUserName(const char *name, int32_t level, int32_t option, const char *menuFile,
                             const char *buttonFile, const char *extra)
{
    core::guarded([&] {
        core::UserRecord u;
        u.name = textArg(name);
        u.level = level;
        u.option = option;
        u.menuFile = textArg(menuFile);
        u.buttonFile = textArg(buttonFile);
        u.extra = textArg(extra);
        core::setUser(u);
    });
}

QUMA_EXPORT bool GetUserName(char *name, int32_t *level, int32_t *option, char *menuFile,
                             char *buttonFile, char *extra)
{
    return core::guarded<bool>(false, [&]() -> bool {
        const core::UserRecord u = core::takeUser();
        copyOut(name, u.name);
        if (level)
            *level = u.level;
        if (option)
            *option = u.option;
        copyOut(menuFile, u.menuFile);
        copyOut(buttonFile, u.buttonFile);
        copyOut(extra, u.extra);
        return u.changed;
    });
}

QUMA_EXPORT bool PeekUserName(char *name, int32_t *level, int32_t *option, char *menuFile,
                              char *buttonFile, char *extra)
{
    return core::guarded<bool>(false, [&]() -> bool {
        const core::UserRecord u = core::peekUser();
        copyOut(name, u.name);
        if (level)
            *level = u.level;
        if (option)
            *option = u.option;
        copyOut(menuFile, u.menuFile);
        copyOut(buttonFile, u.buttonFile);
        copyOut(extra, u.extra);
        return u.changed;
    });
}

QUMA_EXPORT void EncryptString(char *text)
{
    if (text)
        core::encryptBytes(reinterpret_cast<unsigned char *>(text), ::strnlen(text, 255));
}

QUMA_EXPORT void DecryptString(char *text)
{
    if (text)
        core::decryptBytes(reinterpret_cast<unsigned char *>(text), ::strnlen(text, 255));
}
