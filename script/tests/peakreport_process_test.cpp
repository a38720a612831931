// An operator's script through qumascript: a class with properties, a
// dictionary of peak results, With, a regular expression over report lines
// and a CSV file written with the FileSystemObject, read back here.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "testsupport/instance.h"
#include "testsupport/program.h"

namespace {

TEST(QumascriptTool, PeakReportScriptWritesItsCsv)
{
    namespace fs = std::filesystem;
    const fs::path config = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
        fs::copy_file(e.path(), config / e.path().filename(), fs::copy_options::overwrite_existing);

    std::ifstream in(fs::path(QUMA_SOURCE_DIR) / "script" / "tests" / "data" / "peakreport.vbs",
                     std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string csv = base::programDir() + "peaks.csv";
    fs::remove(csv);
    text.replace(text.find("@OUT@"), 5, csv);
    const std::string file = base::programDir() + "peakreport.vbs";
    std::ofstream(file, std::ios::binary) << text;

    const quma::test::ProgramRun r = quma::test::runProgram(
        {base::moduleDir() + "qumascript", "--timeout", "60", file}, file + ".out");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "MsgBox: 2 nuclides, 1 peak(s) below 3 sigma, written to peaks.csv\n"
                     "Script done\n");

    std::ifstream back(csv, std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(back), {});
    EXPECT_EQ(written, "Nuclide;Energy;Area;Sigma\r\n"
                       "CS-137;661.7;12000;150\r\n"
                       "CO-60;1173.2;5400;90\r\n");
}

} // namespace
