// The worksheet commands: a workbook made, filled, reopened and appended to
// by procedures, checked with an independent reader of the file format.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "base/cp1252.h"
#include "base/paths.h"
#include "interpreter/tests/kordelrun.h"
#include "interpreter/worksheet.h"
#include "testsupport/savecases.h"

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

// The lines a Python script (with openpyxl) prints for its arguments.
std::vector<std::string> pythonLines(const std::string &name, const std::string &source,
                                     const std::vector<std::string> &args)
{
    const std::string script = base::programDir() + name;
    kordeltest::writeFile(script, source);
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (const std::string &a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    std::vector<std::string> lines;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string l = buf;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                l.pop_back();
            lines.push_back(l);
        }
        ::pclose(p);
    }
    return lines;
}

// Every difference between two workbooks: sheets in order, and per cell its
// value, type, number format and bold font, as "Sheet!A1: before -> after".
const char *const kCompareBooks =
    "import sys, openpyxl\n"
    "def cells(path):\n"
    "    wb = openpyxl.load_workbook(path)\n"
    "    out = {}\n"
    "    for ws in wb.worksheets:\n"
    "        for row in ws.iter_rows():\n"
    "            for c in row:\n"
    "                if c.value is not None or c.has_style:\n"
    "                    out[ws.title + '!' + c.coordinate] = '%r|%s|%s|%s' % (\n"
    "                        c.value, c.data_type, c.number_format, c.font.b)\n"
    "    return wb.sheetnames, out\n"
    "names1, a = cells(sys.argv[1])\n"
    "names2, b = cells(sys.argv[2])\n"
    "print('sheets', names1, names2)\n"
    "for k in sorted(set(a) | set(b)):\n"
    "    if a.get(k) != b.get(k):\n"
    "        print('%s: %s -> %s' % (k, a.get(k), b.get(k)))\n";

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
        // The cells of the reopened workbook keep their values and formats.
        "A2='S1'|0.00",
        "B2=10.5|0.00",
        "A3='S2'|0.00",
        "B3=20.5|0.00",
        "A4='S3'|0.00",
        "B4=30.5|0.00",
        "A5='S4'|0.00",
        "B5=40.5|0.00",
        "A6='S5'|#0.00",
        "C6='two words'|#0.00",
        "C8=7|#0.00",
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
              (std::vector<std::string>{"A1='B'|General", "A2=2|#0.00"}));
    EXPECT_EQ(sheet, "Two");
}

// Workbooks named up to the longest name a file system takes (255 bytes of
// UTF-8, where an umlaut takes two) are made and kept again and again: the
// writer's temporary file and the zip container's fit beside them, cut
// where needed, and none is left.
TEST_F(KordelWorksheetCommands, NamesOfUpTo255BytesAreMadeAndKeptAgain)
{
    namespace fs = std::filesystem;
    for (const int umlauts : {120, 123, 125}) { // 245, 251 and 255 bytes with ".xlsx"
        SCOPED_TRACE(std::to_string(umlauts) + " umlauts");
        const std::string folder = base::programDir() + "long";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string name;
        for (int i = 0; i < umlauts; ++i)
            name += "\xC3\xBC";
        name += ".xlsx";
        const std::string book = folder + "/" + name;
        for (int round = 0; round < 3; ++round) {
            kordel::Worksheet w;
            ASSERT_EQ(w.open(book, round > 0, "S"), 0) << "round " << round;
            EXPECT_EQ(w.insertItem("n", std::to_string(round), 0, 0), 0);
            EXPECT_TRUE(w.close()) << "round " << round;
        }
        std::string sheet;
        EXPECT_EQ(
            readWithReader(book, sheet),
            (std::vector<std::string>{"A1='n'|General", "A2=0|#0.00", "A3=1|#0.00", "A4=2|#0.00"}));
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(folder))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{name});
    }
}

// The temporary file beside a workbook is written only where nothing stands
// under its name or a regular file its user may write. A FIFO, a read-only
// file, a link (to a FIFO or to another file) and a folder there stay as they
// were, and the workbook is not written: a new one is not made, a kept one
// (of 255 bytes, changed through a temporary copy) keeps its cells.
TEST_F(KordelWorksheetCommands, WhatStandsUnderTheTemporaryNameStays)
{
    namespace fs = std::filesystem;
    namespace qt = quma::test;
    const std::string folder = base::programDir() + "tmpcases";
    const std::string other = folder + ".other";
    const std::string longName = std::string(250, 'k') + ".xlsx";
    std::vector<std::optional<qt::SaveCase>> cases(std::begin(qt::kSaveCases),
                                                   std::end(qt::kSaveCases));
    cases.push_back(std::nullopt); // a link to another regular file
    for (const std::string &name : {std::string("new.xlsx"), longName})
        for (const std::optional<qt::SaveCase> &c : cases) {
            SCOPED_TRACE(name.substr(0, 8) + " beside " +
                         (c ? qt::saveCaseName(*c) : "a link to a file"));
            fs::remove_all(folder);
            fs::remove_all(other);
            fs::create_directories(folder);
            const std::string book = folder + "/" + name;
            const bool kept = name == longName;
            if (kept) {
                kordel::Worksheet w;
                ASSERT_EQ(w.open(book, false, "S"), 0);
                EXPECT_EQ(w.insertItem("n", "1", 0, 0), 0);
                ASSERT_TRUE(w.close());
            }
            const std::string before = kordeltest::readFile(book);
            const std::string tmp = folder + "/" + name.substr(0, 239) + ".tmp.xlsx";
            std::optional<qt::SaveCaseNode> node;
            if (c) {
                node.emplace(*c, tmp, qt::ReadOnly::ForRoot);
                if (!node->made() && c == qt::SaveCase::ReadOnlyFile) {
                    std::cout << "(no immutable file here: the read-only case is left out)\n";
                    continue;
                }
                ASSERT_TRUE(node->made());
            } else {
                fs::create_directories(other);
                kordeltest::writeFile(other + "/file", "another file");
                fs::create_symlink(other + "/file", tmp);
            }
            {
                kordel::Worksheet w;
                if (kept) {
                    ASSERT_EQ(w.open(book, true, "S"), 0);
                    EXPECT_EQ(w.insertItem("n", "2", 0, 0), 0);
                    EXPECT_FALSE(w.close());
                } else {
                    EXPECT_EQ(w.open(book, false, "S"), 27);
                }
            }
            EXPECT_EQ(kordeltest::readFile(book), before);
            EXPECT_EQ(fs::exists(book), kept);
            if (node) {
                EXPECT_EQ(node->changes(), "");
            } else {
                EXPECT_TRUE(fs::is_symlink(tmp));
                EXPECT_EQ(kordeltest::readFile(other + "/file"), "another file");
            }
        }
    fs::remove_all(folder);
    fs::remove_all(other);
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
                                        "A2=1|#0.00", "B2=2|#0.00", "C2='x'|#0.00", "A3=9|#0.00"}));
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
    // Nor is what is no file: a FIFO is neither removed, read nor replaced,
    // with or without keeping the workbook.
    const std::string fifo = base::programDir() + "pipe.xlsx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const char *keep : {"0", "1"}) {
        run({std::string("OpenExcelWorksheet pipe.xlsx S ") + keep, "Print never"}, {});
        EXPECT_EQ(endError(), 27) << keep;
        struct stat st {};
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << keep;
    }
}

// A workbook made by another program, opened with mode 1, one value
// written, closed: every sheet, cell, type and format stays, the one cell
// changes.
TEST_F(KordelWorksheetCommands, KeptWorkbookChangesOnlyTheCellsWritten)
{
    const std::string book = base::programDir() + "kept.xlsx";
    const std::string before = base::programDir() + "before.xlsx";
    const std::vector<std::string> made =
        pythonLines("make_kept.py",
                    "import sys, shutil, datetime, openpyxl\n"
                    "from openpyxl.styles import Font\n"
                    "wb = openpyxl.Workbook()\n"
                    "ws = wb.active\n"
                    "ws.title = 'Data'\n"
                    "ws['A1'] = 'Sample'; ws['B1'] = 'Count'; ws['C1'] = 'Share'\n"
                    "ws['A2'] = 'S1'; ws['B2'] = 12; ws['B2'].font = Font(bold=True)\n"
                    "ws['C2'] = 0.25; ws['C2'].number_format = '0%'\n"
                    "ws['D2'] = '=B2*2'\n"
                    "ws['E2'] = True\n"
                    "ws['F2'] = datetime.datetime(2024, 3, 5, 14, 30)\n"
                    "ws['F2'].number_format = 'dd.mm.yyyy hh:mm'\n"
                    "notes = wb.create_sheet('Notes')\n"
                    "notes['A1'] = 'kept'; notes['B3'] = 3.5; notes['C4'] = '=SUM(B1:B3)'\n"
                    "wb.save(sys.argv[1])\n"
                    "shutil.copy(sys.argv[1], sys.argv[2])\n",
                    {book, before});
    ASSERT_TRUE(made.empty()) << made.front();

    run({"OpenExcelWorksheet kept.xlsx Data 1", "InsertItemInExcelWorksheet Count 42",
         "CloseExcelWorksheet"},
        {});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(pythonLines("compare.py", kCompareBooks, {before, book}),
              (std::vector<std::string>{"sheets ['Data', 'Notes'] ['Data', 'Notes']",
                                        "Data!B3: None -> 42|n|#0.00|False"}));
}

// Texts of the system's code page reach the workbook as UTF-8 and come back
// the same, both to another program and to the next procedure.
TEST_F(KordelWorksheetCommands, TextsKeepTheirLetters)
{
    const std::string made = base::programDir() + "letters.xlsx";
    const std::string other = base::programDir() + "theirs.xlsx";
    ASSERT_TRUE(pythonLines("make_theirs.py",
                            "import sys, openpyxl\n"
                            "wb = openpyxl.Workbook()\n"
                            "wb.active['A1'] = 'Gr\\u00f6\\u00dfe'\n"
                            "wb.save(sys.argv[1])\n",
                            {other})
                    .empty());
    run({"OpenExcelWorksheet letters.xlsx Ma\xdf 0",
         "InsertItemInExcelWorksheet Gr\xfc\xdf"
         "e 1",
         "InsertItemInExcelWorksheet Ort K\xf6ln", "CloseExcelWorksheet",
         // Found again by the next procedure: no second column.
         "OpenExcelWorksheet letters.xlsx Ma\xdf 1",
         "InsertItemInExcelWorksheet GR\xfc\xdf"
         "E 2",
         "CloseExcelWorksheet",
         // A text that another program wrote is found as well.
         "OpenExcelWorksheet theirs.xlsx X 1",
         "InsertItemInExcelWorksheet Gr\xf6\xdf"
         "e 3",
         "CloseExcelWorksheet"},
        {});
    EXPECT_EQ(endError(), -1);
    std::string sheet;
    EXPECT_EQ(readWithReader(made, sheet),
              (std::vector<std::string>{"A1='Gr\xc3\xbc\xc3\x9f"
                                        "e'|General",
                                        "B1='Ort'|General", "A2=1|#0.00", "B2='K\xc3\xb6ln'|#0.00",
                                        "A3=2|#0.00"}));
    EXPECT_EQ(sheet, "Ma\xc3\x9f");
    EXPECT_EQ(readWithReader(other, sheet), (std::vector<std::string>{"A1='Gr\xc3\xb6\xc3\x9f"
                                                                      "e'|General",
                                                                      "A2=3|#0.00"}));
}

// Workbooks beyond the bounds are refused before they take the memory or
// the time their content would need: error 27 and a log line, the file untouched.
TEST_F(KordelWorksheetCommands, OversizedWorkbooksAreRefused)
{
    struct Case {
        const char *name;
        const char *sheet;   // Python expression for the sheet part's text
        const char *declare; // Python expression for the size the container states for it
        const char *log;
    };
    const Case cases[] = {
        // (named in the procedure in code page 1252, on disk in UTF-8)
        {.name = "Gr\xF6\xDF"
                 "e.xlsx",
         .sheet = "head + tail",
         .declare = "1 << 30",
         .log = "its parts hold more than 64 MiB"},
        {.name = "cells.xlsx",
         .sheet = "head + '<row r=\"1\">' + '<c r=\"A1\"/>' * 1000001 + '</row>' + tail",
         .declare = "len(sheet)",
         .log = "its sheet holds more than 1000000 cells"},
    };
    for (const Case &c : cases) {
        const std::string path = base::programDir() + base::cp1252ToUtf8(c.name);
        const std::vector<std::string> made = pythonLines(
            "make_bomb.py",
            std::string("import sys, zipfile, struct\n"
                        "head = '<worksheet xmlns=\"http://schemas.openxmlformats.org/"
                        "spreadsheetml/2006/main\"><sheetData>'\n"
                        "tail = '</sheetData></worksheet>'\n"
                        "sheet = ") +
                c.sheet +
                "\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) "
                "as z:\n"
                "    z.writestr('xl/workbook.xml', '<workbook><sheets><sheet name=\"S\" "
                "r:id=\"rId1\" xmlns:r=\"x\"/></sheets></workbook>')\n"
                "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships>"
                "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" "
                "Type=\"t\"/></Relationships>')\n"
                "    z.writestr('xl/worksheets/sheet1.xml', sheet)\n"
                // The sheet's size as the container states it, in its directory entry.
                "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                "at = data.rfind(b'PK\\x01\\x02')\n"
                "struct.pack_into('<I', data, at + 24, " +
                c.declare +
                ")\n"
                "open(sys.argv[1], 'wb').write(data)\n",
            {path});
        ASSERT_TRUE(made.empty()) << made.front();
        const std::string bytesBefore = kordeltest::readFile(path);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peakBefore = usage.ru_maxrss;
        run({std::string("OpenExcelWorksheet ") + c.name + " S 1", "Print never"}, {});
        ::getrusage(RUSAGE_SELF, &usage);
        EXPECT_EQ(endError(), 27) << c.name;
        // The log names the workbook in its code page.
        EXPECT_FALSE(logEvents(base::systemName(path) + ": " + c.log).empty()) << c.name;
        // The peak grows by less than the part itself would take as text. Not
        // in sanitizer builds: their allocator keeps freed memory aside (the
        // address sanitizer's quarantine, up to 256 MiB), so the peak there is
        // its figure, not the reader's.
#ifndef QUMA_SANITIZED
        EXPECT_LT(usage.ru_maxrss - peakBefore, 48 * 1024) << c.name; // KiB
#else
        (void)peakBefore;
#endif
        EXPECT_EQ(kordeltest::readFile(path), bytesBefore) << c.name;
    }
}

TEST(KordelWorksheet, ColumnNames)
{
    EXPECT_EQ(kordel::columnName(1), "A");
    EXPECT_EQ(kordel::columnName(26), "Z");
    EXPECT_EQ(kordel::columnName(27), "AA");
    EXPECT_EQ(kordel::columnName(1001), "ALM");
}

} // namespace
