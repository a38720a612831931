#pragma once
// The keyword commands of the menus and the button bar that need no form:
// acquisition start and stop on the actual port or on every port, the Y
// scale of the actual window and the arrangement of the spectrum windows.
#include <functional>
#include <string>

namespace shell {

class QumaWin;

class MainCommands {
public:
    explicit MainCommands(QumaWin *window) : win(window) {}

    // The handler of a keyword; empty when the keyword's command is not part
    // of the program yet (its entries are then shown disabled).
    std::function<void()> handler(const std::string &keyword);

    void startClick();
    void stopClick();

private:
    void log(const std::string &event) const;
    QumaWin *win;
};

} // namespace shell
