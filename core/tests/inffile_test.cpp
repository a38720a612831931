// INF variable records: whole-key matching, quoting of "%S" values, the
// fixed 128-byte record and a file left alone when the key is missing.
#include "core/inffile.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/shortstring.h"
#include "testsupport/instance.h"

namespace {

std::string record(const std::string &text)
{
    std::string r = text;
    r.resize(126, ' ');
    return r + "\r\n";
}

class InfFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = quma::test::instance().root + "/vars.inf";
        std::ofstream(path, std::ios::binary)
            << record("$NAMES %S \"other\"") << record("$NAME %S \"first\"")
            << record("$COUNT %D 17");
        fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }
    std::string content()
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string path;
    int fd = -1;
};

TEST_F(InfFile, ReadsTheRecordOfTheWholeKey)
{
    unsigned char key[256], value[256], format[256];
    base::putShortString(key, "NAME");
    int32_t f = fd;
    ASSERT_EQ(ReadINFLine(key, value, 255, &f, format, 255), 0);
    EXPECT_EQ(base::getShortString(value), "first");
    EXPECT_EQ(base::getShortString(format), "%S");
    // The caller's maximum length cuts the value.
    ASSERT_EQ(ReadINFLine(key, value, 3, &f, format, 255), 0);
    EXPECT_EQ(base::getShortString(value), "fir");
    base::putShortString(key, "NAM");
    EXPECT_EQ(ReadINFLine(key, value, 255, &f, format, 255), 21);
    EXPECT_EQ(base::getShortString(value), "");
}

TEST_F(InfFile, ReplacesOneRecordInPlace)
{
    unsigned char key[256], line[256];
    base::putShortString(key, "NAME");
    base::putShortString(line, "123");
    ASSERT_EQ(WriteINFLine(key, line, fd), 0);
    const std::string c = content();
    ASSERT_EQ(c.size(), 3 * 128u);
    EXPECT_EQ(c.substr(0, 128), record("$NAMES %S \"other\""));
    EXPECT_EQ(c.substr(128, 128), record("$NAME %S \"123\""));
    base::putShortString(key, "COUNT");
    base::putShortString(line, std::string(200, '9'));
    ASSERT_EQ(WriteINFLine(key, line, fd), 0);
    EXPECT_EQ(content().substr(256), record("$COUNT %D " + std::string(116, '9')));

    const std::string before = content();
    base::putShortString(key, "MISSING");
    EXPECT_EQ(WriteINFLine(key, line, fd), 21);
    EXPECT_EQ(content(), before);
}

TEST(Inf, SplitAndQuote)
{
    const auto r = core::inf::split("$KEY %s \"a_b\" trailing");
    EXPECT_EQ(r.field, "$KEY");
    EXPECT_EQ(r.format, "%s");
    EXPECT_EQ(r.value, "\"a_b\"");
    EXPECT_EQ(core::inf::unquoted(r), "a_b");
    EXPECT_EQ(core::inf::replacement(r, "\"x\""), record("$KEY %s \"x\""));
    EXPECT_FALSE(core::inf::isRecordOf("$KEYS %s 1", "KEY"));
    EXPECT_TRUE(core::inf::isRecordOf("$KEY", "KEY"));
}

} // namespace
