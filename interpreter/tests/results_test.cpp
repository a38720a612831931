#include "interpreter/results.h"
#include "interpreter/textops.h"

#include <gtest/gtest.h>

using namespace kordel;

namespace {

using Writes = std::vector<VariableWrite>;

TEST(KordelResults, KeysCountAtTheStartOrBehindABlank)
{
    struct Case {
        const char *line, *key;
        bool found;
        const char *value;
    };
    const Case cases[] = {
        {.line = "NUCLID=CS137 ACT=12", .key = "NUCLID=", .found = true, .value = "CS137"},
        {.line = "nuclid=Co60", .key = "NUCLID=", .found = true, .value = "Co60"},
        {.line = "X DELTAACT=3 ACT=12", .key = "ACT=", .found = true, .value = "12"},
        {.line = "DELTAACT=3", .key = "ACT=", .found = false, .value = ""},
        {.line = "CENTROID(C)=661.7", .key = "CENTROID=", .found = false, .value = ""},
        {.line = "A=\"two words\" B=1", .key = "A=", .found = true, .value = "two words"},
        {.line = "A=\"open end", .key = "A=", .found = true, .value = "open end"},
        {.line = "A= B=1", .key = "A=", .found = true, .value = ""},
        {.line = "", .key = "A=", .found = false, .value = ""},
    };
    for (const auto &c : cases) {
        std::string v;
        EXPECT_EQ(keyValue(c.line, c.key, v), c.found) << c.line;
        if (c.found) {
            EXPECT_EQ(v, c.value) << c.line;
        }
    }
}

TEST(KordelResults, SampleResultsIntoNumberedVariables)
{
    const std::string file = "NUCLID=CS137 GROS=100 BACK=10 NETCOUNTS=90 ACT=12.5 HLT=9.5E8\r\n"
                             "\r\n"
                             "NUCLID=CS137 NETCOUNTS=abc\r\n"
                             "NUCLID=CO60 NETCOUNTS=12 ACT(C)=3\r\n"
                             "EFFICIENCY=0.25 TOTALBQ=15.5\r\n"
                             "NUCLID=CO60 CENTROID(C)=1173.2\r\n";
    const Writes want = {
        {"$NUCLID1", "CS137"},
        {"$GROS1", "100"},
        {"$BACK1", "10"},
        {"$NETCOUNTS1", "90"},
        {"$ACT1", "12.5"},
        {"$HLT1", "9.5E8"},
        {"$NETCOUNTS1", "abc"}, // same nuclide: same number
        {"$NUCLID2", "CO60"},
        {"$NETCOUNTS2", "12"},
        {"$ACT(C)2", "3"},
        {"$TOTALBQ", "15.5"},
        {"$EFFICIENCY2", "0.25"},
        {"$NUCLID3", "CO60"}, // a corrected value was seen: every NUCLID counts
        {"$CENTROID(C)3", "1173.2"},
        {"$NUCLIDNUM", "3"},
        {"$NETSUMCOUNTS", "102"},
    };
    EXPECT_EQ(sampleResultWrites(file), want);
    EXPECT_EQ(sampleResultWrites(""), (Writes{{"$NUCLIDNUM", "0"}, {"$NETSUMCOUNTS", "0"}}));
}

TEST(KordelResults, HandheldResultList)
{
    const std::string file = "(97) a b IND CS-137\n"
                             "(120) a b NORM Co-60 gamma\n"
                             "(x) a b IND U-238\n"
                             "(50) a b IND\n"
                             "(12.6)  a  b  MED  I-131\n";
    const Writes want = {
        {"$NUCLID1", "CS-137"},      {"$NUCTYPE1", "IND"},  {"$NUCPERC1", "97"},
        {"$NUCLID2", "Co-60 gamma"}, {"$NUCTYPE2", "NORM"}, {"$NUCPERC2", "100"},
        {"$NUCLID3", "U-238"},       {"$NUCTYPE3", "IND"},  {"$NUCPERC3", "0"},
        {"$NUCLID4", "I-131"},       {"$NUCTYPE4", "MED"},  {"$NUCPERC4", "13"},
    };
    EXPECT_EQ(trovenikResultWrites(file), want);
}

TEST(KordelResults, DergaTimeBecomesADateTime)
{
    const int today = 46000;
    std::vector<std::string> pieces;
    ASSERT_FALSE(dergaPieces("A 120000.00 B  C", today, pieces));
    EXPECT_EQ(pieces, (std::vector<std::string>{"A", "46000.5", "B", "C"}));
    ASSERT_FALSE(dergaPieces("$GP 061530.50", today, pieces));
    EXPECT_EQ(pieces[1], numberText(today + (6 * 3600 + 15 * 60 + 30.5) / 86400.0));

    struct Bad {
        const char *text, *detail;
    };
    const Bad bad[] = {
        {.text = "ONLY", .detail = "ONLY"},
        {.text = "A 12:00:00", .detail = "12:00:00"},
        {.text = "A 1200", .detail = "1200"},
        {.text = "A 250000.00", .detail = "250000.00"},
        {.text = "A 126000.00", .detail = "126000.00"},
        {.text = "A 120000,00", .detail = "120000,00"},
        {.text = "A 12000x.00", .detail = "12000x.00"},
    };
    for (const auto &b : bad) {
        pieces = {"kept"};
        const ProcError err = dergaPieces(b.text, today, pieces);
        EXPECT_EQ(err.code, 31) << b.text;
        EXPECT_EQ(err.detail, b.detail) << b.text;
        EXPECT_EQ(pieces, std::vector<std::string>{"kept"});
    }
}

TEST(KordelResults, SippingLineAndReceivedPieces)
{
    EXPECT_EQ(sippingLine(1, 2, 3, "10:20:30", 7, 1.4, 2.6, 3.6, 10.4, 20.6, 99.9),
              "01:02:03,10:20:30,7,1,3,4,10,21,100");
    // received lines keep their tabs and lose only leading blanks
    EXPECT_EQ(splitPieces("1;\t2 ; 3", ";", PieceTrim::Leading),
              (std::vector<std::string>{"1", "\t2 ", "3"}));
    EXPECT_EQ(splitPieces("abc", "", PieceTrim::Leading), std::vector<std::string>{"abc"});
}

} // namespace
