// The six entries of the language modules, called through the modules as
// their callers load them: texts by number and key, numbers without text,
// the low byte / low word rules, and the menu key lookup.
#include "lang/tests/langmodules.h"

#include <climits>
#include <cstdlib>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <vector>

using namespace langtest;

namespace {

struct TextCase {
    const char *module;
    int number;
    const char *expected;
};

struct MenuCase {
    const char *module;
    const char *key;
    const char *expected;
};

std::string menuString(const LangModule &m, std::string_view key)
{
    ShortBuffer key_buf;
    key_buf.bytes[0] = static_cast<unsigned char>(key.size());
    std::memcpy(key_buf.data() + 1, key.data(), key.size());
    ShortBuffer dest;
    m.setMenuString(dest.data(), key_buf.data());
    return dest.text();
}

// Names of the functions and objects a shared library defines in its dynamic
// symbol table, i.e. everything a caller could bind by name.
std::set<std::string> definedDynamicSymbols(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shoff + size_t(eh.e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size())
            continue;
        const Elf64_Shdr &strtab = sections[sh.sh_link];
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
            const int type = ELF64_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT))
                continue;
            names.insert(file.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

} // namespace

TEST(LangModules, ExportExactlyTheSixEntries)
{
    const std::set<std::string> expected = {"SetLangString",     "SetLang2String",
                                            "SetLang3String",    "SetProcString",
                                            "SetTCPErrorString", "SetMenuString"};
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        EXPECT_EQ(definedDynamicSymbols(module(name).library->path()), expected);
    }
}

TEST(LangModules, LoadByAbsolutePathAndKeepTheirOwnTables)
{
    std::set<std::string> errorTexts;
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        const LangModule *m = nullptr;
        ASSERT_NO_THROW(m = &module(name));
        EXPECT_EQ(m->library->path(),
                  std::string(std::getenv("QUMA_MODULE_DIR")) + "/lib" + name + ".so");
        ShortBuffer b;
        m->setLangString(b.data(), 137);
        errorTexts.insert(b.text());
    }
    // All four loaded side by side, each answers from its own table.
    EXPECT_EQ(errorTexts.size(), kModules.size());
}

TEST(LangModules, SetLangStringWritesMainTexts)
{
    const TextCase cases[] = {
        {.module = "Qumalangenglish32", .number = 0, .expected = "Pro&gram"},
        {.module = "Qumalangenglish32", .number = 7, .expected = "&Exit"},
        {.module = "Qumalangenglish32", .number = 19, .expected = "&Cancel"},
        {.module = "Qumalangenglish32", .number = 20, .expected = "&Ok"},
        {.module = "Qumalangenglish32", .number = 105, .expected = "&Print"},
        {.module = "Qumalangenglish32", .number = 114, .expected = "Hist"},
        {.module = "Qumalangenglish32", .number = 116, .expected = "Refresh Rate"},
        {.module = "Qumalangenglish32", .number = 135, .expected = "&Yes"},
        {.module = "Qumalangenglish32", .number = 136, .expected = "&No"},
        {.module = "Qumalangenglish32", .number = 137, .expected = "Error"},
        {.module = "Qumalangenglish32", .number = 138, .expected = "Message"},
        {.module = "Qumalangenglish32", .number = 139, .expected = "Question"},
        {.module = "Qumalangenglish32", .number = 152, .expected = "Insert Disk %d in Drive %s"},
        {.module = "Qumalangenglish32", .number = 191, .expected = "Spectrum lenght not available"},
        {.module = "Qumalangenglish32", .number = 225, .expected = "Cancel all batchs"},
        {.module = "Qumalangenglish32",
         .number = 253,
         .expected = "All not saved spectra will be lost! Proceed?"},
        {.module = "Qumalangdeutsch32", .number = 7, .expected = "&Beenden"},
        {.module = "Qumalangdeutsch32", .number = 137, .expected = "Fehler"},
        {.module = "Qumalangdeutsch32",
         .number = 152,
         .expected = "Diskette %d in Laufwerk %s einlegen"},
        {.module = "Qumalangfrancais32", .number = 137, .expected = "Erreur"},
        {.module = "Qumalangfrancais32", .number = 19, .expected = "&Annuler"},
        {.module = "Qumalangitaliano32", .number = 137, .expected = "Errore"},
        {.module = "Qumalangitaliano32", .number = 136, .expected = "&No"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.number));
        ShortBuffer b;
        module(c.module).setLangString(b.data(), static_cast<uint8_t>(c.number));
        EXPECT_EQ(b.text(), c.expected);
    }
}

TEST(LangModules, SetLang2StringWritesSecondTexts)
{
    const TextCase cases[] = {
        {.module = "Qumalangenglish32", .number = 0, .expected = "Top margin"},
        {.module = "Qumalangenglish32", .number = 9, .expected = "Warning"},
        {.module = "Qumalangenglish32", .number = 14, .expected = "Select &Nuclide Database"},
        {.module = "Qumalangenglish32", .number = 21, .expected = "Window"},
        {.module = "Qumalangenglish32", .number = 135, .expected = "Port configuration"},
        {.module = "Qumalangenglish32", .number = 162, .expected = "Qumaint32.dll already loaded!"},
        {.module = "Qumalangenglish32", .number = 181, .expected = "Sending Reachback data"},
        {.module = "Qumalangenglish32",
         .number = 183,
         .expected = "Port %s: this instrument cannot start an acquisition"},
        {.module = "Qumalangdeutsch32",
         .number = 182,
         .expected = "Port %s: Vorwahl erreicht, Messung nicht gestartet"},
        {.module = "Qumalangdeutsch32", .number = 9, .expected = "Warnung"},
        {.module = "Qumalangfrancais32", .number = 9, .expected = "Avertissement"},
        {.module = "Qumalangitaliano32", .number = 9, .expected = "Avviso"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.number));
        ShortBuffer b;
        module(c.module).setLang2String(b.data(), static_cast<uint8_t>(c.number));
        EXPECT_EQ(b.text(), c.expected);
    }
}

// The third table: numbers of 16 bits, each text under its own number.
TEST(LangModules, SetLang3StringWritesThirdTexts)
{
    const TextCase cases[] = {
        {.module = "Qumalangenglish32",
         .number = 0,
         .expected = "Port %s: the link to the network instrument %s was lost; the window keeps "
                     "the counts of %s s until they are cleared or saved."},
        {.module = "Qumalangdeutsch32",
         .number = 0,
         .expected = "Port %s: Die Verbindung zum Netzwerkger\344t %s ist abgebrochen; das "
                     "Fenster beh\344lt die Impulse von %s s, bis sie gel\366scht oder "
                     "gespeichert werden."},
        {.module = "Qumalangfrancais32",
         .number = 0,
         .expected = "Port %s : la liaison avec l'instrument r\351seau %s est perdue ; la "
                     "fen\352tre garde les coups de %s s jusqu'\340 ce qu'ils soient "
                     "effac\351s ou enregistr\351s."},
        {.module = "Qumalangitaliano32",
         .number = 0,
         .expected = "Porta %s: il collegamento con lo strumento di rete %s \350 stato perso; la "
                     "finestra conserva i conteggi di %s s finch\351 non vengono cancellati o "
                     "salvati."},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.number));
        ShortBuffer b;
        module(c.module).setLang3String(b.data(), static_cast<uint16_t>(c.number));
        EXPECT_EQ(b.text(), c.expected);
    }
}

TEST(LangModules, NumbersWithoutTextLeaveTheShortStringAsItWas)
{
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        const LangModule &m = module(name);
        for (uint8_t n : {115, 254, 255}) {
            ShortBuffer b;
            m.setLangString(b.data(), n);
            EXPECT_TRUE(b.untouched()) << "main " << int(n);
        }
        // Every number of the second table holds a text.
        // Third numbers whose low byte is that of a text (256) are others.
        for (uint16_t n : {256, 512, 0xFF00, 0xFFFF}) {
            ShortBuffer b;
            m.setLang3String(b.data(), n);
            EXPECT_TRUE(b.untouched()) << "third " << n;
        }
        // A null buffer is no crash.
        m.setLang3String(nullptr, 0);
    }
}

// Callers pass the number in a wider register; only its low byte (main and
// second texts) or low word (socket errors) selects the text. The entries are
// bound here with the wider argument type to put garbage in the upper bits.
TEST(LangModules, OnlyTheLowBitsOfTheNumberCount)
{
    const LangModule &m = module("Qumalangenglish32");
    using WideFn = void (*)(unsigned char *, uint32_t);
    auto setLang = m.library->function<WideFn>("SetLangString");
    auto setLang2 = m.library->function<WideFn>("SetLang2String");
    auto setTcp = m.library->function<WideFn>("SetTCPErrorString");
    auto setLang3 = m.library->function<WideFn>("SetLang3String");
    ShortBuffer b;
    setLang(b.data(), 0x100 + 7);
    EXPECT_EQ(b.text(), "&Exit");
    setLang2(b.data(), 0xFF00 + 9);
    EXPECT_EQ(b.text(), "Warning");
    setTcp(b.data(), 0x10000 + 10061);
    EXPECT_EQ(b.text(), "Connection refused");
    setLang3(b.data(), 0xABCD0000u);
    EXPECT_EQ(b.text().rfind("Port %s: the link", 0), 0u) << b.text();
}

TEST(LangModules, SetProcStringCopiesProcedureMessages)
{
    const TextCase cases[] = {
        {.module = "Qumalangenglish32", .number = 0, .expected = " Error, aborted"},
        {.module = "Qumalangenglish32", .number = 9, .expected = " File not found:"},
        {.module = "Qumalangenglish32", .number = 10, .expected = " Directory not found"},
        {.module = "Qumalangenglish32", .number = 22, .expected = " File cannot be created:"},
        {.module = "Qumalangenglish32", .number = 27, .expected = " Error file access:"},
        {.module = "Qumalangenglish32", .number = 36, .expected = "Line"},
        {.module = "Qumalangenglish32",
         .number = 47,
         .expected = " DDE connection already established"},
        {.module = "Qumalangenglish32",
         .number = 51,
         .expected = " IPC connection already established"},
        {.module = "Qumalangdeutsch32",
         .number = 22,
         .expected = " Datei kann nicht angelegt werden:"},
        {.module = "Qumalangdeutsch32", .number = 36, .expected = "Zeile"},
        {.module = "Qumalangfrancais32", .number = 9, .expected = " Fichier introuvable :"},
        {.module = "Qumalangitaliano32", .number = 10, .expected = " Directory non trovata"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.number));
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(module(c.module).setProcString(c.number, buffer), buffer);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(LangModules, ProcedureNumbersWithoutTextLeaveTheBufferAsItWas)
{
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        // 278 is 22 plus 256: the whole number counts here, not its low byte.
        for (int32_t n : {23, 24, 48, 52, 278, -1, INT_MIN, INT_MAX}) {
            char buffer[64] = "old";
            EXPECT_EQ(module(name).setProcString(n, buffer), buffer);
            EXPECT_STREQ(buffer, "old") << n;
        }
    }
}

TEST(LangModules, SetTCPErrorStringNamesSocketErrors)
{
    const TextCase cases[] = {
        {.module = "Qumalangenglish32", .number = 0, .expected = "No Error"},
        {.module = "Qumalangenglish32", .number = 10004, .expected = "Interrupted system call"},
        {.module = "Qumalangenglish32", .number = 10061, .expected = "Connection refused"},
        {.module = "Qumalangenglish32", .number = 11012, .expected = "Socket alrady in use"},
        {.module = "Qumalangenglish32", .number = 11018, .expected = "WINSOCK error"},
        {.module = "Qumalangenglish32", .number = 5, .expected = "Not a WinSock error"},
        {.module = "Qumalangenglish32", .number = 10000, .expected = "Not a WinSock error"},
        {.module = "Qumalangenglish32", .number = 10072, .expected = "Not a WinSock error"},
        {.module = "Qumalangenglish32", .number = 65535, .expected = "Not a WinSock error"},
        {.module = "Qumalangdeutsch32", .number = 10061, .expected = "Verbindung abgelehnt"},
        {.module = "Qumalangdeutsch32", .number = 5, .expected = "Kein WinSock-Fehler"},
        {.module = "Qumalangfrancais32", .number = 10061, .expected = "Connexion refus\351e"},
        {.module = "Qumalangfrancais32", .number = 5, .expected = "Pas une erreur WinSock"},
        {.module = "Qumalangitaliano32", .number = 10061, .expected = "Connessione rifiutata"},
        {.module = "Qumalangitaliano32", .number = 10000, .expected = "Non \350 un errore WinSock"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.number));
        ShortBuffer b;
        module(c.module).setTCPErrorString(b.data(), static_cast<uint16_t>(c.number));
        EXPECT_EQ(b.text(), c.expected);
    }
}

TEST(LangModules, SetMenuStringLooksUpKeysWithoutRegardToCase)
{
    const MenuCase cases[] = {
        {.module = "Qumalangenglish32", .key = "start_s", .expected = "Start"},
        {.module = "Qumalangenglish32", .key = "START_S", .expected = "Start"},
        {.module = "Qumalangenglish32",
         .key = "EnergyCalibration_S",
         .expected = "Energy Calibration"},
        {.module = "Qumalangenglish32", .key = "Subspectrum_S", .expected = "Subtract Spectrum"},
        {.module = "Qumalangenglish32",
         .key = "PortConfiguration_S",
         .expected = "Port Configuration"},
        {.module = "Qumalangenglish32",
         .key = "EfficiencyCalibration_S",
         .expected = "Efficiency calibration"},
        {.module = "Qumalangenglish32",
         .key = "SelectTCPOrbaltSpectrum_S",
         .expected = "ORBALT Instrument Connection"},
        // Anything else comes back as it was given.
        {.module = "Qumalangenglish32", .key = "Unknown_S", .expected = "Unknown_S"},
        {.module = "Qumalangenglish32", .key = "Start", .expected = "Start"},
        {.module = "Qumalangenglish32", .key = "Start_S ", .expected = "Start_S "},
        {.module = "Qumalangenglish32", .key = "", .expected = ""},
        {.module = "Qumalangdeutsch32", .key = "start_s", .expected = "Start"},
        {.module = "Qumalangdeutsch32",
         .key = "EFFICIENCYCALIBRATION_S",
         .expected = "Effizienzkalibrierung"},
        {.module = "Qumalangfrancais32", .key = "start_s", .expected = "D\351marrer"},
        {.module = "Qumalangitaliano32", .key = "Start_S", .expected = "Avvia"},
        // The nuclide editor's menu entry has its caption in every module.
        {.module = "Qumalangfrancais32",
         .key = "NuclideDatabase_S",
         .expected = "Base de donn\351es des nucl\351ides"},
        {.module = "Qumalangitaliano32", .key = "nuclidedatabase_s", .expected = "Database dei nuclidi"},
        // The analysis menu in French and Italian.
        {.module = "Qumalangfrancais32",
         .key = "EfficiencyCalibration_S",
         .expected = "\311talonnage en efficacit\351"},
        {.module = "Qumalangfrancais32",
         .key = "fwhmcalibration_s",
         .expected = "\311talonnage FWHM"},
        {.module = "Qumalangitaliano32", .key = "Analysis_S", .expected = "Analisi"},
        {.module = "Qumalangitaliano32",
         .key = "SelectTCPOrbaltSpectrum_S",
         .expected = "Connessione strumento ORBALT"},
        {.module = "Qumalangfrancais32", .key = "Unknown_S", .expected = "Unknown_S"},
    };
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.key);
        EXPECT_EQ(menuString(module(c.module), c.key), c.expected);
    }
}

TEST(LangModules, SetMenuStringAcceptsTheKeyInTheDestination)
{
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        const LangModule &m = module(name);
        ShortBuffer b;
        b.bytes[0] = 7;
        std::memcpy(b.data() + 1, "start_s", 7);
        m.setMenuString(b.data(), b.data());
        EXPECT_EQ(b.text(), menuString(m, "Start_S"));
        EXPECT_NE(b.text(), "start_s");

        const std::string longKey(255, 'k');
        EXPECT_EQ(menuString(m, longKey), longKey);
    }
}
