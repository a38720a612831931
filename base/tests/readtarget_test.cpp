// What a read may open: a regular file or a link to one, looked at before
// it is opened; a FIFO, a link to one, a folder and a device are refused
// with their name and kind, at once and without opening a FIFO.
#include "base/readtarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <QtCore/QFile>

#include <unistd.h>

#include "testsupport/instance.h"
#include "testsupport/readcases.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadTarget, RegularFilesAndLinksToThemAreReadOthersRefused)
{
    const std::string d = quma::test::instance().root + "/readtarget";
    fs::remove_all(d);
    fs::create_directories(d);
    std::ofstream(d + "/file", std::ios::binary) << "bytes";
    fs::create_symlink(d + "/file", d + "/to-file");
    for (const char *name : {"file", "to-file"}) {
        SCOPED_TRACE(name);
        const std::string path = d + "/" + name;
        std::string why, bytes;
        EXPECT_TRUE(base::isReadTarget(path, why)) << why;
        EXPECT_TRUE(base::readReadTarget(path, 5, bytes, why)) << why;
        EXPECT_EQ(bytes, "bytes");
        // Larger than allowed: refused, nothing read.
        bytes = "kept";
        EXPECT_FALSE(base::readReadTarget(path, 4, bytes, why));
        EXPECT_EQ(why, path + " is larger than 4 bytes");
        EXPECT_EQ(bytes, "kept");
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(base::openReadTarget(file, why)) << why;
        EXPECT_EQ(file.readAll(), "bytes");
    }
    int n = 0;
    for (const quma::test::ReadCase c : quma::test::kReadCases) {
        SCOPED_TRACE(quma::test::readCaseName(c));
        const std::string folder = d + "/case" + std::to_string(++n);
        fs::create_directories(folder);
        const quma::test::ReadCaseNode node(c, folder + "/x.spc");
        ASSERT_TRUE(node.made());
        const std::string expected = node.path() + " " + node.reason();
        std::string why, bytes = "kept";
        EXPECT_FALSE(base::isReadTarget(node.path(), why));
        EXPECT_EQ(why, expected);
        why.clear();
        EXPECT_EQ(base::openReadTarget(node.path(), why), -1);
        EXPECT_EQ(why, expected);
        why.clear();
        EXPECT_FALSE(base::readReadTarget(node.path(), 100, bytes, why));
        EXPECT_EQ(why, expected);
        EXPECT_EQ(bytes, "kept");
        QFile file(QString::fromStdString(node.path()));
        why.clear();
        EXPECT_FALSE(base::openReadTarget(file, why));
        EXPECT_EQ(why, expected);
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(node.opened()) << "the FIFO was opened";
    }
    std::string why;
    EXPECT_FALSE(base::isReadTarget(d + "/missing", why));
    EXPECT_EQ(why.rfind(d + "/missing: ", 0), 0u) << why;
    fs::remove_all(d);
}

} // namespace
