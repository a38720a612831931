#include "nucdb/nuclidetable.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <cmath>
#include <filesystem>

#include "testsupport/instance.h"

namespace {

std::string scratch(const char *name)
{
    const std::string dir = quma::test::instance().root + "/" + name + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(NuclideTable, NewTableHasEightFieldsInOrderAndTwoIndexes)
{
    const std::string dir = scratch("create");
    std::string error;
    auto t = nucdb::NuclideTable::create("Fresh", dir, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->fields(), nucdb::fieldNames());
    EXPECT_TRUE(t->hasActivityLimit());
    EXPECT_EQ(t->indexes(), (std::vector<std::string>{"", "Nuclidename"}));
    EXPECT_TRUE(std::filesystem::exists(dir + "Fresh.db"));
    // A second table of the same name is refused, whatever the case.
    EXPECT_FALSE(nucdb::NuclideTable::create("fresh.DB", dir));
}

TEST(NuclideTable, NamesOutsideThePlainSetAreRefused)
{
    const std::string dir = scratch("names");
    struct Case {
        const char *name;
        bool valid;
    } cases[] = {
        {"Nuclide", true},
        {"Nuclide.db", true},
        {"my_lib-2.DB", true},
        {"", false},
        {".db", false},
        {"a\"b", false},
        {"x'; DROP TABLE Nuclide;--", false},
        {"../Nuclide", false},
        {"/tmp/Nuclide.db", false},
        {"sub/Nuclide", false},
        {"a b", false},
        {"N\xc3\xbc", false},
        {"a.b.db", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nucdb::validTableName(c.name), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_FALSE(nucdb::NuclideTable::create(c.name, dir)) << c.name;
            EXPECT_FALSE(nucdb::NuclideTable::open(c.name, dir)) << c.name;
        }
    }
    // Nothing was written for the refused names.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(NuclideTable, LinesAreKeptByEnergyAndFoundByRangeAndName)
{
    const std::string dir = scratch("lines");
    auto t = nucdb::NuclideTable::create("Lines", dir);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->insert({1173.228, "Co-60", 1.66e8, 1.66e8, 99.85, 100, true, 0}));
    ASSERT_TRUE(t->insert({1332.492, "Co-60", 1.66e8, 1.66e8, 99.98, 100, true, 0}));
    ASSERT_TRUE(t->insert({661.657, "Cs-137", 9.49e8, 9.49e8, 85.1, 100, false, 2.5}));
    // Equal energy (primary key), empty or too long names, NaN energies.
    EXPECT_FALSE(t->insert({661.657, "Other", 0, 0, 0, 100, false, 0}));
    EXPECT_FALSE(t->insert({700, "", 0, 0, 0, 100, false, 0}));
    EXPECT_FALSE(t->insert({701, "Name-is-11c", 0, 0, 0, 100, false, 0}));
    EXPECT_FALSE(t->insert({std::nan(""), "Nan", 0, 0, 0, 100, false, 0}));
    // A name that looks like SQL is only a value.
    ASSERT_TRUE(t->insert({100, "'; DROP--", 0, 0, 0, 100, false, 0}));

    const auto range = t->linesInRange(600, 1200);
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[0].nuclideName, "Cs-137");
    EXPECT_DOUBLE_EQ(range[0].activityLimit, 2.5);
    EXPECT_FALSE(range[0].test);
    EXPECT_DOUBLE_EQ(range[1].peakEnergy, 1173.228);

    EXPECT_EQ(t->linesOf("CO-60").size(), 2u);
    EXPECT_EQ(t->setSelected("cs-137", true), 1);
    EXPECT_TRUE(t->linesOf("Cs-137")[0].test);
    EXPECT_EQ(t->allLines().size(), 4u);

    // The table reopens by its name in any case, read-only.
    t.reset();
    auto again = nucdb::NuclideTable::open("LINES", dir, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->allLines().size(), 4u);
}

TEST(NuclideTable, SevenFieldTableWithoutActivityLimitStaysValid)
{
    const std::string dir = scratch("seven");
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seven"));
        db.setDatabaseName(QString::fromStdString(dir + "Old.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            "CREATE TABLE Old (PEAKENERGY REAL PRIMARY KEY, NUCLIDENAME TEXT NOT NULL, HLT REAL, "
            "HLTTemp REAL, DecayProbability REAL, DetectorEfficiency REAL, Test INTEGER)"));
        ASSERT_TRUE(q.exec("CREATE INDEX NuclideName ON Old (NUCLIDENAME)"));
        ASSERT_TRUE(
            q.exec("INSERT INTO Old VALUES (661.657, 'Cs-137', 9.49e8, 9.49e8, 85.1, 50, 1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seven"));
    auto t = nucdb::NuclideTable::open("old", dir);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->hasActivityLimit());
    EXPECT_EQ(t->fields().size(), 7u);
    const auto lines = t->linesInRange(661, 662);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nuclideName, "Cs-137");
    EXPECT_DOUBLE_EQ(lines[0].activityLimit, 0);
    EXPECT_TRUE(t->insert({1460.82, "K-40", 0, 0, 10.66, 100, true, 7}));
    EXPECT_EQ(t->linesOf("k-40").size(), 1u);
}

TEST(NuclideTable, ShippedTableAnswersARangeQueryByEnergy)
{
    auto t = nucdb::NuclideTable::open("Nuclide.db",
                                       std::string(QUMA_DEFAULT_INSTALLATION) + "/NUCDATA", true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->fields(), nucdb::fieldNames());
    EXPECT_EQ(t->indexes(), (std::vector<std::string>{"", "Nuclidename"}));
    const auto lines = t->linesInRange(1100, 1400);
    std::vector<std::string> names;
    for (const auto &l : lines)
        names.push_back(l.nuclideName);
    EXPECT_EQ(names, (std::vector<std::string>{"Eu-152", "Zn-65", "Bi-214", "Co-60", "Na-22",
                                               "Fe-59", "Co-60"}));
    const auto cs = t->linesOf("Cs-137");
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_NEAR(cs[0].peakEnergy, 661.657, 1e-9);
    EXPECT_NEAR(cs[0].hlt / (365.25 * 86400), 30.08, 1e-9);
    EXPECT_GE(t->allLines().size(), 40u);
}

TEST(NuclideTable, HalfLifeUnitFactors)
{
    const double hlt = 86400;
    struct Case {
        int unit;
        double shown;
    } cases[] = {{1, 8.6400E+04}, {2, 2.4000E+01}, {3, 1.0000E+00}, {4, 2.7473E-03}};
    for (const auto &c : cases)
        EXPECT_NEAR(hlt * *nucdb::halfLifeFactor(c.unit), c.shown, c.shown * 5e-5) << c.unit;
    EXPECT_FALSE(nucdb::halfLifeFactor(0));
    EXPECT_FALSE(nucdb::halfLifeFactor(5));
    // Entering 24 h stores 24 / factor, not exactly 86400 s.
    EXPECT_NEAR(24 / *nucdb::halfLifeFactor(2), 86399.99, 0.01);
}

} // namespace
