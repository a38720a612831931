// The editor's command line and the import of Paradox tables (fixtures
// written with pxlib itself).
#include "programs/isotabel/isotabel.h"
#include "programs/isotabel/paradox.h"
#include "programs/isotabel/tests/paradoxfixture.h"

#include "nucdb/nuclidetable.h"
#include "testsupport/folderfiles.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using pxfixture::Value;

std::string importFolder(const char *name)
{
    const std::string dir = quma::test::instance().root + "/px-" + name + "/";
    fs::create_directories(dir);
    return dir;
}

TEST(IsotabelCommandLine, TableIsTheFirstWordWithDashD)
{
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> table;
    } cases[] = {
        {{"-d=Nuclide.db"}, "Nuclide.db"},
        {{"-d=\"Nuclide.db\""}, "Nuclide.db"},
        {{"-d="}, ""},
        {{"x", "-d=A.db", "-d=B.db"}, "A.db"},
        {{"/D=Nuclide.db"}, std::nullopt},
        {{}, std::nullopt},
        {{"-d=" + std::string(300, 'n')}, std::string(255, 'n')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isotabel::tableArgument(c.words), c.table) << (c.words.empty() ? "" : c.words[0]);
    // Only the first 79 words count.
    std::vector<std::string> many(79, "w");
    many.push_back("-d=Late.db");
    EXPECT_FALSE(isotabel::tableArgument(many));

    EXPECT_EQ(isotabel::importArgument({"--import", "Old.db"}), "Old.db");
    EXPECT_EQ(isotabel::importArgument({"--import"}), "");
    EXPECT_FALSE(isotabel::importArgument({"-d=Old.db"}));
}

TEST(ParadoxImport, EveryFieldOfEveryRecordArrives)
{
    const std::string dir = importFolder("full");
    const std::string source = dir + "old/LIB.DB";
    fs::create_directories(dir + "old");
    ASSERT_TRUE(pxfixture::write(source, pxfixture::nuclideFields(),
                                 {
                                     {661.657, std::string("Cs-137"), 9.4925e8, 30.08, 85.1,
                                      12.5, true, 4.5},
                                     {1173.228, std::string("Co-60"), 1.6635e8, 5.2713, 99.85,
                                      7.25, false, 0.25},
                                     {59.5409, std::string("Am-241"), 1.3651e10, 432.6, 35.92,
                                      Value{}, Value{}, Value{}},
                                 }));
    ASSERT_TRUE(isotabel::isParadoxTable(source));

    const isotabel::ImportResult r = isotabel::importParadoxTable(source, dir, false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.taken, 3);
    EXPECT_EQ(r.records, 3);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.table, dir + "LIB.db");
    EXPECT_TRUE(r.backup.empty());
    // The Paradox file is left as it was.
    EXPECT_TRUE(isotabel::isParadoxTable(source));

    auto t = nucdb::NuclideTable::open("LIB.db", dir, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->fields(), nucdb::fieldNames());
    EXPECT_EQ(t->indexes(), (std::vector<std::string>{"", "Nuclidename"}));
    const auto lines = t->allLines();
    ASSERT_EQ(lines.size(), 3u);
    const nucdb::NuclideLine am = lines[0], cs = lines[1], co = lines[2];
    EXPECT_EQ(cs.nuclideName, "Cs-137");
    EXPECT_EQ(cs.peakEnergy, 661.657);
    EXPECT_EQ(cs.hlt, 9.4925e8);
    EXPECT_EQ(cs.hltTemp, 30.08);
    EXPECT_EQ(cs.decayProbability, 85.1);
    EXPECT_EQ(cs.detectorEfficiency, 12.5);
    EXPECT_TRUE(cs.test);
    EXPECT_EQ(cs.activityLimit, 4.5);
    EXPECT_EQ(co.nuclideName, "Co-60");
    EXPECT_FALSE(co.test);
    EXPECT_EQ(co.activityLimit, 0.25);
    EXPECT_EQ(co.detectorEfficiency, 7.25);
    // Blank values arrive as 0 and not selected.
    EXPECT_EQ(am.nuclideName, "Am-241");
    EXPECT_EQ(am.detectorEfficiency, 0);
    EXPECT_FALSE(am.test);
    EXPECT_EQ(am.activityLimit, 0);
}

TEST(ParadoxImport, SevenFieldTableStaysSevenFields)
{
    const std::string dir = importFolder("seven");
    const std::string source = dir + "src/Seven.db";
    fs::create_directories(dir + "src");
    ASSERT_TRUE(pxfixture::write(source, pxfixture::nuclideFields(false),
                                 {{1460.82, std::string("K-40"), 3.9e16, 3.9e16, 10.66, 100.0,
                                   true}}));
    const isotabel::ImportResult r = isotabel::importParadoxTable(source, dir, false);
    ASSERT_TRUE(r.ok) << r.error;
    auto t = nucdb::NuclideTable::open("Seven", dir, true);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->hasActivityLimit());
    EXPECT_EQ(t->fields().size(), 7u);
    EXPECT_EQ(t->linesOf("K-40").size(), 1u);
}

TEST(ParadoxImport, RecordsThatCannotBeTakenAreReportedOneByOne)
{
    const std::string dir = importFolder("problems");
    const std::string source = dir + "src/Bad.db";
    fs::create_directories(dir + "src");
    // A table without a primary index can hold the same energy twice.
    ASSERT_TRUE(pxfixture::write(source, pxfixture::nuclideFields(true, 20),
                                 {
                                     {661.657, std::string("Cs-137"), 1.0, 1.0, 85.1, 100.0, true, 0.0},
                                     {300.0, Value{}, 1.0, 1.0, 1.0, 100.0, true, 0.0},
                                     {301.0, std::string("Averylongname"), 1.0, 1.0, 1.0, 100.0, true, 0.0},
                                     {Value{}, std::string("NoEnergy"), 1.0, 1.0, 1.0, 100.0, true, 0.0},
                                     {661.657, std::string("Twin"), 1.0, 1.0, 1.0, 100.0, true, 0.0},
                                 }));
    const isotabel::ImportResult r = isotabel::importParadoxTable(source, dir, false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.records, 5);
    EXPECT_EQ(r.taken, 2);
    using K = isotabel::ImportProblem;
    ASSERT_EQ(r.problems.size(), 4u);
    const std::pair<int, K::Kind> expected[] = {
        {2, K::NoName}, {3, K::LongName}, {4, K::NoEnergy}, {5, K::Shifted}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.problems[i].record, expected[i].first) << i;
        EXPECT_EQ(r.problems[i].kind, expected[i].second) << i;
    }
    EXPECT_EQ(r.problems[3].stored, 661.657 + 0.000001);
    auto t = nucdb::NuclideTable::open("Bad", dir, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->linesOf("Twin")[0].peakEnergy, 661.657 + 0.000001);
    // The command imports into the data folder and says so in its exit code:
    // 2 when records were not taken as they stood, 1 when nothing was done.
    EXPECT_EQ(isotabel::importCommand(source), 2);
    EXPECT_TRUE(nucdb::NuclideTable::open("Bad", {}, true));
    EXPECT_EQ(isotabel::importCommand(source), 1); // the table exists now
    EXPECT_EQ(isotabel::importCommand(""), 1);
    EXPECT_EQ(isotabel::importCommand(dir + "src/Missing.db"), 1);
}

TEST(ParadoxImport, RefusedSourcesAndTargetsWriteNothing)
{
    const std::string dir = importFolder("refused");
    fs::create_directories(dir + "src");
    std::ofstream(dir + "src/Text.db") << "not a table\r\n";
    ASSERT_TRUE(pxfixture::write(dir + "src/Plain.db", {{"Energy", pxfNumber, 8}}, {{1.0}}));
    ASSERT_TRUE(pxfixture::write(dir + "src/Taken.db", pxfixture::nuclideFields(),
                                 {{1.0, std::string("A-1"), 1.0, 1.0, 1.0, 1.0, true, 0.0}}));
    ASSERT_TRUE(nucdb::NuclideTable::create("Taken", dir));
    struct Case {
        const char *file;
        const char *error;
    } cases[] = {
        {"src/Text.db", "Paradox"},
        {"src/Plain.db", "Nuclidename"},
        {"src/Missing.db", ""},
        {"src/Taken.db", "exists already"},
    };
    for (const auto &c : cases) {
        const isotabel::ImportResult r = isotabel::importParadoxTable(dir + c.file, dir, false);
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.file << ": " << r.error;
    }
    // Nothing but the table that was there: no half-written work files.
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"Taken.db"}));
    // With replace the other table gives way.
    const isotabel::ImportResult r = isotabel::importParadoxTable(dir + "src/Taken.db", dir, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(nucdb::NuclideTable::open("Taken", dir)->allLines().size(), 1u);
    // A link gives way as the table it leads to: that table is replaced
    // (keeping its mode), the link stays, and no work file is left anywhere.
    fs::create_directories(dir + "elsewhere");
    ASSERT_TRUE(nucdb::NuclideTable::create("Linked", dir + "elsewhere"));
    ::chmod((dir + "elsewhere/Linked.db").c_str(), 0640);
    fs::create_symlink(dir + "elsewhere/Linked.db", dir + "Linked.db");
    fs::copy_file(dir + "src/Taken.db", dir + "src/Linked.db");
    const isotabel::ImportResult linked =
        isotabel::importParadoxTable(dir + "src/Linked.db", dir, true);
    ASSERT_TRUE(linked.ok) << linked.error;
    EXPECT_TRUE(fs::is_symlink(dir + "Linked.db"));
    EXPECT_EQ(nucdb::NuclideTable::open("Linked", dir + "elsewhere")->allLines().size(), 1u);
    EXPECT_EQ(fs::status(dir + "elsewhere/Linked.db").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(quma::test::fileNames(dir + "elsewhere"), (std::vector<std::string>{"Linked.db"}));
}

// A Paradox table found in the data folder is converted where it is, and
// kept beside the new table; under a link, beside the file the link leads
// to, and the link stays.
TEST(ParadoxImport, TableInTheDataFolderIsConvertedInPlaceAndKept)
{
    const std::string dir = importFolder("inplace");
    fs::create_directories(dir + "old");
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link" : "a file");
        const std::string source = dir + "Nuclide.db";
        const std::string file = linked ? dir + "old/Nuclide.db" : source;
        ASSERT_TRUE(
            pxfixture::write(file, pxfixture::nuclideFields(),
                             {{661.657, std::string("Cs-137"), 1.0, 1.0, 85.1, 100.0, true, 0.0}}));
        if (linked)
            fs::create_symlink(file, source);
        const isotabel::ImportResult r = isotabel::importParadoxTable(source, dir, false);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.table, source);
        EXPECT_EQ(r.backup, file + ".paradox");
        EXPECT_TRUE(isotabel::isParadoxTable(r.backup));
        EXPECT_FALSE(isotabel::isParadoxTable(file));
        EXPECT_EQ(fs::is_symlink(source), linked);
        auto t = nucdb::NuclideTable::open("Nuclide.db", dir, true);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->linesOf("Cs-137").size(), 1u);
        t.reset();
        fs::remove(source);
        fs::remove(r.backup);
    }
}

TEST(ParadoxImport, ProgramImportsFromItsCommandLine)
{
    const std::string dir = importFolder("program");
    const std::string source = dir + "Field.db";
    ASSERT_TRUE(pxfixture::write(source, pxfixture::nuclideFields(),
                                 {{1460.82, std::string("K-40"), 3.9e16, 3.9e16, 10.66, 100.0,
                                   true, 0.0}}));
    QProcess program;
    program.start(QString(QUMA_BIN_DIR) + "/Isotabel",
                  {"--import", QString::fromStdString(source)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().contains("Field.db: 1/1"));
    auto t = nucdb::NuclideTable::open("Field", {}, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->linesOf("K-40").size(), 1u);
}

} // namespace
