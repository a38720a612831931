// The published card-type table against the driver: every letter the driver
// keeps for a port, and every letter it reports through functions 6 and 36,
// has a row, and the row's family is the family that drives the port.
#include <string>

#include <gtest/gtest.h>

#include "driver/family.h"
#include "driver/tests/drvtest.h"
#include "include/cardtraits.h"

namespace {

using drvtest::DriverTest;

class CardTypeTableTest : public DriverTest {};

// One port of each instrument letter of the port definitions; the serial
// instruments on a COM port that does not exist, so that no link is probed.
constexpr const char *kDefinitions[] = {"A", "T", "I", "E,99", "F,99", "N,99", "i,99",
                                        "R,99", "S,99", "P", "l", "M", "U"};

TEST_F(CardTypeTableTest, EveryLetterTheDriverReportsHasARowNamingItsFamily)
{
    std::string init;
    for (size_t i = 0; i < std::size(kDefinitions); ++i)
        init += "P=" + std::to_string(i + 1) + "," + kDefinitions[i] + "\r\n";
    init += "T=" + std::to_string(std::size(kDefinitions)) + "\r\n";
    drv::Driver &d = startDriver(init);

    ASSERT_GE(d.portCount(), static_cast<int>(std::size(kDefinitions)));
    for (int n = 1; n <= d.portCount(); ++n) {
        const drv::DrvPortRecord *p = d.port(n);
        ASSERT_NE(p, nullptr);
        const char kept = p->CardType;
        SCOPED_TRACE(std::string("port ") + std::to_string(n) + " letter '" + kept + "'");
        ASSERT_NE(cards::find(kept), nullptr);
        const std::string_view family = cards::family(kept);
        EXPECT_EQ(d.family(*p).name(), family.empty() ? "general" : family);

        const char identity = static_cast<char>(call(drvtest::word(6, 0), n, n).dx & 0xFF);
        const char letter = static_cast<char>(call(swi::CardTypeLetter, n, n).cx & 0xFF);
        EXPECT_NE(cards::find(identity), nullptr) << "function 6 reports '" << identity << "'";
        EXPECT_NE(cards::find(letter), nullptr) << "function 36 reports '" << letter << "'";
    }
}

// Every family the table names is one of the driver's, so that no letter
// falls to the general family by a misspelt name.
TEST(CardTypeTable, EveryFamilyItNamesIsADriverFamily)
{
    for (const cards::CardType &c : cards::kCardTypes) {
        if (!c.family)
            continue;
        bool found = false;
        for (const drv::Family *f : drv::families())
            found = found || f->name() == c.family;
        EXPECT_TRUE(found) << "letter '" << c.letter << "' names family " << c.family;
        EXPECT_EQ(drv::familyFor(c.letter).name(), c.family) << "letter '" << c.letter << "'";
    }
}

} // namespace
