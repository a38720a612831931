// Every language module against the English one: texts under the same
// numbers and keys, the same placeholders in the same order, the same
// accelerators, the limits callers size their buffers for, and Windows-1252
// bytes.
#include "lang/tests/langmodules.h"
#include "base/cp1252.h"
#include "ui/languagetexts.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <vector>

using namespace langtest;

namespace {

const char *const kMenuKeys[] = {
    "Acquisition_S",
    "Start_S",
    "Stop_S",
    "StartAll_S",
    "StopAll_S",
    "AcquisitionMode_S",
    "Spectrum_S",
    "Clear_S",
    "ClearAll_S",
    "EnergyCalibration_S",
    "Length_S",
    "Save_S",
    "SaveAs_S",
    "Load_S",
    "Definitions_S",
    "DefineROI_S",
    "ClearPeaks_S",
    "SelectSpectrum_S",
    "SelectSubspectrum_S",
    "Hardware_S",
    "Setup_S",
    "Print_S",
    "PrinterSetup_S",
    "Window_S",
    "Tile_S",
    "Cascade_S",
    "ArrangeIcons_S",
    "CloseAllWindows_S",
    "Compute_S",
    "Integrate_S",
    "AddSpectrum_S",
    "Subspectrum_S",
    "MulSpectrum_S",
    "DivSpectrum_S",
    "RescaleSpectrum_S",
    "SmoothSpectrum_S",
    "PeakSearch_S",
    "Preset_S",
    "Service_S",
    "LoadVelkrinAct_S",
    "LoadVelkrinTop_S",
    "RemoveVelkrinTop_S",
    "LoadVelkrinAll_S",
    "Terminal_S",
    "Misc_S",
    "Editor_S",
    "ShowKordelMonitor_S",
    "ErrorWaitTime_S",
    "PeakSearchSens_S",
    "ExecuteBatch_S",
    "SelectTCP_S",
    "Preferences_S",
    "CalcOneNuclide_S",
    "CalcTwoNuclides_S",
    "CalcThreeNuclides_S",
    "CalcFourNuclides_S",
    "NuclideSelection_S",
    "LoadViaFTP_S",
    "SimulateAcquisition_S",
    "SendSpectrum_S",
    "PortConfiguration_S",
    "AlarmMonitor_S",
    "EfficiencyCalibration_S",
    "QualityControl_S",
    "BackgroundAcquisition_S",
    "NuclideDatabase_S",
    "Analysis_S",
    "FWHMCalibration_S",
    "SelectTCPOrbaltSpectrum_S",
    "SaveMatrix_S",
    "SaveMatrixAs_S",
    "RescaleXAxis_S",
    "NonLinearity_S",
    "PrintMultiple_S",
    "Handheld_S",
    "SimplePeakSearch_S",
    "StabiliserCheck_S",
    "DeconvolutionLibrary_S",
    "Procedures_S",
    "ProcAcquireSave_S",
    "ProcEnergyCalibration_S",
    "ProcLoopIntegrate_S",
    "ProcLoopStop_S",
    "PelkaroIniFile_S",
    "SwiMonitor_S",
    "PelkaroParameters_S",
    "PelkaroSetup_S",
    "ZemxParameters_S",
    "LostInstrument_S",
};


// Every text a module holds, keyed "main 7", "second 9", "third 0", "proc 22",
// "tcp 10061", "tcp other", "menu Start_S", as the entries hand it out.
std::map<std::string, std::string> allTexts(const LangModule &m)
{
    std::map<std::string, std::string> texts;
    for (unsigned n = 0; n < 256; ++n) {
        ShortBuffer b;
        m.setLangString(b.data(), static_cast<uint8_t>(n));
        if (!b.untouched())
            texts["main " + std::to_string(n)] = b.text();
        ShortBuffer b2;
        m.setLang2String(b2.data(), static_cast<uint8_t>(n));
        if (!b2.untouched())
            texts["second " + std::to_string(n)] = b2.text();
    }
    for (unsigned n = 0; n <= 0xFFFF; ++n) {
        ShortBuffer b;
        m.setLang3String(b.data(), static_cast<uint16_t>(n));
        if (!b.untouched())
            texts["third " + std::to_string(n)] = b.text();
    }
    for (int n = -1; n <= 60; ++n) {
        // The caller's buffer holds 41 characters; the guard behind it must stay.
        char buffer[41 + 8];
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, "old");
        m.setProcString(n, buffer);
        EXPECT_EQ(std::string(buffer + 41, 8), std::string(8, '#')) << "proc " << n;
        if (std::string(buffer) != "old")
            texts["proc " + std::to_string(n)] = buffer;
    }
    ShortBuffer other;
    m.setTCPErrorString(other.data(), 1);
    texts["tcp other"] = other.text();
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        ShortBuffer b;
        m.setTCPErrorString(b.data(), static_cast<uint16_t>(code));
        if (b.text() != other.text())
            texts["tcp " + std::to_string(code)] = b.text();
    }
    for (const char *key : kMenuKeys) {
        ShortBuffer keyBuf, dest;
        keyBuf.bytes[0] = static_cast<unsigned char>(std::strlen(key));
        std::memcpy(keyBuf.data() + 1, key, keyBuf.bytes[0]);
        m.setMenuString(dest.data(), keyBuf.data());
        if (dest.text() != key)
            texts[std::string("menu ") + key] = dest.text();
    }
    return texts;
}

const std::map<std::string, std::string> &texts(const char *name)
{
    static std::map<std::string, std::map<std::string, std::string>> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.emplace(name, allTexts(module(name))).first;
    return it->second;
}

std::set<std::string> keys(const std::map<std::string, std::string> &m)
{
    std::set<std::string> k;
    for (const auto &[key, text] : m)
        k.insert(key);
    return k;
}

// The printf conversions of a text, in order; "[%]" is no placeholder.
std::vector<std::string> placeholders(const std::string &text)
{
    static const std::regex conversion(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?[A-Za-z])");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion);
         it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// Accelerator marks: an '&' that is not part of "&&".
int accelerators(const std::string &text)
{
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '&')
            ++i;
        else
            ++count;
    }
    return count;
}

// Windows-1252 text as the callers expect it: no control bytes, none of the
// five unassigned codes, and no sign of UTF-8 (a lead byte followed by a
// continuation byte) that a missed conversion would leave.
bool isCp1252Text(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            return false;
        if (b >= 0xC2 && b <= 0xF4 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0xBF)
                return false;
        }
    }
    return true;
}

} // namespace

TEST(LangTranslations, EnglishHoldsEveryNumberAndKey)
{
    const std::set<std::string> k = keys(texts("Qumalangenglish32"));
    for (unsigned n = 0; n < 256; ++n)
        EXPECT_EQ(k.count("main " + std::to_string(n)), n == 115 || n > 253 ? 0u : 1u) << n;
    // Second texts 0..199, then the texts added later from 200 on.
    const std::set<unsigned> laterSecond{
        200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217,
        218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235,
        236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253,
        254, 255};
    for (unsigned n = 0; n < 256; ++n)
        EXPECT_EQ(k.count("second " + std::to_string(n)), n <= 199 || laterSecond.count(n) ? 1u : 0u)
            << n;
    // The third table: the texts added once the second one was full.
    const std::set<unsigned> third{0, 20, 21, 40, 41};
    for (unsigned n = 0; n <= 0xFFFF; ++n)
        EXPECT_EQ(k.count("third " + std::to_string(n)), third.count(n)) << "third " << n;
    for (int n = -1; n <= 60; ++n) {
        const bool hasText = n >= 0 && n <= 51 && n != 23 && n != 24 && n != 48;
        EXPECT_EQ(k.count("proc " + std::to_string(n)), hasText ? 1u : 0u) << n;
    }
    for (const char *key : kMenuKeys)
        EXPECT_EQ(k.count(std::string("menu ") + key), 1u) << key;
    for (unsigned code :
         {0u, 10004u, 10047u, 10071u, 10091u, 10093u, 11001u, 11004u, 11010u, 11018u})
        EXPECT_EQ(k.count("tcp " + std::to_string(code)), 1u) << code;
}

TEST(LangTranslations, EveryModuleHoldsTheSameNumbersAndKeys)
{
    const std::set<std::string> english = keys(texts("Qumalangenglish32"));
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keys(texts(name)), english);
    }
}

TEST(LangTranslations, TextsKeepPlaceholdersAndAccelerators)
{
    const auto &english = texts("Qumalangenglish32");
    for (const char *name : kModules) {
        for (const auto &[key, text] : texts(name)) {
            SCOPED_TRACE(std::string(name) + " " + key + ": " + text);
            const auto en = english.find(key);
            ASSERT_NE(en, english.end());
            EXPECT_EQ(placeholders(text), placeholders(en->second));
            EXPECT_EQ(accelerators(text), accelerators(en->second));
        }
    }
}

TEST(LangTranslations, TextsFitTheirLimitsAndAreWindows1252)
{
    for (const char *name : kModules) {
        for (const auto &[key, text] : texts(name)) {
            SCOPED_TRACE(std::string(name) + " " + key + ": " + text);
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(isCp1252Text(text));
            if (key.rfind("proc ", 0) == 0) {
                EXPECT_LE(text.size(), 40u);
                // Callers append the message to a prefix; 36 ("Line") stands alone.
                if (key == "proc 36")
                    EXPECT_NE(text.front(), ' ');
                else
                    EXPECT_TRUE(text.size() > 1 && text[0] == ' ' && text[1] != ' ');
            }
        }
    }
}

TEST(LangTranslations, AccentedTextsAreStoredAsWindows1252Bytes)
{
    struct Case {
        const char *module;
        const char *key;
        const char *bytes;
    };
    const Case cases[] = {
        {.module = "Qumalangdeutsch32", .key = "main 3", .bytes = "Z\xE4hlrate"},
        {.module = "Qumalangdeutsch32",
         .key = "main 166",
         .bytes = "Resultierende Verst\xE4rkung au\xDF"
                  "erhalb des Bereichs!"},
        {.module = "Qumalangdeutsch32",
         .key = "menu Cascade_S",
         .bytes = "\xDC"
                  "berlappend"},
        {.module = "Qumalangfrancais32", .key = "main 35", .bytes = "\xC9talonnage en \xE9nergie"},
        {.module = "Qumalangfrancais32",
         .key = "main 44",
         .bytes = "Centro\xEF"
                  "de"},
        {.module = "Qumalangitaliano32", .key = "main 135", .bytes = "&S\xEC"},
        {.module = "Qumalangitaliano32", .key = "tcp other", .bytes = "Non \xE8 un errore WinSock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.key);
        const auto &t = texts(c.module);
        ASSERT_TRUE(t.count(c.key));
        EXPECT_EQ(t.at(c.key), c.bytes);
    }
}

TEST(LangTranslations, UnknownSocketErrorsAreNamedInTheModulesLanguage)
{
    std::set<std::string> others;
    for (const char *name : kModules)
        others.insert(texts(name).at("tcp other"));
    EXPECT_EQ(others.size(), kModules.size());
}

// Every numbered text reaches the windows through the language loader's
// decoding: no replacement character, no control character, and the same
// bytes again when written back; accented letters come out as themselves.
TEST(LangTranslations, EveryTextDecodesThroughTheLoader)
{
    for (const char *name : kModules) {
        ui::LanguageTexts loader;
        ASSERT_TRUE(loader.load(name)) << name;
        const auto &raw = texts(name);
        int checked = 0;
        for (const auto &[key, bytes] : raw) {
            const auto blank = key.find(' ');
            const std::string table = key.substr(0, blank);
            if (table != "main" && table != "second" && table != "third" && table != "proc")
                continue;
            const int n = std::stoi(key.substr(blank + 1));
            const QString shown = table == "main"     ? loader.text(n)
                                  : table == "second" ? loader.text2(n)
                                  : table == "third"  ? loader.text3(n)
                                                      : loader.proc(n);
            SCOPED_TRACE(std::string(name) + " " + key + ": " + shown.toStdString());
            EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
            for (const QChar c : shown)
                EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0));
            EXPECT_EQ(base::toCp1252(shown), bytes);
            ++checked;
        }
        EXPECT_GT(checked, 400) << name;
    }
    struct Case {
        const char *module;
        int main, second;
        const char *mainText, *secondText;
    };
    const Case cases[] = {
        {.module = "Qumalangfrancais32",
         .main = 211,
         .second = 241,
         .mainText = "Priorit\u00e9",
         .secondText = "inchang\u00e9"},
        {.module = "Qumalangitaliano32",
         .main = 211,
         .second = 68,
         .mainText = "Priorit\u00e0",
         .secondText = "Tempo di disconnessione automatica"},
        {.module = "Qumalangdeutsch32",
         .main = 211,
         .second = 241,
         .mainText = "Priorit\u00e4t",
         .secondText = "unver\u00e4ndert"},
    };
    for (const Case &c : cases) {
        ui::LanguageTexts loader;
        ASSERT_TRUE(loader.load(c.module));
        EXPECT_EQ(loader.text(c.main), QString::fromUtf8(c.mainText)) << c.module;
        EXPECT_EQ(loader.text2(c.second), QString::fromUtf8(c.secondText)) << c.module;
    }
}

// A text that names one port or one spectrum has a form of its own beside
// the one naming several ("(port 12)", not "(ports 12)"): in every language
// the one form says the singular word, the other the plural.
TEST(LangTranslations, TextsNamingOneOrSeveralSayTheirNumber)
{
    struct Pair {
        int one, several;
        bool port; // a port, else a spectrum
    };
    const Pair pairs[] = {{250, 210, true}, {251, 219, true}, {252, 192, false}};
    struct Language {
        const char *module;
        const char *port, *ports, *spectrum, *spectra;
    } languages[] = {
        {"Qumalangenglish32", "port %s", "ports %s", "spectrum %s", "spectra %s"},
        {"Qumalangdeutsch32", "Port %s", "Ports %s", "Spektrums %s", "Spektren %s"},
        {"Qumalangfrancais32", "port %s", "ports %s", "spectre %s", "spectres %s"},
        {"Qumalangitaliano32", "porta %s", "porte %s", "spettro %s", "spettri %s"},
    };
    for (const Language &l : languages) {
        ui::LanguageTexts loader;
        ASSERT_TRUE(loader.load(l.module));
        for (const Pair &p : pairs) {
            SCOPED_TRACE(std::string(l.module) + " " + std::to_string(p.one));
            const QString one = loader.text2(p.one).toLower();
            const QString several = loader.text2(p.several).toLower();
            const QString singular = QString::fromUtf8(p.port ? l.port : l.spectrum).toLower();
            const QString plural = QString::fromUtf8(p.port ? l.ports : l.spectra).toLower();
            EXPECT_TRUE(one.contains(singular)) << one.toStdString();
            EXPECT_FALSE(one.contains(plural)) << one.toStdString();
            EXPECT_TRUE(several.contains(plural)) << several.toStdString();
            EXPECT_EQ(one.count("%s"), several.count("%s"));
        }
    }
}

// The loader hands out the third table by its whole 16-bit number, and a
// module made before that table (no SetLang3String) gives the caller's own
// text for it while its other tables still answer.
TEST(LangTranslations, ThirdTextsThroughTheLoaderAndFromAnOlderModule)
{
    ui::LanguageTexts english;
    ASSERT_TRUE(english.load("Qumalangenglish32"));
    const QString fallback = "own text";
    EXPECT_TRUE(english.text3(0, fallback).startsWith("Port %s: the link"));
    EXPECT_EQ(english.text(ui::thirdText(0, "own", " (1)")), english.text3(0) + " (1)");
    for (const int n : {-1, 256, 0xFFFF, 0x10000})
        EXPECT_EQ(english.text3(n, fallback), fallback) << n;

    ui::LanguageTexts older;
    ASSERT_TRUE(older.load("Qumalangbeforethird32"));
    EXPECT_EQ(older.text2(9, fallback), "older second");
    for (const int n : {0, 1, 0xFFFF})
        EXPECT_EQ(older.text3(n, fallback), fallback) << n;
    EXPECT_EQ(older.text(ui::thirdText(0, "own", " (1)")), "own (1)");

    ui::LanguageTexts none;
    EXPECT_FALSE(none.load("Qumalangnosuchmodule32"));
    EXPECT_EQ(none.text3(0, fallback), fallback);
}
