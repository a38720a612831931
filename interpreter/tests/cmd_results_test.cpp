// ReadSampleResults and ReadTrovenikResults on files of the configuration
// directory.
#include <gtest/gtest.h>

#include "interpreter/tests/kordelrun.h"

namespace {

using kordeltest::configDir;
using kordeltest::logEvents;
using kordeltest::writeFile;

class KordelResultCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines) { KordelRunTest::run(lines, {"R %s"}); }
};

TEST_F(KordelResultCommands, ResultFilesIntoNumberedVariables)
{
    writeFile(configDir() + "/NAJCRES.TXT",
              "NUCLID=CS137 GROS=1200 NETCOUNTS=1000 ACT=12.5 DELTAACT=0.5\r\n"
              "NUCLID=CS137 NETCOUNTS=abc\r\n"
              "NUCLID=K40 NETCOUNTS=200 ACT(C)=88.1\r\n"
              "TOTALBQ=100.6 HLT=3.9E16\r\n");
    writeFile(configDir() + "/IDENT.TXT",
              "(97) a b IND CS-137\r\n(120) a b NORM K-40\r\n(5) a b\r\n");
    run({"ReadSampleResults najcres.txt",
         "Print $NUCLIDNUM $NUCLID1 $NUCLID2 $ACT1 $DELTAACT1 $TOTALBQ $HLT2 $NETSUMCOUNTS",
         "ReadTrovenikResults IDENT.TXT", "Print $NUCLID1 $NUCTYPE1 $NUCPERC1 $NUCLID2 $NUCPERC2"});
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             "2 \"CS137\" \"K40\" 12.5 0.5 100.6 3.9E16 1200",
                             "\"CS-137\" \"IND\" 97 \"K-40\" 100",
                         }));
    EXPECT_EQ(endError(), -1);
}

TEST_F(KordelResultCommands, MissingFilesAndNamesOutsideTheFolder)
{
    writeFile(configDir() + "/../OUTSIDE.TXT", "NUCLID=CS137\r\n");
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "ReadSampleResults NOFILE.TXT", .error = 22, .text = "NOFILE.TXT"},
        {.line = "ReadTrovenikResults NOFILE.TXT", .error = 22, .text = "NOFILE.TXT"},
        {.line = "ReadSampleResults ../OUTSIDE.TXT",
         .error = 31,
         .text = "Illegal value: ../OUTSIDE.TXT"},
        {.line = "ReadSampleResults ..\\OUTSIDE.TXT",
         .error = 31,
         .text = "Illegal value: ..\\OUTSIDE.TXT"},
        {.line = "ReadSampleResults", .error = 21, .text = "Wrong parameter(s):"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line;
    }
}

} // namespace
