// The XML spectrum document: the whole document of a small spectrum,
// escaping and encoding of texts, the calibration terms, and a missing folder.
// The files the N42 library writes through the core: the save guarantees of
// the core's own saves.
#include "core/xmlspectrum.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "fake_spectra.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "outside/xmlutils/tests/n42check.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

TEST(Xml, WholeDocument)
{
    const std::vector<int32_t> counts{1, 22, 333};
    core::xml::XmlInput in;
    in.instrument = true;
    const auto inst = core::xml::instrumentOf('P', 'P');
    in.type = inst.type;
    in.maker = inst.maker;
    in.model = inst.model;
    in.serial = "S<1>";
    in.startDateTime = base::encodeDateTime(2024, 3, 5, 6, 7, 8);
    in.comment = "R&D \xB0"
                 "C";
    in.liveTime = 9.875;
    in.realTime = 10;
    in.counts = counts;
    in.energyCoeff[0] = 10;
    in.energyCoeff[1] = 2.5;
    EXPECT_EQ(core::xml::xmlDocument(in),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<InstrumentData>\r\n"
              "\t<Measurement>\r\n"
              "\t\t<InstrumentInformation>\r\n"
              "\t\t\t<InstrumentType>Spectrometer</InstrumentType>\r\n"
              "\t\t\t<Manufacturer>Vandrel Systems</Manufacturer>\r\n"
              "\t\t\t<Model>Zemx-pro</Model>\r\n"
              "\t\t\t<ID>S&lt;1&gt;</ID>\r\n"
              "\t\t</InstrumentInformation>\r\n"
              "\t\t<MeasuredItemInformation>\r\n"
              "\t\t\t<ReferenceDate>2024-03-05T06:07:08</ReferenceDate>\r\n"
              "\t\t</MeasuredItemInformation>\r\n"
              "\t\t<Spectrum>\r\n"
              "\t\t\t<Type>Measurement</Type>\r\n"
              "\t\t\t<Remark>R&amp;D \xC2\xB0"
              "C</Remark>\r\n"
              "\t\t\t<LiveTime>P9.88S</LiveTime>\r\n"
              "\t\t\t<RealTime>P10.00S</RealTime>\r\n"
              "\t\t\t<ChannelData Start=\"0\" Channels=\"3\">1 22 333</ChannelData>\r\n"
              "\t\t\t<Calibration Type=\"Energy\">\r\n"
              "\t\t\t\t<Equation Model=\"Polynomial\" Form=\"E = Term0 + Term1*Ch\">\r\n"
              "\t\t\t\t\t<Coefficients>10 2.5</Coefficients>\r\n"
              "\t\t\t\t</Equation>\r\n"
              "\t\t\t</Calibration>\r\n"
              "\t\t</Spectrum>\r\n"
              "\t</Measurement>\r\n"
              "</InstrumentData>");
}

// Counts of every length and sign, none at all, and longer than one run of
// the formatter.
TEST(Xml, ChannelDataHoldsEveryCountAsWritten)
{
    std::vector<int32_t> many(5000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<int32_t>(i * 7919 % 100003) - 50;
    const std::vector<std::vector<int32_t>> cases = {
        {}, {0}, {-1, 999, 1000, 123456789, INT32_MIN, INT32_MAX}, many};
    for (const auto &counts : cases) {
        std::string expected;
        for (const int32_t c : counts)
            expected += (expected.empty() ? "" : " ") + std::to_string(c);
        core::xml::XmlInput in;
        in.counts = counts;
        EXPECT_NE(core::xml::xmlDocument(in).find("Channels=\"" + std::to_string(counts.size()) +
                                                  "\">" + expected + "</ChannelData>\r\n"),
                  std::string::npos)
            << counts.size();
    }
}

TEST(Xml, CalibrationTermsAndInstruments)
{
    core::xml::XmlInput in;
    const std::string plain = core::xml::xmlDocument(in);
    EXPECT_NE(plain.find("Form=\"E = Term0\">\r\n\t\t\t\t\t<Coefficients>0</Coefficients>"),
              std::string::npos);
    EXPECT_EQ(plain.find("InstrumentInformation"), std::string::npos);
    in.energyCoeff[3] = 1e-9;
    EXPECT_NE(core::xml::xmlDocument(in).find(
                  "E = Term0 + Term1*Ch + Term2*Ch*Ch + Term3*Ch*Ch*Ch\">\r\n\t\t\t\t\t"
                  "<Coefficients>0 0 0 1E-9</Coefficients>"),
              std::string::npos);
    EXPECT_EQ(core::xml::instrumentOf('e', ' ').model, "");
    EXPECT_EQ(core::xml::instrumentOf('p', 'x').model, "Zemx");
    EXPECT_EQ(core::xml::xmlFileName("run.spc"), "run.XML");
    EXPECT_EQ(core::xml::xmlFileName("run.xml"), "run.xml");
}

TEST(Xml, ExportToAMissingFolderAnswers10AndCreatesNothing)
{
    coretest::FakeSpectra fake;
    fake.set(1, {4, 5});
    const std::string root = quma::test::instance().root + "/xml";
    std::filesystem::create_directories(root);
    char dest[256] = "";
    EXPECT_EQ(SaveXMLSpectrum(1, (root + "/missing/out").c_str(), 1, dest), 10);
    EXPECT_EQ(std::string(dest), root + "/missing");
    EXPECT_FALSE(std::filesystem::exists(root + "/missing"));
    EXPECT_EQ(SaveXMLSpectrum(1, (root + "/out").c_str(), 1, dest), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "/out.XML"));
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void putFile(const std::string &path, const std::string &text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pieces a body hands over, and whether it answers success.
struct Pieces {
    std::vector<std::string> pieces;
    bool answer = true;
};

bool writePieces(void *context, TSaveWrite write, void *output)
{
    const Pieces &p = *static_cast<Pieces *>(context);
    for (const std::string &piece : p.pieces)
        if (!write(output, piece.data(), static_cast<int64_t>(piece.size())))
            return false;
    return p.answer;
}

TEST(SaveThroughTheCore, FilesAreReplacedWholeOrNotAtAll)
{
    const std::string dir = quma::test::instance().root + "/atomic";
    std::filesystem::create_directories(dir);
    const struct {
        const char *name;
        const char *onDisk; // an earlier file (mode 0640), or nullptr
        Pieces body;
        bool written;
        const char *expectedName; // the file's name afterwards
        const char *expected;     // its text afterwards
        const char *beside = nullptr; // another spelling left as it was
    } cases[] = {
        {"new file in pieces", nullptr, {{"<a>", "", "</a>"}}, true, "new.n42", "<a></a>"},
        {"replaced", "old.n42", {{"new"}}, true, "old.n42", "new"},
        {"another spelling", "CASE.N42", {{"x"}}, true, "case.n42", "x", "CASE.N42"},
        {"refused by the body", "kept.n42", {{"part"}, false}, false, "kept.n42", "before"},
    };
    const char *asked[] = {"new.n42", "old.n42", "case.n42", "kept.n42"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (c.onDisk)
            putFile(dir + "/" + c.onDisk, "before", 0640);
        Pieces body = c.body;
        EXPECT_EQ(WriteFileAtomically((dir + "/" + asked[i]).c_str(), writePieces, &body),
                  c.written);
        // Nothing else is left in the folder: no temporary file; a file of
        // another spelling is another file, which keeps its bytes.
        std::vector<std::string> names{c.expectedName};
        if (c.beside) {
            names.insert(names.begin(), c.beside);
            EXPECT_EQ(fileText(dir + "/" + c.beside), "before");
        }
        EXPECT_EQ(namesIn(dir), names);
        const std::string path = dir + "/" + c.expectedName;
        EXPECT_EQ(fileText(path), c.expected);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (c.onDisk && !c.beside) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
    Pieces body{{"x"}};
    EXPECT_FALSE(WriteFileAtomically(nullptr, writePieces, &body));
    EXPECT_FALSE(WriteFileAtomically("", writePieces, &body));
    EXPECT_FALSE(WriteFileAtomically((dir + "/none.n42").c_str(), nullptr, &body));
    EXPECT_FALSE(WriteFileAtomically((dir + "/missing/x.n42").c_str(), writePieces, &body));
}

TEST(SaveThroughTheCore, HandheldDocumentsKeepTheModeAndAnotherSpellingsFile)
{
    constexpr int kSpec = 12;
    coretest::FakeSpectra fake;
    fake.set(kSpec, {7, 0, 1234567, 42});
    core::spectrumRecord(kSpec)->RealTime = 10;
    const std::string dir = quma::test::instance().root + "/handheld";
    std::filesystem::create_directories(dir);
    putFile(dir + "/RUN.N42", "before", 0600);
    putFile(dir + "/run.N42", "before", 0600);
    THandheldInfoRecord info{};
    EXPECT_EQ(WriteN4242DataFile((dir + "/RUN.N42").c_str(), kSpec, &info), 0);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"RUN.N42", "run.N42"}));
    EXPECT_EQ(fileText(dir + "/run.N42"), "before");
    const std::string text = fileText(dir + "/RUN.N42");
    EXPECT_NE(text.find(">7 0 1234567 42</ChannelData>"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/RUN.N42").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Without a folder nothing is written and the writer says so.
    EXPECT_EQ(WriteN4242DataFile((dir + "/missing/run.n42").c_str(), kSpec, &info), 22);
}

// The XML spectrum document and the N42 document escape a text by one rule:
// the same comment and name come out as the same characters in both, the
// characters XML does not allow as blanks, and the N42 document validates.
TEST(SaveThroughTheCore, BothXmlWritersEscapeTextAlike)
{
    constexpr int kSpec = 13;
    coretest::FakeSpectra fake;
    fake.set(kSpec, {1, 2, 3});
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    rec->RealTime = 10;
    fake.micros[kSpec] = {10000000, 9000000, 0};
    const std::string text = "R&D <5> \"a\" 'b' \x01tab\tc\x1F 25 \xB0"
                             "C";
    base::putShortString(rec->Comment, text);
    base::putShortString(rec->SpectrumName, text);
    const std::string dir = quma::test::instance().root + "/escaped";
    std::filesystem::create_directories(dir);
    char dest[256] = {};
    ASSERT_EQ(SaveXMLSpectrum(kSpec, (dir + "/doc.xml").c_str(), 1, dest), 0);
    THandheldInfoRecord info{};
    ASSERT_EQ(WriteN4242DataFile((dir + "/doc.n42").c_str(), kSpec, &info), 0);
    const std::string escaped = "R&amp;D &lt;5&gt; &quot;a&quot; &apos;b&apos;  tab\tc  25 \xC2\xB0"
                                "C";
    EXPECT_NE(fileText(dir + "/doc.xml").find("<Remark>" + escaped + "</Remark>"),
              std::string::npos)
        << fileText(dir + "/doc.xml");
    const std::string n42 = fileText(dir + "/doc.n42");
    EXPECT_NE(n42.find("<Remark>" + escaped + "</Remark>"), std::string::npos) << n42;
    EXPECT_EQ(xmlcheck::n42Errors(n42), "");
}

} // namespace
