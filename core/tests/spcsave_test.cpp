// The file mechanisms of core/files under the spectrum files: the atomic
// save (old file kept on failure, concurrent appends, temporaries, spelling
// and mode on disk) and the loaders' buffered reader.
#include "base/cp1252.h"
#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/files/folderindex.h"
#include "core/files/readbuf.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_spectra.h"
#include "spcfiles.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using spcfiles::dir;
using spcfiles::readFile;
using spcfiles::writeFile;

// The loader's file reader: single characters, bulk reads straight into the
// caller's buffer and seeks all see the same bytes; reading ends at the size
// the file had when it was opened.
TEST(SpcFileRead, BulkReadsSingleCharactersAndSeeksAgree)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>('a' + i % 26 + (i % 7 == 0 ? -32 : 0));
    const std::string path = dir() + "/reader.bin";
    writeFile(path, bytes);
    core::files::FileReadBuf file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), bytes.size());
    std::istream in(&file);
    EXPECT_EQ(in.get(), bytes[0]);
    std::string part(1000, '\0');
    EXPECT_EQ(in.rdbuf()->sgetn(part.data(), 1000), 1000);
    EXPECT_EQ(part, bytes.substr(1, 1000));
    in.seekg(4000);
    EXPECT_EQ(in.get(), bytes[4000]);
    in.seekg(-2, std::ios::cur);
    EXPECT_EQ(in.tellg(), 3999);
    in.read(part.data(), 1000);
    EXPECT_EQ(part, bytes.substr(3999, 1000));
    // The file grows behind the reader: the rest is read up to the old size.
    std::ofstream(path, std::ios::binary | std::ios::app) << "TAIL";
    std::string rest(100, '\0');
    EXPECT_EQ(in.rdbuf()->sgetn(rest.data(), 100), 1);
    EXPECT_EQ(rest[0], bytes[4999]);
    in.seekg(-3, std::ios::end);
    in.read(rest.data(), 100);
    EXPECT_EQ(in.gcount(), 3);
    EXPECT_TRUE(in.eof());

    EXPECT_FALSE(file.open(dir()));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.open(dir() + "/no-such-file"));
}

// A save that fails half-way leaves the old file as it was and no
// temporary file behind; an append copies the old content first.
TEST(SpcAtomicWrite, FailedWriteKeepsTheOldFile)
{
    const std::string folder = dir() + "/atomic";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/keep.spc";
    writeFile(path, "old,");
    EXPECT_FALSE(
        core::files::writeAtomically(path, false, [](core::files::SaveOutput &f, std::string_view) {
            f.write("partial");
            return false;
        }));
    EXPECT_EQ(readFile(path), "old,");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    std::string seen;
    EXPECT_TRUE(core::files::writeAtomically(
        path, true, [&](core::files::SaveOutput &f, std::string_view before) {
            seen = before;
            return f.write("\r\nnew");
        }));
    EXPECT_EQ(seen, "d,");
    EXPECT_EQ(readFile(path), "old,\r\nnew");
}


// Saves of the same target from several threads (each its own lock, as
// processes have) take turns: every append that succeeded is in the file.
TEST(SpcAtomicWrite, ConcurrentAppendsLoseNothing)
{
    const std::string folder = dir() + "/appends";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/shared.spc";
    constexpr int kThreads = 6, kBlocks = 20;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBlocks; ++b) {
                const std::string line =
                    "block " + std::to_string(t) + "." + std::to_string(b) + "\r\n";
                if (core::files::writeAtomically(path, true,
                                                 [&](core::files::SaveOutput &f, std::string_view) {
                                                     return f.write(line);
                                                 }))
                    ++succeeded;
            }
        });
    for (auto &t : threads)
        t.join();
    const std::string text = readFile(path);
    int lines = 0;
    for (size_t at = text.find("block "); at != std::string::npos; at = text.find("block ", at + 1))
        ++lines;
    EXPECT_EQ(succeeded.load(), kThreads * kBlocks);
    EXPECT_EQ(lines, succeeded.load());
}

// Temporary files left by saves that were killed are removed by the next
// save of the same target; those of other targets stay.
TEST(SpcAtomicWrite, StaleTemporariesOfTheTargetAreRemoved)
{
    const std::string folder = dir() + "/stale";
    std::filesystem::create_directories(folder);
    for (const char *name :
         {".run.spc.a1B2c3", ".run.spc.ZZZZZZ", ".other.spc.a1B2c3", ".run.spc.toolong7"})
        writeFile(folder + "/" + name, "partial");
    EXPECT_TRUE(core::files::writeAtomically(
        folder + "/run.spc", false,
        [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); }));
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".other.spc.a1B2c3", ".run.spc.toolong7", "run.spc"}));
}

// Names up to the longest a file system takes save again and again: the
// temporary file's name (".<name>.", six characters) is cut to fit, and a
// killed save's temporary of such a name is swept like any other.
TEST(SpcAtomicWrite, NamesOfUpTo255BytesSaveAgainAndAgain)
{
    struct Unnamed {
        Unnamed(bool allowed) { core::files::allowUnnamedTemporaries(allowed); }
        ~Unnamed() { core::files::allowUnnamedTemporaries(true); }
    };
    for (const bool unnamed : {true, false}) {
        const Unnamed allowed(unnamed);
        for (const size_t length : {246, 247, 248, 250, 254, 255}) {
            SCOPED_TRACE(std::to_string(length) + (unnamed ? " bytes, unnamed" : " bytes, named"));
            const std::string folder = dir() + "/long" + std::to_string(length);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            const std::string name = std::string(length - 4, 'n') + ".spc";
            // What a save killed before its rename left.
            const std::string leftover =
                "." + name.substr(0, std::min<size_t>(length, 247)) + ".a1B2c3";
            writeFile(folder + "/" + leftover, "partial");
            for (const char *text : {"first", "second", "third"}) {
                EXPECT_TRUE(core::files::writeAtomically(
                    folder + "/" + name, false,
                    [&](core::files::SaveOutput &f, std::string_view) { return f.write(text); }))
                    << text;
                EXPECT_EQ(readFile(folder + "/" + name), text);
            }
            std::vector<std::string> left;
            for (const auto &e : std::filesystem::directory_iterator(folder))
                left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{name});
        }
    }
}

// A name beyond ASCII is asked in code page 1252 and named on the file
// system in UTF-8, where each of its umlauts takes two bytes: the limit of
// 255 bytes holds for the UTF-8 name. One that fits saves again and again
// (its temporary's name cut before a character, never inside one); a longer
// one is refused with that reason and nothing is written, neither the name
// cut short nor a temporary.
TEST(SpcAtomicWrite, TheLimitOfANameCountsItsUtf8Bytes)
{
    const struct {
        const char *label;
        std::string asked; // in code page 1252
        bool saved;
    } cases[] = {
        {"123 umlauts, 250 bytes", std::string(123, '\xFC') + ".spc", true},
        {"the temporary's cut inside an umlaut, 252 bytes", std::string(124, '\xFC') + ".spc",
         true},
        {"125 umlauts, 255 bytes", "n" + std::string(125, '\xFC') + ".spc", true},
        {"256 bytes", std::string(126, '\xFC') + ".spc", false},
        {"200 umlauts, 404 bytes", std::string(200, '\xFC') + ".spc", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = dir() + "/utf8long";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string onDisk = base::fileSystemName(c.asked);
        const std::string stem(core::files::temporaryStem(onDisk));
        EXPECT_TRUE(base::readsAsUtf8(stem)) << stem;
        EXPECT_LE(stem.size() + 2 + core::files::kTemporarySuffix, size_t(255));
        for (const char *text : {"first", "second", "third"}) {
            EXPECT_EQ(core::files::writeAtomically(folder + "/" + c.asked, false,
                                                   [&](core::files::SaveOutput &f,
                                                       std::string_view) { return f.write(text); }),
                      c.saved)
                << text;
            if (c.saved) {
                EXPECT_EQ(readFile(folder + "/" + onDisk), text);
            } else {
                EXPECT_NE(core::files::lastRefusal().find(
                              "holds a name of " + std::to_string(onDisk.size()) +
                              " bytes in UTF-8, longer than the 255 bytes"),
                          std::string::npos)
                    << core::files::lastRefusal();
                // The reason names the file in the system's code page.
                EXPECT_EQ(core::files::lastRefusal().rfind(folder + "/" + c.asked, 0), 0u);
            }
        }
        std::vector<std::string> left;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, c.saved ? std::vector<std::string>{onDisk} : std::vector<std::string>{});
    }
}

// A save writes the name exactly as given: a file whose name differs in
// letter case is another file and keeps its bytes; the file keeps the mode
// of the one it replaces, a new file gets rw-r--r--; the temporaries swept
// are those of the name saved.
TEST(SpcAtomicWrite, SavesWriteTheExactNameAndKeepItsMode)
{
    struct Case {
        const char *label;
        std::vector<std::string> existing; // made with mode 0640, holding "old"
        const char *saved;
        std::vector<std::string> after;
        const char *written;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"new name", {}, "run.spc", {"run.spc"}, "run.spc", 0644},
        {"exact spelling", {"run.spc"}, "run.spc", {"run.spc"}, "run.spc", 0640},
        {"other case", {"Run.SPC"}, "run.spc", {"Run.SPC", "run.spc"}, "run.spc", 0644},
        {"upper case beside lower", {"t.spc"}, "T.SPC", {"T.SPC", "t.spc"}, "T.SPC", 0644},
        {"exact among others",
         {"RUN.SPC", "run.spc"},
         "run.spc",
         {"RUN.SPC", "run.spc"},
         "run.spc",
         0640},
        // (asked in code page 1252, as the library's names are)
        {"letters beyond ASCII",
         {"\xc3\x84pfel.spc"},
         "\xe4pfel.spc",
         {"\xc3\x84pfel.spc", "\xc3\xa4pfel.spc"},
         "\xc3\xa4pfel.spc",
         0644},
        {"temporaries of the name saved only",
         {"Run.SPC", ".Run.SPC.a1B2c3", ".run.spc.a1B2c3"},
         "run.spc",
         {".Run.SPC.a1B2c3", "Run.SPC", "run.spc"},
         "run.spc",
         0644},
    };
    // Each case in a new folder, and in one saved into before its files were
    // made (the save then knows them only from the folder's notices).
    auto save = [](const std::string &path) {
        return core::files::writeAtomically(
            path, false,
            [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); });
    };
    int n = 0;
    for (const bool savedBefore : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (savedBefore ? ", folder saved into before" : ""));
            const std::string folder = dir() + "/spelling" + std::to_string(n++);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            if (savedBefore) {
                ASSERT_TRUE(save(folder + "/before.spc"));
                std::filesystem::remove(folder + "/before.spc");
            }
            for (const std::string &name : c.existing) {
                writeFile(folder + "/" + name, "old");
                ::chmod((folder + "/" + name).c_str(), 0640);
            }
            ASSERT_TRUE(save(folder + "/" + c.saved));
            std::vector<std::string> left;
            for (const auto &e : std::filesystem::directory_iterator(folder))
                left.push_back(e.path().filename().string());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, c.after);
            const std::string written = folder + "/" + c.written;
            EXPECT_EQ(readFile(written), "new");
            for (const std::string &name : c.existing)
                if (name != c.written && name.front() != '.') {
                    EXPECT_EQ(readFile(folder + "/" + name), "old") << name;
                }
            struct stat st {};
            ASSERT_EQ(::stat(written.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
}

// Each way a save's temporary file can take: unnamed and named once written
// (a new file in one step, a replaced one by a rename) and, as on file
// systems that make no unnamed files, named from the start. Either way a
// failed write leaves the folder as it was, with no temporary file; and a
// file another program makes under the target's name while the save writes
// is replaced.
TEST(SpcAtomicWrite, BothKindsOfTemporaryFileKeepTheGuarantees)
{
    struct Existing {
        const char *name;
        const char *bytes;
        mode_t mode;
    };
    enum Body { Writes, Fails, MakesTheNameMeanwhile };
    struct Case {
        const char *label;
        std::vector<Existing> existing;
        const char *saved;
        bool append;
        Body body;
        std::vector<std::string> after;
        const char *written; // nullptr: none
        const char *text;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"new name", {}, "run.spc", false, Writes, {"run.spc"}, "run.spc", "new", 0644},
        {"replaced",
         {{"run.spc", "old", 0640}},
         "run.spc",
         false,
         Writes,
         {"run.spc"},
         "run.spc",
         "new",
         0640},
        {"other case beside",
         {{"Run.SPC", "old", 0600}},
         "run.spc",
         false,
         Writes,
         {"Run.SPC", "run.spc"},
         "run.spc",
         "new",
         0644},
        {"failed new name", {}, "run.spc", false, Fails, {}, nullptr, "", 0},
        {"failed replace",
         {{"run.spc", "old", 0640}},
         "run.spc",
         false,
         Fails,
         {"run.spc"},
         "run.spc",
         "old",
         0640},
        {"appended",
         {{"run.spc", "old,", 0640}},
         "run.spc",
         true,
         Writes,
         {"run.spc"},
         "run.spc",
         "old,new",
         0640},
        {"appended to nothing", {}, "run.spc", true, Writes, {"run.spc"}, "run.spc", "new", 0644},
        {"name made meanwhile",
         {},
         "run.spc",
         false,
         MakesTheNameMeanwhile,
         {"run.spc"},
         "run.spc",
         "new",
         0644},
    };
    struct Unnamed {
        Unnamed(bool allowed) { core::files::allowUnnamedTemporaries(allowed); }
        ~Unnamed() { core::files::allowUnnamedTemporaries(true); }
    };
    int n = 0;
    for (const bool unnamed : {true, false}) {
        const Unnamed allowed(unnamed);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (unnamed ? ", unnamed" : ", named"));
            const std::string folder = dir() + "/kinds" + std::to_string(n++);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            for (const Existing &e : c.existing) {
                writeFile(folder + "/" + e.name, e.bytes);
                ::chmod((folder + "/" + e.name).c_str(), e.mode);
            }
            const bool ok = core::files::writeAtomically(
                folder + "/" + c.saved, c.append,
                [&](core::files::SaveOutput &f, std::string_view) {
                    if (c.body == MakesTheNameMeanwhile)
                        writeFile(folder + "/" + c.saved, "another program's");
                    return f.write("new") && c.body != Fails;
                });
            EXPECT_EQ(ok, c.body != Fails);
            std::vector<std::string> left;
            for (const auto &e : std::filesystem::directory_iterator(folder))
                left.push_back(e.path().filename().string());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, c.after);
            if (!c.written)
                continue;
            const std::string written = folder + "/" + c.written;
            EXPECT_EQ(readFile(written), c.text);
            struct stat st {};
            ASSERT_EQ(::stat(written.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
    }
}

// Under any creation mask a new file gets rw-r--r-- and a replaced file
// keeps its mode, read-only and set-user-ID ones too. The mask is read once
// per process, so each mask runs in a child of its own, set before its first
// save.
TEST(SpcAtomicWrite, ModesHoldUnderEveryCreationMask)
{
    struct Case {
        const char *name;
        mode_t before; // 0: no file there
        mode_t after;
    };
    const std::vector<Case> cases = {
        {"new.spc", 0, 0644},     {"group.spc", 0640, 0640},    {"readonly.spc", 0444, 0444},
        {"open.spc", 0666, 0666}, {"setuid.spc", 04750, 04750},
    };
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777)}) {
        SCOPED_TRACE(mask);
        const std::string folder = dir() + "/mask" + std::to_string(mask);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const Case &c : cases)
            if (c.before != 0) {
                writeFile(folder + "/" + c.name, "old");
                ::chmod((folder + "/" + c.name).c_str(), c.before);
            }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::umask(mask);
            int failed = 0;
            for (const Case &c : cases)
                failed += !core::files::writeAtomically(
                    folder + "/" + c.name, false,
                    [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); });
            ::_exit(failed);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const Case &c : cases) {
            const std::string path = folder + "/" + c.name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.name;
            EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
            EXPECT_EQ(readFile(path), "new") << c.name;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  static_cast<std::ptrdiff_t>(cases.size()));
    }
}

// A save's folder is taken in the spelling it has on disk; the name is left
// for the writer to look up.
TEST(SpcAtomicWrite, FoldersAreTakenInTheirSpellingOnDisk)
{
    const std::string folder = dir() + "/Folders";
    std::filesystem::create_directories(folder + "/Sub");
    struct Case {
        std::string given, expected;
        bool found;
    };
    for (const Case &c : std::vector<Case>{
             {folder + "/Sub/NEW.spc", folder + "/Sub/NEW.spc", true},
             {folder + "/SUB/new.spc", folder + "/Sub/new.spc", true},
             {dir() + "/folders/sub/x.spc", folder + "/Sub/x.spc", true},
             {folder + "/Missing/x.spc", folder + "/Missing/x.spc", false},
         }) {
        bool found = !c.found;
        EXPECT_EQ(core::files::withFolderSpelling(c.given, found), c.expected) << c.given;
        EXPECT_EQ(found, c.found) << c.given;
    }
}

} // namespace
