// Where a save may write: a regular file, a name not yet made, or what a
// chain of symbolic links leads to; never a folder, a FIFO, a socket or a
// device, nor a link to one, nor a loop of links.
#include "base/savetarget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "testsupport/instance.h"
#include "testsupport/savecases.h"

namespace {

namespace fs = std::filesystem;

TEST(SaveTarget, RegularFilesNewNamesAndLinksAreWrittenOthersRefused)
{
    // Short, for the socket's name.
    const std::string d = "/tmp/qsave" + std::to_string(::getpid());
    fs::remove_all(d);
    fs::create_directories(d + "/sub");
    std::ofstream(d + "/file") << "x";
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (d + "/sock").c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    fs::create_symlink(d + "/file", d + "/to-file");
    fs::create_symlink("to-file", d + "/to-link"); // relative, a chain
    fs::create_symlink("sub/new", d + "/to-new");  // a name not made yet
    fs::create_symlink(d + "/fifo", d + "/to-fifo");
    fs::create_symlink("/dev/null", d + "/to-device");
    fs::create_symlink("loop-b", d + "/loop-a");
    fs::create_symlink("loop-a", d + "/loop-b");

    const struct {
        const char *name;
        const char *target; // nullptr: refused
        bool exists;
        const char *why;
    } cases[] = {
        {"file", "file", true, ""},
        {"new", "new", false, ""},
        {"sub/new", "sub/new", false, ""},
        {"to-file", "file", true, ""},
        {"to-link", "file", true, ""},
        {"to-new", "sub/new", false, ""},
        {"sub", nullptr, false, "/sub is a folder, not a regular file"},
        {"fifo", nullptr, false, "/fifo is a FIFO, not a regular file"},
        {"sock", nullptr, false, "/sock is a socket, not a regular file"},
        {"to-fifo", nullptr, false, "/to-fifo leads to " /* the FIFO */},
        {"to-device", nullptr, false,
         "/to-device leads to /dev/null, which is a character device, not a regular file"},
        {"loop-a", nullptr, false, "/loop-a is a chain of more than 40 symbolic links"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string why = "old";
        const std::optional<base::SaveTarget> t = base::saveTarget(d + "/" + c.name, why);
        if (c.target) {
            ASSERT_TRUE(t) << why;
            EXPECT_EQ(fs::weakly_canonical(t->path), fs::weakly_canonical(d + "/" + c.target));
            EXPECT_EQ(t->exists, c.exists);
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_FALSE(t);
        EXPECT_NE(why.find(d + c.why), std::string::npos) << why;
    }
    std::string why;
    EXPECT_FALSE(base::saveTarget("/dev/null", why));
    EXPECT_EQ(why, "/dev/null is a character device, not a regular file");
    ::close(sock);
    fs::remove_all(d);
}

// One save in place through openSaveTarget.
template <bool append>
bool writeInPlace(const std::string &path, const std::string &bytes, std::string &why)
{
    const int fd = base::openSaveTarget(path, append, why);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

// The two ways of writing a file as the rule allows: in place (a report or
// log, never waiting on a FIFO) and as a whole through a temporary file.
// Both refuse every case with the name and the reason and leave it as it
// was; both write through a link to its file, which keeps its mode (or takes
// the one its writer gives) while the link stays a link.
TEST(SaveTarget, WritersInPlaceAndAsAWholeRefuseWhatTheRuleRefuses)
{
    namespace qt = quma::test;
    const std::string d = "/tmp/qsavew" + std::to_string(::getpid());
    fs::remove_all(d);
    const struct {
        const char *name;
        bool (*write)(const std::string &path, const std::string &bytes, std::string &why);
        unsigned mode = 0640; // of the file written through the link
    } writers[] = {
        {"in place", writeInPlace<false>},
        {"appended", writeInPlace<true>},
        {"as a whole", [](const std::string &path, const std::string &bytes,
                          std::string &why) { return base::replaceSaveTarget(path, bytes, why); }},
        {"as a whole, its owner's alone",
         [](const std::string &path, const std::string &bytes, std::string &why) {
             return base::replaceSaveTarget(path, bytes, why, 0600);
         },
         0600},
    };
    int n = 0;
    for (const auto &w : writers) {
        for (const qt::SaveCase c : qt::kSaveCases) {
            SCOPED_TRACE(std::string(w.name) + " onto " + qt::saveCaseName(c));
            const std::string folder = d + "/c" + std::to_string(++n);
            fs::create_directories(folder);
            const qt::SaveCaseNode node(c, folder + "/out.txt");
            ASSERT_TRUE(node.made());
            std::string why;
            bool written = true;
            {
                const qt::OtherUser nobody;
                written = w.write(node.path(), "new", why);
            }
            EXPECT_FALSE(written);
            EXPECT_NE(why.find(node.path()), std::string::npos) << why;
            EXPECT_NE(why.find(node.reason()), std::string::npos) << why;
            EXPECT_EQ(node.changes(), "");
        }

        // Through a link: the file it leads to is written and keeps its mode.
        SCOPED_TRACE(w.name);
        const std::string folder = d + "/l" + std::to_string(++n);
        fs::create_directories(folder + "/there");
        const std::string file = folder + "/there/file.txt", link = folder + "/link.txt";
        std::ofstream(file) << "old;";
        ::chmod(file.c_str(), 0640);
        fs::create_symlink("there/file.txt", link);
        std::string why;
        ASSERT_TRUE(w.write(link, "new", why)) << why;
        EXPECT_EQ(qt::bytesOf(file), std::string(w.name) == "appended" ? "old;new" : "new");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(qt::nodeAt(file).mode & 07777, w.mode);
        EXPECT_EQ(fs::directory_iterator(folder + "/there")->path().filename(), "file.txt");
        // A new name is made.
        ASSERT_TRUE(w.write(folder + "/new.txt", "made", why)) << why;
        EXPECT_EQ(qt::bytesOf(folder + "/new.txt"), "made");
        if (w.mode == 0600) {
            EXPECT_EQ(qt::nodeAt(folder + "/new.txt").mode & 07777, 0600u);
        }
    }
    fs::remove_all(d);
}

// A copy is read a piece at a time into the temporary file: a file of
// several pieces arrives whole, with the mode the caller gives; one larger
// than the bound, or one that cannot be read, leaves the target as it was.
TEST(SaveTarget, CopiesArriveWholeOrNotAtAll)
{
    namespace qt = quma::test;
    const std::string d = "/tmp/qsavec" + std::to_string(::getpid());
    fs::remove_all(d);
    fs::create_directories(d);
    std::string big;
    for (int i = 0; big.size() < 300000; ++i)
        big += std::to_string(i) + ';';
    std::ofstream(d + "/big") << big;
    std::ofstream(d + "/target") << "old";
    std::string why;
    const struct {
        const char *source;
        size_t bound;
        bool copied;
    } cases[] = {
        {"/big", big.size() - 1, false},
        {"/none", size_t(-1), false},
        {"/", size_t(-1), false},
        {"/big", big.size(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(base::copyToSaveTarget(d + c.source, d + "/target", c.bound, why, 0640), c.copied)
            << why;
        EXPECT_EQ(qt::bytesOf(d + "/target"), c.copied ? big : "old");
    }
    EXPECT_EQ(qt::nodeAt(d + "/target").mode & 07777, 0640u);
    // Nothing but the two files is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
    fs::remove_all(d);
}

} // namespace
