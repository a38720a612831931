// The library exports exactly its entries, loading it starts the driver and
// releasing it ends the driver.
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drvtest.h"

#include "include/qumadrv32wdm.h"
#include "platform/module.h"

using namespace drvtest;

namespace {

// Names of the global functions that an ELF shared object defines in its
// dynamic symbol table (weak ones are the standard library's templates).
std::set<std::string> definedFunctions(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strtab;
        std::memcpy(&strtab, file.data() + eh.e_shoff + sh.sh_link * sizeof(Elf64_Shdr),
                    sizeof strtab);
        for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof sym);
            if (sym.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(sym.st_info) == STT_FUNC &&
                ELF64_ST_BIND(sym.st_info) == STB_GLOBAL)
                names.insert(file.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

TEST(DriverExports, OnlyTheEntriesAreExported)
{
    const std::set<std::string> expected = {"SWI", "DRAVIK_SWI", "SWI32", "InitQuma32",
                                            "ExitQumaDrv32"};
    EXPECT_EQ(definedFunctions(platform::Module::pathFor("qumadrv32wdm")), expected);
}

TEST(DriverExports, LoadingTheLibraryStartsTheDriver)
{
    resetInstallation();
    writeInit("P=1,M\r\nP=2,U\r\nT=2\r\n");
    auto lib = platform::Module::load("qumadrv32wdm");
    ASSERT_TRUE(lib) << platform::Module::lastError();
    using Swi = decltype(&::SWI);
    auto swi = QUMA_ENTRY(*lib, SWI);
    auto dravik = QUMA_ENTRY(*lib, DRAVIK_SWI);
    ASSERT_TRUE(swi && dravik);
    for (Swi entry : {swi, dravik}) {
        Regs r;
        r.ax = word(2, 0);
        r.P = 1;
        entry(&r.scratch, &r.P, &r.S, &r.buffer, &r.data, &r.dx, &r.cx, &r.bx, &r.ax, &r.frame,
              &r.commandId, &r.bufferSize);
        EXPECT_EQ(r.bx, 2);
        r.ax = word(36, 0);
        r.P = 2;
        entry(&r.scratch, &r.P, &r.S, &r.buffer, &r.data, &r.dx, &r.cx, &r.bx, &r.ax, &r.frame,
              &r.commandId, &r.bufferSize);
        EXPECT_EQ(r.cx, 'U');
    }
    // The 16-bit entry, with every slot it does not use left out.
    auto swi32 = QUMA_ENTRY(*lib, SWI32);
    ASSERT_TRUE(swi32);
    uint16_t P = 2, S = 0, ax = 6, cx = 0, dx = 0;
    swi32(nullptr, &P, &S, nullptr, nullptr, &dx, &cx, nullptr, &ax, nullptr, nullptr, nullptr);
    EXPECT_EQ(cx, 2);
    EXPECT_EQ(dx, 'U');
}

} // namespace

namespace {

// Calls a loaded library's SWI entry with a register block.
Regs callEntry(decltype(&::SWI) swi, int64_t ax, int64_t P, int64_t bx = 0)
{
    Regs r;
    r.ax = ax;
    r.P = P;
    r.bx = bx;
    swi(&r.scratch, &r.P, &r.S, &r.buffer, &r.data, &r.dx, &r.cx, &r.bx, &r.ax, &r.frame,
        &r.commandId, &r.bufferSize);
    return r;
}

bool stillLoaded(const std::string &path)
{
    void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

} // namespace

// The driver goes with the last user that lets go of the library, even after
// its timer thread counted for a running port and this thread worked the
// card: the next load starts a driver of its own from the settings, with
// nothing of the first one's run.
TEST(DriverExports, ReleasingTheLibraryEndsTheDriverAndTheNextLoadStartsAfresh)
{
    resetInstallation();
    machine().writeDword(key(""), "TimerMode", 2);
    machine().writeDword(key("Simulation"), "portio", 1);
    writeInit("P=1,I\r\nR=1\r\nT=1\r\n");
    const std::string path = platform::Module::pathFor("qumadrv32wdm");
    ASSERT_FALSE(stillLoaded(path)) << "an earlier test of this process kept the driver";
    {
        auto lib = platform::Module::load("qumadrv32wdm");
        ASSERT_TRUE(lib) << platform::Module::lastError();
        auto swi = QUMA_ENTRY(*lib, SWI);
        ASSERT_TRUE(swi);
        callEntry(swi, word(9, 0), 1, 1);
        ASSERT_EQ(callEntry(swi, word(10, 0), 1).cx, 1) << "port 1 running";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (callEntry(swi, word(39, 0), 1).cx <= 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(callEntry(swi, word(39, 0), 1).cx, 0)
            << "no real time counted by the driver's timer within 20 s";
    }
    EXPECT_FALSE(stillLoaded(path)) << "the driver outlived the release of its library";

    auto lib = platform::Module::load("qumadrv32wdm");
    ASSERT_TRUE(lib) << platform::Module::lastError();
    auto swi = QUMA_ENTRY(*lib, SWI);
    ASSERT_TRUE(swi);
    EXPECT_EQ(callEntry(swi, word(10, 0), 1).cx, 0) << "port 1 still running";
    EXPECT_EQ(callEntry(swi, word(39, 0), 1).cx, 0) << "the first driver's real time";
}
