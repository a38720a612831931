// Desktop integration in the user's own folders.
#include "app/shell/desktop.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

shell::DesktopFolders folders(const std::string &name)
{
    const std::string root = quma::test::instance().root + "/" + name;
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/config");
    return {root + "/data", root + "/config"};
}

} // namespace

TEST(ShellDesktop, FreshFoldersGetEntriesTypesAndDefaults)
{
    const auto f = folders("fresh");
    ASSERT_TRUE(
        shell::installDesktopIntegration(f, "/opt/quma 2/winQUMA32", "/opt/quma 2/winQUMAEdit"));
    const std::string entry = readAll(f.dataHome + "/applications/winquma32.desktop");
    EXPECT_NE(entry.find("Exec=\"/opt/quma 2/winQUMA32\" %f"), std::string::npos);
    EXPECT_NE(entry.find("MimeType=application/x-winquma32-spectrum;"), std::string::npos);
    const std::string editor = readAll(f.dataHome + "/applications/winquma32-edit.desktop");
    EXPECT_NE(editor.find("Exec=\"/opt/quma 2/winQUMAEdit\" %f"), std::string::npos);
    const std::string types = readAll(f.dataHome + "/mime/packages/winquma32.xml");
    EXPECT_NE(types.find("<glob pattern=\"*.spc\"/>"), std::string::npos);
    EXPECT_NE(types.find("<glob pattern=\"*.kdb\"/>"), std::string::npos);
    const std::string defaults = readAll(f.configHome + "/mimeapps.list");
    EXPECT_NE(defaults.find("[Default Applications]\n"), std::string::npos);
    EXPECT_NE(defaults.find("application/x-winquma32-spectrum=winquma32.desktop;"),
              std::string::npos);
    EXPECT_NE(defaults.find("application/x-winquma32-batch=winquma32-edit.desktop;"),
              std::string::npos);
    // A second start changes nothing.
    ASSERT_TRUE(shell::installDesktopIntegration(f, "/other/winQUMA32", "/other/winQUMAEdit"));
    EXPECT_EQ(readAll(f.configHome + "/mimeapps.list"), defaults);
    EXPECT_EQ(readAll(f.dataHome + "/applications/winquma32.desktop"), entry);
}

TEST(ShellDesktop, AnotherProgramsAssociationsStay)
{
    const auto f = folders("taken");
    const std::string before =
        "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
        "application/x-winquma32-spectrum=viewer.desktop;\ntext/plain=gedit.desktop;\n";
    std::ofstream(f.configHome + "/mimeapps.list") << before;
    // An executable path that would break out of the Exec quoting is escaped.
    ASSERT_TRUE(shell::installDesktopIntegration(f, "/opt/a\"b$c/winQUMA32", "/opt/e/winQUMAEdit"));
    const std::string after = readAll(f.configHome + "/mimeapps.list");
    EXPECT_NE(after.find("application/x-winquma32-spectrum=viewer.desktop;"), std::string::npos);
    EXPECT_EQ(after.find("application/x-winquma32-spectrum=winquma32.desktop;"), std::string::npos);
    EXPECT_NE(after.find("text/plain=gedit.desktop;"), std::string::npos);
    EXPECT_NE(after.find("application/x-winquma32-batch=winquma32-edit.desktop;"),
              std::string::npos);
    const std::string entry = readAll(f.dataHome + "/applications/winquma32.desktop");
    EXPECT_NE(entry.find(R"(Exec="/opt/a\\"b\\$c/winQUMA32" %f)"), std::string::npos);
}
