// Every file format the library writes is the same byte for byte whatever
// the process locale is: a German one (',' as decimal point, as a Qt program
// takes it from the environment) writes what the "C" locale writes.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "core/handheld.h"
#include "core/records.h"
#include "fake_spectra.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "platform/clock.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

constexpr int kSpec = 1;
constexpr const char *kCommaLocale = "de_DE.UTF-8";

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The process locale for the life of the object, "C" again after it.
class ProcessLocale {
public:
    explicit ProcessLocale(const char *name) : ok(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
    ProcessLocale(const ProcessLocale &) = delete;
    ProcessLocale &operator=(const ProcessLocale &) = delete;
    const bool ok;
};

class LocaleNumbers : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
        for (int c = 0; c < 1024; ++c)
            fake.channels[kSpec][c] = (c * 37) % 1001 - (c % 97 == 0 ? 5 : 0);
        base::putShortString(rec->SpectrumName, "Numbers.spc");
        base::putShortString(rec->XUnit, "keV");
        base::putShortString(rec->YUnit, "Counts");
        base::putShortString(rec->Comment, "decimal points");
        rec->StartDateTime = base::encodeDateTime(2024, 3, 5, 10, 20, 30);
        rec->StopDateTime = base::encodeDateTime(2024, 3, 5, 10, 21, 0);
        fake.micros[kSpec] = {10250000, 9750000, 500000};
        SetEnergyCalibration(kSpec, 1.25e-9, -2.5e-6, 0.3725, -1.5);
        SetFWHMCalibration(kSpec, 0, 1e-7, 0.0025, 1.125);
        SetCalibPoints(kSpec, 200.5, 100.25, 0, 0, 510.75, 260.125, 0, 0);
        const double eff[6] = {59.5, 661.657, 1332.5}, val[6] = {0.0125, 0.03125, 0.5e-3};
        SetEfficiencyParameters(kSpec, eff, val);
        info = std::make_unique<THandheldInfoRecord>();
        std::memset(info.get(), 0, sizeof *info);
        info->InfoValid = 1;
        for (int k = 0; k < 31; ++k)
            base::putShortString(info->InfoText[k], "1.5");
        info->BackgroundValid = 1;
        info->BackgroundRealTime = 10.25;
        info->BackgroundTime2 = 9.75;
        info->BackgroundLength = 16;
        for (int c = 0; c < 16; ++c)
            info->BackgroundChannels[c] = c * 3;
    }

    // The bytes of each format, written under the process locale `name`.
    std::vector<std::pair<std::string, std::string>> writeAll(const char *name)
    {
        const std::string folder = quma::test::instance().root + "/locale-" + name;
        std::filesystem::create_directories(folder);
        std::vector<std::pair<std::string, std::string>> out;
        const auto file = [&](const char *format, const std::string &leaf,
                              const std::function<void(const std::string &)> &write) {
            const std::string path = folder + "/" + leaf;
            write(path);
            out.emplace_back(format, readBytes(path));
        };
        file(".spc", "numbers.spc",
             [](const std::string &p) { EXPECT_EQ(SaveSpectrum(kSpec, p.c_str(), 0, 0), 0); });
        file(".spc with handheld lines", "handheld.spc", [&](const std::string &p) {
            char dest[256] = {};
            EXPECT_EQ(SaveWinQUMASpectrum(kSpec, p.c_str(), 0, 0, 1, 0, dest, info.get()), 0);
        });
        file(".CHN", "numbers.CHN",
             [](const std::string &p) { SaveDRAVIKSpectrum(kSpec, p.c_str()); });
        file("XML", "numbers.XML", [](const std::string &p) {
            char dest[256] = {};
            EXPECT_EQ(SaveXMLSpectrum(kSpec, p.c_str(), 1, dest), 0);
        });
        file("N42", "numbers.n42", [&](const std::string &p) {
            // (A negative count is no count an N42 reader takes: the writer
            // refuses it, so this file has none.)
            const auto kept = fake.channels[kSpec];
            for (auto &count : fake.channels[kSpec])
                count = std::max(count, 0);
            EXPECT_EQ(WriteN4242DataFile(p.c_str(), kSpec, info.get()), 0);
            fake.channels[kSpec] = kept;
        });
        // The handheld's information lines as the link turns them into texts.
        std::string fields;
        for (int id = 0; id < 128; ++id)
            if (const auto field = core::handheld::infoField(id, 8150))
                fields += std::to_string(id) + "=" + field->text + "\n";
        out.emplace_back("handheld information", fields);
        return out;
    }

    coretest::FakeSpectra fake{'A'};
    std::unique_ptr<THandheldInfoRecord> info;
};

TEST_F(LocaleNumbers, EveryFormatIsWrittenAlikeUnderACommaLocale)
{
    // The times a writer stamps (the N42 document's) come from the clock.
    platform::ScopedFakeClock clock;
    clock->setNow(base::encodeDateTime(2024, 3, 6, 11, 0, 0));
    const auto inC = writeAll("C");
    std::vector<std::pair<std::string, std::string>> inComma;
    {
        ProcessLocale comma(kCommaLocale);
        ASSERT_TRUE(comma.ok) << "the locale " << kCommaLocale
                              << " is not installed (scripts/common.sh generates it)";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale does not write a decimal comma";
        inComma = writeAll("de");
    }
    ASSERT_EQ(inC.size(), inComma.size());
    for (size_t k = 0; k < inC.size(); ++k) {
        SCOPED_TRACE(inC[k].first);
        EXPECT_FALSE(inC[k].second.empty());
        EXPECT_TRUE(inC[k].second == inComma[k].second) << "C:\n"
                                                        << inC[k].second << "\nde_DE:\n"
                                                        << inComma[k].second;
    }
    // What the formats hold really has decimals to write.
    EXPECT_NE(inC[0].second.find("RealTime              : 10.250"), std::string::npos);
    EXPECT_NE(inC[4].second.find("PT10.250S"), std::string::npos);
    EXPECT_NE(inC[5].second.find("8.15 V"), std::string::npos);
}

} // namespace
