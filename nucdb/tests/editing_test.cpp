// Editing a nuclide table: energies kept unique by a small upward shift, all
// or nothing per call, and the efficiency fit that fills in efficiencies.
#include "nucdb/efficiencyfit.h"
#include "nucdb/nuclidetable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/instance.h"

namespace {

std::string editFolder(const char *name)
{
    const std::string dir = quma::test::instance().root + "/edit-" + name + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

nucdb::NuclideLine gamma(double energy, const char *name)
{
    return {energy, name, 100, 100, 50, 100, true, 0};
}

std::vector<double> energies(const nucdb::NuclideTable &t)
{
    std::vector<double> out;
    for (const auto &l : t.allLines())
        out.push_back(l.peakEnergy);
    return out;
}

TEST(NuclideTableEditing, TakenEnergyMovesToTheNextFreeStep)
{
    auto t = nucdb::NuclideTable::create("Shift", editFolder("shift"));
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->store(gamma(661.657, "Cs-137")));
    struct Case {
        double typed;
        double stored;
    } cases[] = {
        {661.657, 661.657 + 0.000001},
        {661.657, 661.657 + 0.000001 + 0.000001},
        {661.657001, 661.657 + 0.000001 + 0.000001 + 0.000001},
        // The old shift stopped above 10000 keV; this one does not.
        {10000.0, 10000.0},
        {10000.0, 10000.0 + 0.000001},
    };
    for (const auto &c : cases) {
        const auto e = t->store(gamma(c.typed, "Ag-110m"));
        ASSERT_TRUE(e) << c.typed;
        EXPECT_EQ(*e, c.stored) << c.typed;
        EXPECT_TRUE(t->hasEnergy(c.stored));
    }
    EXPECT_EQ(t->allLines().size(), 6u);
    // A step that falls between stored values is free.
    ASSERT_TRUE(t->store(gamma(500.0000015, "Gap")));
    EXPECT_EQ(*t->freeEnergy(500.000001), 500.000001);
}

TEST(NuclideTableEditing, ReplacingALineKeepsItsPlaceOrShiftsPastOthers)
{
    auto t = nucdb::NuclideTable::create("Replace", editFolder("replace"));
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->store(gamma(100, "A")));
    ASSERT_TRUE(t->store(gamma(200, "B")));
    // Its own energy is free for the line being replaced.
    nucdb::NuclideLine b = gamma(200, "B");
    b.decayProbability = 12.5;
    EXPECT_EQ(t->store(b, 200.0), 200.0);
    EXPECT_DOUBLE_EQ(t->linesOf("B")[0].decayProbability, 12.5);
    // Moved onto another line's energy: stored just above it.
    EXPECT_EQ(t->store(gamma(100, "B"), 200.0), 100.000001);
    EXPECT_EQ(energies(*t), (std::vector<double>{100, 100.000001}));
    // A missing line or an invalid one changes nothing.
    EXPECT_FALSE(t->store(gamma(300, "B"), 250.0));
    EXPECT_FALSE(t->store(gamma(300, "Name-is-11c"), 100.0));
    EXPECT_FALSE(t->store(gamma(300, ""), std::nullopt));
    EXPECT_EQ(energies(*t), (std::vector<double>{100, 100.000001}));
}

TEST(NuclideTableEditing, StoreAllIsAllOrNothing)
{
    auto t = nucdb::NuclideTable::create("All", editFolder("all"));
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->store(gamma(1173.228, "Co-60")));
    std::vector<double> stored;
    ASSERT_TRUE(t->storeAll({gamma(1173.228, "Co-60b"), gamma(1332.492, "Co-60b")}, &stored));
    EXPECT_EQ(stored, (std::vector<double>{1173.228 + 0.000001, 1332.492}));
    // One bad line: none of the lines arrives.
    EXPECT_FALSE(t->storeAll({gamma(50, "Good"), gamma(51, "Name-is-11c")}));
    EXPECT_TRUE(t->linesOf("Good").empty());
    EXPECT_EQ(t->allLines().size(), 3u);
}

TEST(NuclideTableEditing, NamesDeletionAndShownHalfLife)
{
    auto t = nucdb::NuclideTable::create("Names", editFolder("names"));
    ASSERT_TRUE(t);
    for (const auto &l : {gamma(1, "Co-60"), gamma(2, "Cs-137"), gamma(3, "Co-60"),
                          gamma(4, "Am-241")})
        ASSERT_TRUE(t->store(l));
    EXPECT_EQ(t->nuclideNames(), (std::vector<std::string>{"Am-241", "Co-60", "Cs-137"}));

    EXPECT_EQ(t->setHalfLifeShown({1, 3}, 0.5), 2);
    EXPECT_DOUBLE_EQ(t->linesOf("Co-60")[0].hltTemp, 50);
    EXPECT_DOUBLE_EQ(t->linesOf("Cs-137")[0].hltTemp, 100);
    // Lines that already show the value are not written again.
    EXPECT_EQ(t->setHalfLifeShown({1, 3}, 0.5), 0);

    EXPECT_EQ(t->removeNuclide("CO-60"), 2);
    EXPECT_TRUE(t->remove(2));
    EXPECT_FALSE(t->remove(2));
    EXPECT_EQ(t->nuclideNames(), (std::vector<std::string>{"Am-241"}));
}

TEST(NuclideTableEditing, TableWithoutActivityLimitCanBeCreated)
{
    auto t = nucdb::NuclideTable::create("Seven", editFolder("seven"), nullptr, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->fields().size(), 7u);
    EXPECT_FALSE(t->hasActivityLimit());
    EXPECT_EQ(t->indexes(), (std::vector<std::string>{"", "Nuclidename"}));
    ASSERT_TRUE(t->store(gamma(59.54, "Am-241")));
    EXPECT_DOUBLE_EQ(t->allLines()[0].activityLimit, 0);
}

TEST(EfficiencyFit, FileGivesTheFitOrNone)
{
    const std::string dir = editFolder("fit");
    struct Case {
        const char *name;
        const char *text; // nullptr: no file
        bool valid;
        bool logarithmic;
        int degree;
        double energy;
        double percent;
    } cases[] = {
        {"line", "1.00000E-003\r\n0\r\n1.00000E-001\r\n0\r\n", true, false, 1, 500, 60.0},
        // 10 ^ (a[0] + a[1]/E + a[2]/E^2) = 10 ^ (-1 + 100/100 - 10000/10000) at 100 keV
        {"poly", "100\r\n0\r\n-1\r\n0\r\n-10000\r\n0\r\n", true, true, 2, 100, 10.0},
        // A lone a[2] is kept and not used.
        {"lone", "0.001\r\n0\r\n0.1\r\n0\r\n5\r\n", true, false, 1, 500, 60.0},
        {"comment", "0.001 slope\r\n0\r\n0.1  offset\r\n0\r\n\r\n", true, false, 1, 500, 60.0},
        {"short", "0.001\r\n0\r\n", false, false, 1, 500, 100},
        {"text", "0.001\r\n0\r\nabc\r\n0\r\n", false, false, 1, 500, 100},
        {"missing", nullptr, false, false, 1, 500, 100},
    };
    for (const auto &c : cases) {
        const std::string path = dir + c.name + ".FIT";
        if (c.text)
            std::ofstream(path, std::ios::binary) << c.text;
        const nucdb::EfficiencyFit fit = nucdb::readEfficiencyFit(path);
        EXPECT_EQ(fit.opened, c.text != nullptr) << c.name;
        EXPECT_EQ(fit.valid, c.valid) << c.name;
        EXPECT_EQ(fit.logarithmic, c.logarithmic) << c.name;
        EXPECT_EQ(fit.degree, c.degree) << c.name;
        EXPECT_NEAR(fit.percentAt(c.energy), c.percent, 1e-9) << c.name;
    }
}

TEST(EfficiencyFit, BelongsToTheTableByNameInTheGivenFolder)
{
    const std::string dir = editFolder("fitpath");
    EXPECT_EQ(nucdb::efficiencyFitPath("Nuclide.db", dir), dir + "Nuclide.FIT");
    std::ofstream(dir + "other.fit") << "1\n";
    EXPECT_EQ(nucdb::efficiencyFitPath("/elsewhere/OTHER.DB", dir), dir + "other.fit");
}

} // namespace
