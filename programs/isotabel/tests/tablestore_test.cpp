// The editor's table store without a window: opening, creating and replacing
// tables, the copy source and the Paradox import, each with the store's own
// error text when it fails.
#include "programs/isotabel/tablestore.h"
#include "programs/isotabel/tests/paradoxfixture.h"

#include "nucdb/nuclidetable.h"
#include "testsupport/folderfiles.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tablestore_test {

namespace fs = std::filesystem;
using isotabel::TableStore;

// A folder of its own per test below the instance's root.
std::string folder(const std::string &name)
{
    const std::string dir = quma::test::instance().root + "/store-" + name + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void table(const std::string &dir, const std::string &name, const char *nuclide = nullptr)
{
    auto t = nucdb::NuclideTable::create(name, dir);
    ASSERT_TRUE(t) << dir << name;
    if (nuclide) {
        nucdb::NuclideLine line;
        line.peakEnergy = 661.657;
        line.nuclideName = nuclide;
        ASSERT_TRUE(t->insert(line));
    }
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TableStore, OpensATableOrKeepsWhyNot)
{
    const std::string dir = folder("open");
    table(dir, "Nuclide", "Cs-137");
    writeFile(dir + "Broken.db", "this is no table at all");
    struct Case {
        const char *name;
        bool opens;
    } cases[] = {
        {"Nuclide.db", true},
        {"NUCLIDE.DB", true}, // the file is found in any letter case
        {"Missing.db", false},
        {"Broken.db", false},
        {"", false},
    };
    TableStore store(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A table open before is closed by every open, also one that fails.
        ASSERT_TRUE(store.open(dir, "Nuclide.db"));
        EXPECT_EQ(store.open(dir, c.name), c.opens);
        EXPECT_EQ(store.table() != nullptr, c.opens);
        EXPECT_EQ(store.error().empty(), c.opens) << store.error();
        if (c.opens) {
            EXPECT_EQ(fs::path(store.path()).filename(), "Nuclide.db");
            EXPECT_EQ(store.table()->nuclideNames(), std::vector<std::string>{"Cs-137"});
        } else {
            EXPECT_EQ(store.path(), "");
        }
    }
}

TEST(TableStore, TheFitComesFromTheDataFolderWhereverTheTableLies)
{
    const std::string data = folder("fit-data");
    const std::string elsewhere = folder("fit-elsewhere");
    table(elsewhere, "Lib");
    table(data, "Plain");
    // A straight line: 0.001 * E + 0.1, so 60 % at 500 keV.
    writeFile(data + "Lib.FIT", "0.001\n0\n0.1\n0\n");
    writeFile(elsewhere + "Lib.FIT", "0.002\n0\n0.1\n0\n");

    TableStore store(data);
    ASSERT_TRUE(store.open(elsewhere, "Lib.db"));
    EXPECT_TRUE(store.fit().valid);
    EXPECT_DOUBLE_EQ(store.fit().percentAt(500), 60.0);
    ASSERT_TRUE(store.open(data, "Plain.db"));
    EXPECT_FALSE(store.fit().valid);
    EXPECT_DOUBLE_EQ(store.fit().percentAt(500), 100.0);
    store.close();
    EXPECT_FALSE(store.fit().valid);
}

TEST(TableStore, NewTableNamesArePlannedBeforeAnythingIsWritten)
{
    const std::string dir = folder("plan");
    table(dir, "OLD");
    struct Case {
        std::string path, name;
        bool valid;
        std::string existing; // "" when nothing is replaced
    } cases[] = {
        {dir + "Fresh", "Fresh.db", true, ""},
        {dir + "Fresh.db", "Fresh.db", true, ""},
        {dir + "old.db", "old.db", true, dir + "OLD.db"}, // replaces the file of another case
        {dir + "old", "old.db", true, dir + "OLD.db"},
        {dir + "two words.db", "two words.db", false, ""},
        {dir + "Cs137.txt", "Cs137.txt", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const TableStore::NewTable plan = TableStore::planNew(c.path);
        EXPECT_EQ(plan.name, c.name);
        EXPECT_EQ(plan.valid, c.valid);
        EXPECT_EQ(plan.full, dir + c.name);
        EXPECT_EQ(plan.existing.value_or(""), c.existing);
    }
    EXPECT_EQ(quma::test::fileNames(dir), std::vector<std::string>{"OLD.db"});
}

TEST(TableStore, CreatingReplacesAnExistingTableOnlyOnceTheNewOneExists)
{
    const std::string dir = folder("create");
    table(dir, "Lib", "Co-60");
    TableStore store(dir);

    // Replacing: the new, empty table takes the old file's name.
    ASSERT_TRUE(store.create(TableStore::planNew(dir + "LIB")));
    ASSERT_TRUE(store.table());
    EXPECT_EQ(store.path(), dir + "Lib.db");
    EXPECT_TRUE(store.table()->nuclideNames().empty());
    EXPECT_EQ(store.table()->fields(), nucdb::fieldNames());
    EXPECT_EQ(quma::test::fileNames(dir), std::vector<std::string>{"Lib.db"}) << "no work file is left";

    // A folder that does not exist: nothing is made, the store says which
    // folder and why, and the open table stays open.
    const std::string missing = dir + "nowhere/Lib";
    EXPECT_FALSE(store.create(TableStore::planNew(missing)));
    EXPECT_EQ(store.error().rfind(dir + "nowhere: ", 0), 0u) << store.error();
    EXPECT_TRUE(store.table());
    // An invalid name is refused with its path.
    EXPECT_FALSE(store.create(TableStore::planNew(dir + "a b")));
    EXPECT_EQ(store.error(), dir + "a b.db");
    EXPECT_EQ(quma::test::fileNames(dir), std::vector<std::string>{"Lib.db"});
}

TEST(TableStore, CopySourceIsAnyTableButTheOpenOne)
{
    const std::string dir = folder("source");
    const std::string other = folder("source-other");
    table(dir, "Nuclide", "Cs-137");
    table(other, "Extra", "Am-241");
    table(other, "nuclide", "Co-57"); // the open table's name in another folder
    TableStore store(dir);
    ASSERT_TRUE(store.open(dir, "Nuclide.db"));
    struct Case {
        std::string path;
        bool same, opens;
    } cases[] = {
        {other + "Extra.db", false, true},
        {other + "EXTRA.DB", false, true},
        {dir + "Nuclide.db", true, false},
        {other + "nuclide.db", true, false}, // compared by file name, as the operator sees it
        {other + "Missing.db", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        bool same = !c.same;
        const auto source = store.openSource(c.path, same);
        EXPECT_EQ(same, c.same);
        EXPECT_EQ(source != nullptr, c.opens);
        EXPECT_EQ(store.error().empty(), c.opens || c.same) << store.error();
        EXPECT_TRUE(store.table()) << "the open table stays open";
    }
    store.close();
    bool same = true;
    EXPECT_TRUE(store.openSource(dir + "Nuclide.db", same));
    EXPECT_FALSE(same) << "without an open table every table is a source";
}

TEST(TableStore, ParadoxImportIsPlannedThenReplacesTheTableOfItsName)
{
    const std::string data = folder("px-data");
    const std::string old = folder("px-old");
    ASSERT_TRUE(pxfixture::write(old + "Lib.db", pxfixture::nuclideFields(),
                                 {{122.06065, std::string("Co-57"), 2.3478e7, 2.3478e7, 85.6,
                                   100.0, true, 3.0}}));
    ASSERT_TRUE(pxfixture::write(old + "Fresh.db", pxfixture::nuclideFields(),
                                 {{59.5409, std::string("Am-241"), 1.3651e10, 432.6, 35.92, 100.0,
                                   true, 0.0}}));
    writeFile(old + "Text.db", "no Paradox table");
    table(data, "LIB", "Cs-137");
    TableStore store(data);
    ASSERT_TRUE(store.open(data, "LIB.db"));

    struct Case {
        std::string source;
        bool paradox, replaces, replacesOpen;
        std::string target;
    } cases[] = {
        {old + "Lib.db", true, true, true, data + "LIB.db"},
        {old + "Fresh.db", true, false, false, data + "Fresh.db"},
        {old + "Text.db", false, false, false, data + "Text.db"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const TableStore::Import plan = store.planImport(c.source);
        EXPECT_EQ(plan.paradox, c.paradox);
        EXPECT_EQ(plan.replaces, c.replaces);
        EXPECT_EQ(plan.replacesOpen, c.replacesOpen);
        EXPECT_EQ(plan.target, c.target);
    }
    EXPECT_TRUE(store.table()) << "planning changes nothing";

    // The open table is closed before it is replaced.
    const isotabel::ImportResult r = store.import(store.planImport(old + "Lib.db"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(store.table());
    ASSERT_TRUE(store.open(data, fs::path(r.table).filename().string()));
    EXPECT_EQ(store.table()->nuclideNames(), std::vector<std::string>{"Co-57"});

    // A source that is no Paradox table: nothing imported, the reason kept.
    const isotabel::ImportResult refused = store.import(store.planImport(old + "Text.db"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(store.error(), refused.error);
    EXPECT_FALSE(store.error().empty());
}

TEST(TableStore, AParadoxTableIsFoundBeforeItOpens)
{
    const std::string dir = folder("px-found");
    ASSERT_TRUE(pxfixture::write(dir + "Old.db", pxfixture::nuclideFields(), {}));
    table(dir, "New");
    const TableStore store(dir);
    EXPECT_EQ(store.paradoxTable(dir, "old.db").value_or(""), dir + "Old.db");
    EXPECT_FALSE(store.paradoxTable(dir, "New.db"));
    EXPECT_FALSE(store.paradoxTable(dir, "Missing.db"));
    EXPECT_FALSE(store.paradoxTable(dir, ""));
}

} // namespace tablestore_test
