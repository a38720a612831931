// The printing commands against the print module, as the main program runs
// them: the interpreter library and the print module loaded as they are
// shipped, the procedure ticked through the library's entries, documents
// written as PDF files.
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "include/Korddll32.h"
#include "testsupport/instance.h"
#include "testsupport/qtapplication.h"

namespace {

namespace fs = std::filesystem;

auto *const g_env =
    ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("printcommands"));

std::string config() { return base::programDir() + "CONFIG"; }

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string records(const std::vector<std::string> &lines)
{
    std::string out;
    for (std::string l : lines) {
        l.resize(126, ' ');
        out += l + "\r\n";
    }
    return out;
}

// The events of every daily-log line that contains part.
std::vector<std::string> logEvents(const std::string &part)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(config())) {
        if (e.path().filename().string().rfind("LOG_", 0) != 0)
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("Event:");
            if (at != std::string::npos && line.find(part) != std::string::npos)
                out.push_back(line.substr(at + 6));
        }
    }
    return out;
}

void removeLogs()
{
    for (const auto &e : fs::directory_iterator(config()))
        if (e.path().filename().string().rfind("LOG_", 0) == 0)
            fs::remove(e.path());
}

class KordelPrintCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(config());
        pdfDir = quma::test::instance().root + "/pdf";
        fs::remove_all(pdfDir);
        fs::create_directories(pdfDir);
        ::setenv("QUMA_PRINT_PDF_DIR", pdfDir.c_str(), 1);
        writeFile(config() + "/PAGE.TXT", "TEXTOUT(10,5,30,1,0,,Monthly check,)\r\n");
        textFile = quma::test::instance().root + "/notes.txt";
        writeFile(textFile, "first line\r\nsecond line\r\n");
        removeLogs();
    }
    void TearDown() override { ::unsetenv("QUMA_PRINT_PDF_DIR"); }

    // Runs the line as procedure P on port 1; ticks (with the window events)
    // until the task ended or `ticks` ran. True when it ended.
    static bool run(const std::string &line, int ticks = 200)
    {
        return run(std::vector<std::string>{line}, ticks);
    }
    static bool run(std::vector<std::string> lines, int ticks = 200)
    {
        lines.push_back("VARIABLES");
        writeFile(config() + "/P.KDB", records(lines));
        AppendCommandLine("P -p=1");
        for (int i = 0; i < ticks; ++i) {
            CallTimer();
            QApplication::processEvents();
            if (i > 1 && GetNumberOfTasks() == 0)
                return true;
        }
        return false;
    }
    // The error the task ended with (1 for a normal end).
    static int endError()
    {
        int error = -1;
        for (const std::string &e : logEvents("Task ")) {
            if (e.rfind("Task ended: P ", 0) == 0)
                error = 1;
            else if (e.rfind("Task killed: P ", 0) == 0)
                error = std::stoi(e.substr(e.find("Error=") + 6));
        }
        return error;
    }
    // The fonts of the one PDF written (pdffonts' listing).
    std::string documentFonts() const
    {
        for (const auto &e : fs::directory_iterator(pdfDir)) {
            if (e.path().extension() != ".pdf")
                continue;
            const std::string list = pdfDir + "/fonts.txt";
            const std::string cmd = "pdffonts '" + e.path().string() + "' > '" + list + "'";
            if (std::system(cmd.c_str()) != 0)
                return {};
            std::ifstream in(list);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        return {};
    }
    size_t documents() const
    {
        size_t n = 0;
        for (const auto &e : fs::directory_iterator(pdfDir))
            n += e.path().extension() == ".pdf";
        return n;
    }

    std::string pdfDir, textFile;
};

TEST_F(KordelPrintCommands, DocumentsAndFailures)
{
    struct Case {
        std::string line;
        int error;          // 1: ended normally
        size_t documents;   // PDF files written
        std::string detail; // in the error's log line
    };
    const Case cases[] = {
        {"PrintTextFile " + textFile + " Title Sub", 1, 1, ""},
        {"PrintFormattedPage PAGE.TXT \"\"", 1, 1, ""},
        {"PrintTextFile /no/such/notes.txt", 9, 0, "File not found: /no/such/notes.txt"},
        {"PrintFormattedPage NONE.TXT \"\"", 9, 0, "File not found: NONE.TXT"},
        {"PrintTextFile", 21, 0, "Wrong parameter(s):"},
        {"ShowFormattedPage 50 50 Check PAGE.TXT", 21, 0, "Wrong parameter(s):"},
    };
    for (const Case &c : cases) {
        removeLogs();
        fs::remove_all(pdfDir);
        fs::create_directories(pdfDir);
        ASSERT_TRUE(run(c.line)) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_EQ(documents(), c.documents) << c.line;
        if (!c.detail.empty()) {
            EXPECT_FALSE(logEvents(c.detail).empty()) << c.line;
        }
    }

    // Without a printer the command fails with "No printer installed".
    ::unsetenv("QUMA_PRINT_PDF_DIR");
    removeLogs();
    if (std::getenv("PRINTER") == nullptr) {
        ASSERT_TRUE(run("PrintTextFile " + textFile));
        EXPECT_EQ(endError(), 19);
    }
}

// SetTextFileFont chooses the font of the next printed text file only.
TEST_F(KordelPrintCommands, TextFileFontForTheNextFile)
{
    struct Case {
        std::vector<std::string> lines;
        bool inSerif;
    };
    const Case cases[] = {
        {{"SetTextFileFont \"DejaVu Serif\" 1.2", "PrintTextFile " + textFile + " Title Sub"},
         true},
        {{"PrintTextFile " + textFile + " Title Sub"}, false},
    };
    for (const Case &c : cases) {
        removeLogs();
        fs::remove_all(pdfDir);
        fs::create_directories(pdfDir);
        ASSERT_TRUE(run(c.lines)) << c.lines.front();
        EXPECT_EQ(endError(), 1) << c.lines.front();
        const std::string fonts = documentFonts();
        ASSERT_FALSE(fonts.empty()) << c.lines.front();
        EXPECT_EQ(fonts.find("DejaVuSerif") != std::string::npos, c.inSerif) << fonts;
    }
    removeLogs();
    ASSERT_TRUE(run("SetTextFileFont Arial big"));
    EXPECT_EQ(endError(), 31);
    EXPECT_FALSE(logEvents("Illegal value: big").empty());
}

TEST_F(KordelPrintCommands, PreviewHoldsTheTaskUntilItIsClosed)
{
    EXPECT_FALSE(run("ShowFormattedPage 50 50 Check PAGE.TXT \"\"", 20));
    QWidget *preview = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().contains("Check"))
            preview = w;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(GetNumberOfTasks(), 1) << "the task waits while the preview is open";
    preview->close();
    for (int i = 0; i < 50 && GetNumberOfTasks() != 0; ++i) {
        QApplication::processEvents();
        CallTimer();
    }
    EXPECT_EQ(GetNumberOfTasks(), 0);
    EXPECT_EQ(endError(), 1);
}

} // namespace
