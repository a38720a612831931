// The library's entries: all 19 are exported by name, and the handle-based
// variable entries keep their contract for hosts such as the print module.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/shortstring.h"
#include "include/Korddll32.h"
#include "interpreter/engine.h"
#include "interpreter/tests/kordeltest.h"

namespace {

TEST(Exports, EveryEntryIsExportedByName)
{
    void *lib = ::dlopen(QUMA_BIN_DIR "/libKorddll32.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char *name :
         {"AppendCommandLine", "GetInputBusy", "GetINFHandleOfActualBatch",
          "AddSearchAndWriteValue", "SetApplicationHandle", "CallTimer", "TerminateKordel",
          "GetKordelCancelRequest", "SetKordelCancelRequest", "CreateKordelMonitor",
          "SearchAndReadValue", "SearchAndReadLine", "GetNumberOfTasks", "HideKordelMonitor",
          "ShowKordelMonitor", "TerminateAllLoopTasks", "TerminateAllTasks", "GetKordelIdle",
          "SetKordelWakeHandler"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    ::dlclose(lib);
}

class HandleEntries : public kordeltest::KordelTest {};

TEST_F(HandleEntries, ReadAndWriteThroughAVariableFileHandle)
{
    const std::string path = kordeltest::configDir() + "/entries.inf";
    kordeltest::writeFile(path, kordeltest::records({"$P %s \"Q\"", "$Q %f 1.5"}));
    const int fd = ::open(path.c_str(), O_RDWR);
    unsigned char name[256], value[256], format[256], dest[256];
    base::putShortString(name, "$$P");
    EXPECT_EQ(SearchAndReadValue(fd, dest, 255, name), 2);
    EXPECT_EQ(base::getShortString(dest), "1.5");
    EXPECT_EQ(SearchAndReadValue(fd, dest, 2, name), 2);
    EXPECT_EQ(base::getShortString(dest), "1.") << "cut to the caller's length";
    base::putShortString(name, "$NEW");
    base::putShortString(value, "text");
    base::putShortString(format, "");
    EXPECT_EQ(AddSearchAndWriteValue(fd, value, format, name), 1);
    EXPECT_EQ(SearchAndReadLine(fd, dest, 255, name), 3);
    EXPECT_EQ(base::getShortString(dest), "$NEW %s \"text\"");
    base::putShortString(name, "$NONE");
    EXPECT_EQ(SearchAndReadLine(fd, dest, 255, name), -10);
    EXPECT_EQ(base::getShortString(dest), "");
    EXPECT_EQ(SearchAndReadValue(-1, dest, 255, name), -10);
    EXPECT_EQ(AddSearchAndWriteValue(-3, value, format, name), -10);
    ::close(fd);
}

TEST_F(HandleEntries, CancelRequestsOfPortsOutsideTheTable)
{
    SetKordelCancelRequest(99, 1);
    EXPECT_EQ(GetKordelCancelRequest(99), 0);
    SetKordelCancelRequest(98, 2);
    EXPECT_EQ(GetKordelCancelRequest(98), 2);
    EXPECT_EQ(GetKordelCancelRequest(98), 2) << "a read leaves the request to the scheduler";
    SetKordelCancelRequest(98, 0);
    EXPECT_EQ(GetKordelCancelRequest(98), 0);
    EXPECT_EQ(GetINFHandleOfActualBatch(99), -1);
    EXPECT_EQ(GetINFHandleOfActualBatch(-1), -1);
}

} // namespace
