// A DDE server for the interpreter's link tests: service and topic from the
// arguments. Items answer from a table; "Status" reads BUSY twice, then OK;
// "Busy" always reads BUSY; a poke sets an item; the macro "SET item value"
// sets an item and "QUIT" ends the server (it ends by itself after 60 s).
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "platform/bus.h"
#include "platform/dde.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: interp_ddeserver service topic\n");
        return 64;
    }
    platform::DdeServer server(argv[1], argv[2]);
    if (!server.valid())
        return 2;
    std::map<std::string, std::string> items = {{"Value", "12.5\r\n"}};
    int statusReads = 0;
    bool quit = false;
    server.onRequest([&](const std::string &item) -> std::optional<std::string> {
        if (item == "Status")
            return ++statusReads > 2 ? "OK" : "BUSY";
        if (item == "Busy")
            return "BUSY";
        const auto it = items.find(item);
        if (it == items.end())
            return std::nullopt;
        return it->second;
    });
    // Status and Busy are the server's own: clearing them is refused.
    server.onPoke([&](const std::string &item, const std::string &value) {
        if (item == "Status" || item == "Busy")
            return false;
        items[item] = value;
        return true;
    });
    server.onExecute([&](const std::vector<std::string> &lines) {
        for (const std::string &l : lines) {
            std::istringstream in(l);
            std::string word, item, value;
            in >> word >> item;
            std::getline(in, value);
            if (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            if (word == "QUIT")
                quit = true;
            else if (word == "SET") {
                items[item] = value;
                server.advise(item, value);
            } else
                return false;
        }
        return true;
    });
    std::printf("ready\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!quit && std::chrono::steady_clock::now() < end)
        platform::bus().processMessages(50);
    return 0;
}
