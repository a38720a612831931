// Child program for the platform process tests.
//   exit <code>                               ends with the code
//   args <file> <arg>...                      writes its arguments, one per line
//   sleep                                     waits until killed
//   sharedmap <name> <size> <file> <fill>     opens the map, reports
//                                             "first=<0|1> sum=<byte sum>" to
//                                             <file>, fills the map with the
//                                             byte <fill> (unless "-") and
//                                             waits until killed
//   registry <ini> <prefix> <count>           writes <count> DWORD values
//   clockatexit                               a thread asks the clock while
//                                             the static objects are destroyed
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/sharedmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Written through a rename, so the test never sees half a report.
void report(const std::string &file, const std::string &text)
{
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
    }
    std::rename(tmp.c_str(), file.c_str());
}

[[noreturn]] void waitForKill()
{
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "args" && argc >= 3) {
        std::string text;
        for (int i = 3; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        report(argv[2], text);
        return 0;
    }
    if (mode == "sleep")
        waitForKill();
    if (mode == "clockatexit") {
        // Registered before the clock's first use, so it runs after whatever
        // that use registers: it holds the end of the process for a moment
        // while the thread goes on asking the clock.
        std::atexit([] { ::usleep(50000); });
        std::thread([] {
            for (;;)
                platform::clock().monotonicMs();
        }).detach();
        ::usleep(10000);
        return 0;
    }
    if (mode == "sharedmap" && argc == 6) {
        const size_t size = std::strtoul(argv[3], nullptr, 10);
        static platform::SharedMap map(argv[2], size);
        if (!map.valid()) {
            report(argv[4], "invalid");
            return 1;
        }
        unsigned long long sum = 0;
        const auto *bytes = static_cast<const unsigned char *>(map.data());
        for (size_t i = 0; i < map.size(); ++i)
            sum += bytes[i];
        if (std::strcmp(argv[5], "-") != 0)
            std::memset(map.data(), std::atoi(argv[5]), map.size());
        report(argv[4],
               "first=" + std::to_string(map.isFirst() ? 1 : 0) + " sum=" + std::to_string(sum));
        waitForKill();
    }
    if (mode == "registry" && argc == 5) {
        platform::Registry reg{std::string(argv[2])};
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
            if (!reg.writeDword("Software\\Test", std::string(argv[3]) + std::to_string(i),
                                uint32_t(i)))
                return 2;
        return 0;
    }
    std::fprintf(stderr, "usage: see the source\n");
    return 64;
}
