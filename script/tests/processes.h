#pragma once
// The processes of the machine seen through /proc: the children a process
// started, by name, with their state letter ('Z' for one that ended and
// was not reaped yet).
#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace scripttest {

struct Process {
    pid_t pid = 0;
    char state = 0;
};

inline std::vector<Process> childrenOf(pid_t parent, const std::string &name)
{
    std::vector<Process> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *e = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        Process p{pid, 0};
        pid_t ppid = 0;
        rest >> p.state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name)
            found.push_back(p);
    }
    ::closedir(proc);
    return found;
}

// Whether the process has ended (gone, or a zombie waiting for its reaper).
inline bool ended(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// The processor time the process has used so far, in clock ticks (0 when
// it is gone).
inline unsigned long long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i)
        rest >> field;
    unsigned long long user = 0, system = 0;
    rest >> user >> system;
    return user + system;
}

} // namespace scripttest
