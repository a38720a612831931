// libFuzzer target over the procedure-line path: the record reader on the
// bytes of a variable file, the queue-line options, the argument scanner,
// the command lookup, the alias step, variable expansion and the block
// statements with their conditions, all on one task whose files hold the
// input.
//
// Input: four parts separated by NUL bytes: variable-file bytes, a queue
// line, an argument text, a procedure line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/commandtable.h"
#include "interpreter/engine.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"

namespace {

bool equalsFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

int memoryFile(const std::string &bytes)
{
    const int fd = ::memfd_create("kordelfuzz", 0);
    if (fd >= 0 && !bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kordel;
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(4);

    // Record reader and variable files.
    const int fd = memoryFile(parts[0]);
    if (fd < 0)
        return 0;
    std::string out;
    for (int64_t i = 0; i < 8 && records::readRecord(fd, i, out); ++i) {
    }
    records::searchAndReadValue(fd, parts[1].substr(0, 40), out);
    records::searchAndReadLine(fd, parts[2].substr(0, 40), out);
    records::findLabelLine(fd, 0, parts[3].substr(0, 20));
    records::findNextLine(fd, 0, parts[3].substr(0, 20));

    // Queue-line options.
    std::string line = parts[1].substr(0, 255);
    for (const char *option : {"-c=", "-v", "-d", "-p=", "-s=", "-e", "-l", "-n="})
        getOption(line, option);

    // Argument scanner.
    int32_t i32 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    std::string s1, s2;
    char c = 0;
    scanArguments(parts[2], "%d %ed %f %lf %s %cs %c %x", {&i32, &i64, &f, &d, &s1, &s2, &c, &i32});

    // Command lookup: a row found is the word's own keyword.
    const CommandRow *row = findCommand(parts[3]);
    if (row && !equalsFolded(row->keyword, parts[3]))
        __builtin_trap();

    // Alias step, expansion and block statements on a task of these files.
    KordelTask task;
    task.InfHandle = fd;
    task.BatchHandle = fd;
    task.BatchName = "FUZZ";
    task.Flags = FlagR;
    std::string expanded = expandAliases(parts[3]);
    expandVariables(task, expanded);
    task.ErrorCode = 0;
    doBlockStatement(task, expandAliases(parts[3]));
    std::string prog = parts[3];
    splitProgramLine(prog);

    ::close(fd);
    return 0;
}
