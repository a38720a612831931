// The logged-in user record of the core library: SetUserName and GetUserName.
#include <array>

#include "include/Qumaint32.h"
#include "interpreter/cmd_user.h"
#include "interpreter/handler.h"

namespace kordel {
namespace user {

struct CurrentUser {
    std::array<char, 256> name{}, menu{}, button{}, logon{};
    int32_t priority = 0;
    int32_t logout = 0;
};

// The user record as it stands. The core's read-once change switch is left
// for the main program, whose periodic job installs a changed user.
CurrentUser currentUser()
{
    CurrentUser u;
    PeekUserName(u.name.data(), &u.priority, &u.logout, u.menu.data(), u.button.data(),
                 u.logon.data());
    return u;
}

// SetUserName user priority menu button [log-on procedure [logout time]].
// A procedure may log a user on only at a priority that the logged-in user
// holds already (a log-off, priority 0, is always allowed); a higher one
// needs the password dialog of the main program. A command that came over
// the DDE command server never changes the user.
void doSetUserName(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string user = arg.checkString();
    const int32_t priority = arg.checkInteger();
    const std::string menu = arg.checkString();
    const std::string button = arg.checkString();
    const std::string logon = arg.optString();
    const int32_t logout = arg.optInteger();
    if (task.FromDde) {
        setTaskError(task, 31, "SetUserName (DDE)");
        return;
    }
    if (priority > currentUser().priority) {
        setTaskError(task, 31, "SetUserName: priority " + std::to_string(priority));
        return;
    }
    SetUserName(user.c_str(), priority, logout, menu.c_str(), button.c_str(), logon.c_str());
    nextLine(task);
}

// GetUserName user priority menu button [log-on procedure [logout time]] (names)
void doGetUserName(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    std::array<std::string, 6> names;
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = i < 4 ? arg.checkString() : arg.optString();
    const int given = arg.given();
    BlockingCall blocking(task);
    const CurrentUser u = currentUser();
    const std::string values[] = {u.name.data(),  std::to_string(u.priority),
                                  u.menu.data(),  u.button.data(),
                                  u.logon.data(), std::to_string(u.logout)};
    for (int i = 0; i < given; ++i)
        if (!writeResult(task, names[i], values[i]))
            return;
    nextLine(task);
}

} // namespace user

} // namespace kordel
