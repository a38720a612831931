// Moving files into the destination folder: the older file of the same name
// is replaced, within a file system and across two of them.
#include "programs/transfer/files.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

dev_t deviceOf(const fs::path &p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(MovingFiles, ReplacesTheOlderFileWithinAndAcrossFileSystems)
{
    const fs::path target = fs::path(quma::test::instance().root) / "destination";
    fs::create_directories(target);
    struct Case {
        const char *name;
        fs::path from; // the folder the file comes from
    };
    // /dev/shm is a memory file system where the system has one.
    const fs::path memory = fs::path("/dev/shm") / ("transfer-" + quma::test::instance().name);
    std::error_code ec;
    fs::create_directories(memory, ec);
    const Case cases[] = {
        {.name = "same file system", .from = fs::path(quma::test::instance().root) / "temp"},
        {.name = "another file system", .from = memory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::is_directory(c.from) && !fs::create_directories(c.from, ec)) {
            GTEST_SKIP() << c.from << " cannot be made";
        }
        if (std::string(c.name) == "another file system" && deviceOf(c.from) == deviceOf(target))
            GTEST_SKIP() << c.from << " lies on the destination's file system here";
        const fs::path source = c.from / "trovenik1_a.SPC";
        std::ofstream(source, std::ios::binary) << "new " << c.name;
        std::ofstream(target / "trovenik1_a.SPC", std::ios::binary) << "older";
        ASSERT_TRUE(transfer::moveReplacing(source, target / "trovenik1_a.SPC", ec))
            << ec.message();
        EXPECT_EQ(contents(target / "trovenik1_a.SPC"), std::string("new ") + c.name);
        EXPECT_FALSE(fs::exists(source));
        EXPECT_FALSE(fs::exists(target / "trovenik1_a.SPC.part"));

        // A destination that is gone: false with the reason, the source kept.
        std::ofstream(source, std::ios::binary) << "again";
        EXPECT_FALSE(transfer::moveReplacing(source, target / "gone" / "x.SPC", ec));
        EXPECT_TRUE(ec);
        EXPECT_EQ(contents(source), "again");
        fs::remove(source);
    }
    fs::remove_all(memory, ec);
}

} // namespace
