// The worksheet commands: a workbook made, filled, reopened and appended to
// by procedures, checked with an independent reader of the file format.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/paths.h"
#include "interpreter/tests/kordelrun.h"
#include "interpreter/worksheet.h"

namespace {

using kordeltest::logEvents;

// Every filled cell of the workbook's active sheet as "A1=value|format",
// read by the system's independent reader of the format.
std::vector<std::string> readWithReader(const std::string &path, std::string &sheet)
{
    const std::string script = base::programDir() + "read_book.py";
    kordeltest::writeFile(
        script, "import sys, openpyxl\n"
                "wb = openpyxl.load_workbook(sys.argv[1])\n"
                "ws = wb.active\n"
                "print(ws.title)\n"
                "for row in ws.iter_rows():\n"
                "    for c in row:\n"
                "        if c.value is not None:\n"
                "            print('%s=%r|%s' % (c.coordinate, c.value, c.number_format))\n");
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' 2>&1";
    std::vector<std::string> lines;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string l = buf;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                l.pop_back();
            lines.push_back(l);
        }
        ::pclose(p);
    }
    if (lines.empty())
        return lines;
    sheet = lines.front();
    lines.erase(lines.begin());
    return lines;
}

class KordelWorksheetCommands : public kordeltest::KordelRunTest {};

TEST_F(KordelWorksheetCommands, RoundTripThroughTheFile)
{
    const std::string book = base::programDir() + "results.xlsx";
    std::remove(book.c_str());
    std::vector<std::string> lines = {"OpenExcelWorksheet results.xlsx Data 0",
                                      "SetExcelWorksheetValueFormat 0.00"};
    const char *names[] = {"S1", "S2", "S3", "S4"};
    for (int i = 0; i < 4; ++i) {
        lines.push_back(std::string("InsertItemInExcelWorksheet Sample ") + names[i]);
        lines.push_back("InsertItemInExcelWorksheet counts " + std::to_string(10 * (i + 1)) + ".5");
        lines.push_back("IncrementExcelWorksheetRow");
    }
    lines.push_back("CloseExcelWorksheet");
    // Reopened and kept: the next data set goes below the five filled rows.
    lines.push_back("OpenExcelWorksheet results.xlsx Other 1");
    lines.push_back("InsertItemInExcelWorksheet sample S5");
    lines.push_back("InsertItemInExcelWorksheet Note \"two words\"");
    lines.push_back("InsertItemInExcelWorksheet x 7 8 3");
    lines.push_back("CloseExcelWorksheet");
    run(lines, {});
    EXPECT_EQ(endError(), -1);

    std::string sheet;
    const std::vector<std::string> cells = readWithReader(book, sheet);
    EXPECT_EQ(sheet, "Data");
    const std::vector<std::string> expected = {
        "A1='Sample'|General",
        "B1='counts'|General",
        "C1='Note'|General",
        // The cells of the reopened workbook keep their values.
        "A2='S1'|General",
        "B2=10.5|General",
        "A3='S2'|General",
        "B3=20.5|General",
        "A4='S3'|General",
        "B4=30.5|General",
        "A5='S4'|General",
        "B5=40.5|General",
        "A6='S5'|#0,00",
        "C6='two words'|#0,00",
        "C8=7|#0,00",
    };
    EXPECT_EQ(cells, expected);
}

TEST_F(KordelWorksheetCommands, ReopenWithoutKeepStartsAnew)
{
    run({"OpenExcelWorksheet fresh.xlsx One 0", "InsertItemInExcelWorksheet A 1",
         "CloseExcelWorksheet", "OpenExcelWorksheet fresh.xlsx Two 0",
         "InsertItemInExcelWorksheet B 2", "CloseExcelWorksheet"},
        {});
    EXPECT_EQ(endError(), -1);
    std::string sheet;
    EXPECT_EQ(readWithReader(base::programDir() + "fresh.xlsx", sheet),
              (std::vector<std::string>{"A1='B'|General", "A2=2|#0,00"}));
    EXPECT_EQ(sheet, "Two");
}

TEST_F(KordelWorksheetCommands, ImportReadsNameValueLines)
{
    kordeltest::writeFile(base::programDir() + "values.txt", "A 1\r\n  B\r\n 2 \r\n\"C D\" x\r\n");
    run({"OpenExcelWorksheet imported.xlsx S 0", "ImportInExcelWorksheet values.txt",
         "InsertItemInExcelWorksheet A 9", "CloseExcelWorksheet"},
        {});
    EXPECT_EQ(endError(), -1);
    std::string sheet;
    EXPECT_EQ(readWithReader(base::programDir() + "imported.xlsx", sheet),
              (std::vector<std::string>{"A1='A'|General", "B1='B'|General", "C1='C D'|General",
                                        "A2=1|#0,00", "B2=2|#0,00", "C2='x'|#0,00", "A3=9|#0,00"}));
}

TEST_F(KordelWorksheetCommands, Failures)
{
    struct Case {
        std::vector<std::string> lines;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.lines = {"InsertItemInExcelWorksheet A 1"},
         .error = 27,
         .text = "Error file access: EXCEL"},
        {.lines = {"IncrementExcelWorksheetRow"}, .error = 27, .text = "Error file access: EXCEL"},
        {.lines = {"OpenExcelWorksheet a.xlsx S 0", "OpenExcelWorksheet a.xlsx S 0"},
         .error = 47,
         .text = "S"},
        {.lines = {"OpenExcelWorksheet a.xlsx S 0", "ImportInExcelWorksheet none.txt"},
         .error = 9,
         .text = "File not found: none.txt"},
        {.lines = {"OpenExcelWorksheet a.xlsx S"},
         .error = 21,
         .text = "Wrong parameter(s): a.xlsx S"},
        {.lines = {"OpenExcelWorksheet /proc/no/such/dir/a.xlsx S 0"}, .error = 10, .text = "S"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.push_back("Print never");
        run(lines, {});
        EXPECT_TRUE(printed().empty()) << c.lines.back();
        EXPECT_EQ(endError(), c.error) << c.lines.back();
        EXPECT_FALSE(logEvents(c.text).empty()) << c.lines.back() << " / " << c.text;
    }
    // A file that is no workbook is not overwritten.
    kordeltest::writeFile(base::programDir() + "plain.xlsx", "not a workbook");
    run({"OpenExcelWorksheet plain.xlsx S 1", "Print never"}, {});
    EXPECT_EQ(endError(), 27);
    EXPECT_EQ(kordeltest::readFile(base::programDir() + "plain.xlsx"), "not a workbook");
}

TEST(KordelWorksheet, ColumnNames)
{
    EXPECT_EQ(kordel::columnName(1), "A");
    EXPECT_EQ(kordel::columnName(26), "Z");
    EXPECT_EQ(kordel::columnName(27), "AA");
    EXPECT_EQ(kordel::columnName(1001), "ALM");
}

} // namespace
