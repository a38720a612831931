// The N42 reader: documents of this system and of other writers, the
// spectrum it chooses, and a clear refusal of anything else.
#include "outside/xmlutils/n42.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <sys/resource.h>

#include "base/datetime.h"
#include "outside/xmlutils/tests/n42check.h"
#include "testsupport/instance.h"
#include "testsupport/readcases.h"

namespace {

std::string fixture(const char *name)
{
    std::ifstream in(std::string(QUMA_SOURCE_DIR) + "/outside/xmlutils/tests/data/" + name,
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double localDateTime(const char *iso)
{
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime();
    return base::encodeDateTime(t.date().year(), t.date().month(), t.date().day(),
                                t.time().hour(), t.time().minute(), t.time().second(),
                                t.time().msec());
}

// A document around one measurement body (detector "G" is gamma, "N"
// neutron; calibration "C" is linear).
std::string documentWith(const std::string &measurements)
{
    return R"(<?xml version="1.0"?>
<RadInstrumentData xmlns="http://physics.nist.gov/N42/2011/N42">
<RadInstrumentInformation id="I"><RadInstrumentManufacturerName>M</RadInstrumentManufacturerName>
<RadInstrumentModelName>X</RadInstrumentModelName><RadInstrumentClassCode>Other</RadInstrumentClassCode>
<RadInstrumentVersion><RadInstrumentComponentName>A</RadInstrumentComponentName>
<RadInstrumentComponentVersion>1</RadInstrumentComponentVersion></RadInstrumentVersion></RadInstrumentInformation>
<RadDetectorInformation id="G"><RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode><RadDetectorKindCode>NaI</RadDetectorKindCode></RadDetectorInformation>
<RadDetectorInformation id="N"><RadDetectorCategoryCode>Neutron</RadDetectorCategoryCode><RadDetectorKindCode>He3</RadDetectorKindCode></RadDetectorInformation>
<EnergyCalibration id="C"><CoefficientValues>0 2 0</CoefficientValues></EnergyCalibration>
)" + measurements +
           "</RadInstrumentData>\n";
}

std::string measurement(const char *id, const char *classCode, const char *detector,
                        const std::string &data, const char *real = "PT10S")
{
    return std::string("<RadMeasurement id=\"") + id + "\"><MeasurementClassCode>" + classCode +
           "</MeasurementClassCode><StartDateTime>2020-01-01T00:00:00</StartDateTime>"
           "<RealTimeDuration>" +
           real + "</RealTimeDuration><Spectrum id=\"" + id + "S\" radDetectorInformationReference=\"" +
           detector +
           "\" energyCalibrationReference=\"C\"><LiveTimeDuration>PT9S</LiveTimeDuration>"
           "<ChannelData>" +
           data + "</ChannelData></Spectrum></RadMeasurement>\n";
}

// A valid document of one foreground spectrum with the counts and the
// calibration's content, read.
std::optional<xmlu::ReadSpectrum> readWithCalibration(const std::string &counts,
                                                      const std::string &calibration,
                                                      xmlu::ReadError &error)
{
    std::string doc = documentWith(measurement("F", "Foreground", "G", counts));
    const std::string from = "<CoefficientValues>0 2 0</CoefficientValues>";
    doc.replace(doc.find(from), from.size(), calibration);
    EXPECT_EQ(xmlcheck::n42Errors(doc), "");
    return xmlu::parseN42(doc, error);
}

// Another writer's survey file: its foreground gamma spectrum, not the
// background before it nor the neutron counts beside it, with every count
// of its counted-zeroes data, its times, its start (given in another zone)
// and its calibration.
TEST(N42Read, AnotherWritersSurveyGivesItsForegroundGammaSpectrum)
{
    const std::string doc = fixture("otherwriter.n42");
    ASSERT_FALSE(doc.empty());
    ASSERT_EQ(xmlcheck::n42Errors(doc), "");
    xmlu::ReadError error;
    const auto r = xmlu::parseN42(doc, error);
    ASSERT_TRUE(r) << error.reason;
    std::vector<int32_t> want(64, 0);
    const int32_t peak[] = {40, 37, 35,  33,  31,  29,  27,  25,  23,  22,  21,  19, 18, 17,
                            16, 15, 14,  13,  12,  12,  17,  32,  77,  181, 363, 603, 819, 907,
                            818, 601, 360, 177, 73, 26, 10, 5, 4, 3, 3, 3, 3, 3, 2, 2,
                            2,  2,  2,  2,  2,  2};
    std::copy(std::begin(peak), std::end(peak), want.begin() + 10);
    EXPECT_EQ(r->counts, want);
    EXPECT_DOUBLE_EQ(r->realTime, 300.5);
    EXPECT_DOUBLE_EQ(r->liveTime, 298.25);
    EXPECT_NEAR(r->startDateTime, localDateTime("2019-06-02T12:03:07.500Z"), 1e-8);
    EXPECT_TRUE(r->calibrated);
    EXPECT_DOUBLE_EQ(r->energyCoeff[0], -1.5);
    EXPECT_DOUBLE_EQ(r->energyCoeff[1], 2.9);
    EXPECT_DOUBLE_EQ(r->energyCoeff[2], 0.0001);
    EXPECT_DOUBLE_EQ(r->energyCoeff[3], 0);
}

// Which spectrum a document gives: the first gamma spectrum of a foreground
// measurement (or one without a stated class), else the first gamma one.
TEST(N42Read, TheFirstForegroundGammaSpectrumElseTheFirstGammaSpectrum)
{
    const struct {
        const char *what;
        std::string body;
        std::vector<int32_t> counts;
    } cases[] = {
        {"background first", measurement("B", "Background", "G", "1 1") +
                                 measurement("F", "Foreground", "G", "2 2"),
         {2, 2}},
        {"only a background", measurement("B", "Background", "G", "1 1 1"), {1, 1, 1}},
        {"class not stated", measurement("B", "Background", "G", "1") +
                                 measurement("U", "NotSpecified", "G", "3 3"),
         {3, 3}},
        {"two foregrounds", measurement("F", "Foreground", "G", "4") +
                                measurement("F2", "Foreground", "G", "5"),
         {4}},
        {"neutrons before", measurement("FN", "Foreground", "N", "9") +
                                measurement("F", "Foreground", "G", "6 7"),
         {6, 7}},
        {"undescribed detector", measurement("F", "Foreground", "Z", "8"), {8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xmlu::ReadError error;
        const auto r = xmlu::parseN42(documentWith(c.body), error);
        ASSERT_TRUE(r) << error.reason;
        EXPECT_EQ(r->counts, c.counts);
        EXPECT_DOUBLE_EQ(r->energyCoeff[1], 2);
    }
}

// Deviation pairs of another writer (a deviation of 1 % of the energy all
// along) give the cubic through the corrected curve: 1.01 times the
// coefficients.
TEST(N42Read, DeviationPairsCorrectTheCoefficients)
{
    xmlu::ReadError error;
    const auto r = readWithCalibration("1 2 3 4 5 6 7 8",
                                       "<CoefficientValues>1 2 0.01</CoefficientValues>"
                                       "<EnergyValues>0 5 10 20 50</EnergyValues>"
                                       "<EnergyDeviationValues>0 0.05 0.1 0.2 0.5"
                                       "</EnergyDeviationValues>",
                                       error);
    ASSERT_TRUE(r) << error.reason;
    EXPECT_NEAR(r->energyCoeff[0], 1.01, 1e-9);
    EXPECT_NEAR(r->energyCoeff[1], 2.02, 1e-9);
    EXPECT_NEAR(r->energyCoeff[2], 0.0101, 1e-9);
    EXPECT_NEAR(r->energyCoeff[3], 0, 1e-9);
}

// Four deviation pairs always lie on some cubic, which may be far from the
// curve between them: the reader fits the cubic to the corrected curve over
// every channel edge instead and says how far it is from it at most.
TEST(N42Read, FourDeviationPairsGiveTheCubicNearestTheCurve)
{
    std::string counts;
    for (int i = 0; i < 200; ++i)
        counts += "1 ";
    xmlu::ReadError error;
    const auto r = readWithCalibration(counts,
                                       "<CoefficientValues>0 2 0</CoefficientValues>"
                                       "<EnergyValues>0 100 200 400</EnergyValues>"
                                       "<EnergyDeviationValues>0 5 0 5</EnergyDeviationValues>",
                                       error);
    ASSERT_TRUE(r) << error.reason;
    // The file's curve: 2 x plus the deviation, straight between the pairs.
    const double e[4] = {0, 100, 200, 400}, d[4] = {0, 5, 0, 5};
    auto curve = [&](double x) {
        const double p = 2 * x;
        size_t k = 1;
        while (k < 3 && p > e[k])
            ++k;
        return p + d[k - 1] + (p - e[k - 1]) / (e[k] - e[k - 1]) * (d[k] - d[k - 1]);
    };
    // The cubic through the four corrected points, as the reader once kept.
    auto through = [&](double x) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            double term = e[i] + d[i];
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    term *= (x - e[j] / 2) / (e[i] / 2 - e[j] / 2);
            sum += term;
        }
        return sum;
    };
    double worstKept = 0, worstThrough = 0;
    for (int x = 0; x <= 200; ++x) {
        const double *c = r->energyCoeff;
        worstKept = std::max(worstKept, std::abs(c[0] + x * (c[1] + x * (c[2] + x * c[3])) - curve(x)));
        worstThrough = std::max(worstThrough, std::abs(through(x) - curve(x)));
    }
    EXPECT_NEAR(r->calibrationResidual, worstKept, 1e-9);
    EXPECT_GT(r->calibrationResidual, 0.1);
    EXPECT_LT(worstKept, worstThrough);
}

// How far the cubic kept departs from the file's calibration, in keV and in
// channels of the mean width: channel boundaries of another shape (an
// outside writer's square-root scale) depart by many channels, a cubic
// stated by its boundaries or coefficients by none.
TEST(N42Read, TheKeptCubicsDepartureIsMeasuredInChannels)
{
    const int n = 256;
    std::string counts;
    for (int i = 0; i < n; ++i)
        counts += "1 ";
    const auto boundaries = [&](auto energy) {
        std::string list;
        for (int k = 0; k <= n; ++k) {
            char number[32];
            const auto end = std::to_chars(number, number + sizeof number, energy(double(k))).ptr;
            list += std::string(number, end) + " ";
        }
        return "<EnergyBoundaryValues>" + list + "</EnergyBoundaryValues>";
    };
    const struct {
        const char *what;
        std::string calibration;
        double atLeast, atMost; // channels
    } cases[] = {
        {"square-root boundaries", boundaries([](double k) { return 60 * std::sqrt(k); }), 1,
         1e9},
        {"cubic boundaries", boundaries([](double k) { return 1.5 + k * (2 + k * 1e-3); }), 0,
         1e-3},
        {"coefficients", "<CoefficientValues>1 2 0.001</CoefficientValues>", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xmlu::ReadError error;
        const auto r = readWithCalibration(counts, c.calibration, error);
        ASSERT_TRUE(r) << error.reason;
        ASSERT_TRUE(r->calibrated);
        EXPECT_GE(r->residualChannels, c.atLeast);
        EXPECT_LE(r->residualChannels, c.atMost);
        const double *k = r->energyCoeff;
        const double width = (k[1] * n + k[2] * n * n + k[3] * n * n * n) / n;
        EXPECT_NEAR(r->residualChannels, r->calibrationResidual / width, 1e-9);
    }
}

// Times are kept to the nearest millisecond, not cut.
TEST(N42Read, TimesAreRoundedToTheNearestMillisecond)
{
    std::string doc = documentWith(measurement("F", "Foreground", "G", "1", "PT587.2399S"));
    doc.replace(doc.find("PT9S"), 4, "PT1M0.0004S");
    xmlu::ReadError error;
    const auto r = xmlu::parseN42(doc, error);
    ASSERT_TRUE(r) << error.reason;
    EXPECT_DOUBLE_EQ(r->realTime, 587.24);
    EXPECT_DOUBLE_EQ(r->liveTime, 60);
}

// Anything but a readable N42 spectrum is refused with the reason and the
// line where it was found.
// A document type with one entity of 4,000 characters and a remark that
// refers to it 200,000 times (605 kB).
std::string entityBomb()
{
    std::string refs;
    for (int i = 0; i < 200000; ++i)
        refs += "&e;";
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE RadInstrumentData [<!ENTITY e \"" +
           std::string(4000, 'x') + "\">]>\n" +
           documentWith("<Remark>" + refs + "</Remark>").substr(22);
}

// A document whose extra element nests levels deep below the root (closed
// or never closed).
std::string nested(int levels, bool closed)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<X>";
        close += "</X>";
    }
    return "<?xml version=\"1.0\"?>\n<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">" +
           open + (closed ? close + "</RadInstrumentData>\n" : std::string());
}

TEST(N42Read, DamagedAndForeignDocumentsAreRefusedWithTheirReason)
{
    using S = xmlu::ReadStatus;
    std::string longData;
    for (size_t i = 0; i <= xmlu::kMaxChannels; ++i)
        longData += "1 ";
    const struct {
        const char *what;
        std::string doc;
        S status;
        const char *reason;
    } cases[] = {
        {"no XML", "this is text", S::NotN42, "line 1"},
        {"cut off", documentWith(measurement("F", "Foreground", "G", "1 2")).substr(0, 300),
         S::NotN42, "line"},
        {"another root", "<?xml version=\"1.0\"?>\n<N42InstrumentData/>", S::NotN42,
         "N42InstrumentData"},
        {"a count that is no number", documentWith(measurement("F", "Foreground", "G", "1 x 3")),
         S::NotN42, "line 10: ChannelData holds 'x', which is no number"},
        {"an infinite count", documentWith(measurement("F", "Foreground", "G", "1 INF")),
         S::NotN42, "ChannelData holds 'INF'"},
        {"a duration without P", documentWith(measurement("F", "Foreground", "G", "1", "10S")),
         S::NotN42, "RealTimeDuration '10S' is no duration"},
        {"a duration in months", documentWith(measurement("F", "Foreground", "G", "1", "P1M")),
         S::NotN42, "is no duration"},
        {"too many channels", documentWith(measurement("F", "Foreground", "G", longData)),
         S::TooManyChannels, "more than 65536"},
        {"only neutrons", documentWith(measurement("F", "Foreground", "N", "3")), S::NoValues,
         "no gamma spectrum"},
        {"no measurement", documentWith(""), S::NoValues, "no gamma spectrum"},
        {"empty channel data", documentWith(measurement("F", "Foreground", "G", " ")),
         S::NoValues, "empty"},
        // Counts are whole numbers a channel holds, never clamped or cut.
        {"a count beyond 32 bits", documentWith(measurement("F", "Foreground", "G", "1 3E+09")),
         S::NotN42, "line 10: ChannelData holds '3E+09', which is no count"},
        {"a count with a fraction", documentWith(measurement("F", "Foreground", "G", "2.5 1")),
         S::NotN42, "ChannelData holds '2.5', which is no count"},
        {"a negative count", documentWith(measurement("F", "Foreground", "G", "-4")), S::NotN42,
         "ChannelData holds '-4', which is no count"},
        // Reasons that name the cause.
        {"an overlong number",
         documentWith(measurement("F", "Foreground", "G", "1", ("PT" + std::string(400, '9') + "S").c_str())),
         S::NotN42, "...' holds a number out of range"},
        {"bytes that are no UTF-8", documentWith("<Remark>caf\xE9 \xFF</Remark>"), S::NotN42,
         "no UTF-8 text"},
        // N42 documents need no document type: one is refused before its
        // entities are expanded (this one would take gigabytes).
        {"entities expanded without end", entityBomb(), S::NotN42,
         "line 2: the document holds a document type declaration"},
        {"a declaration without entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE RadInstrumentData>\n" +
             documentWith(measurement("F", "Foreground", "G", "1")).substr(22),
         S::NotN42, "document type declaration"},
        {"elements 65 levels deep", nested(64, true), S::NotN42,
         "elements nest deeper than 64 levels"},
        {"a million elements never closed", nested(1000000, false), S::NotN42,
         "elements nest deeper than 64 levels"},
        {"elements 64 levels deep", nested(63, true), S::NoValues, "no gamma spectrum"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xmlu::ReadError error;
        EXPECT_FALSE(xmlu::parseN42(c.doc, error));
        EXPECT_EQ(error.status, c.status) << error.reason;
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.reason;
    }
    // Counted zeroes: a 0 must be followed by a whole number of zeroes.
    std::string counted = documentWith(measurement("F", "Foreground", "G", "5 0"));
    counted.replace(counted.find("<ChannelData>"), 13,
                    "<ChannelData compressionCode=\"CountedZeroes\">");
    xmlu::ReadError error;
    EXPECT_FALSE(xmlu::parseN42(counted, error));
    EXPECT_EQ(error.status, S::NotN42);
    EXPECT_NE(error.reason.find("counted zero"), std::string::npos) << error.reason;
}

// A list with more values than it may hold is refused at the value past its
// bound, wherever its text stands (a prefixed name, CDATA sections, either
// width of UTF-16), and the same reason names it whichever reader meets it;
// values in a comment inside a list are no values, and a list at its bound
// is read.
TEST(N42Read, ListsBeyondTheirBoundAreRefusedWithTheirLine)
{
    using S = xmlu::ReadStatus;
    auto values = [](size_t n, const char *v = "0") {
        std::string text;
        text.reserve(2 * n);
        for (size_t i = 0; i < n; ++i)
            (text += v) += ' ';
        return text;
    };
    const std::string overBound = values(xmlu::kMaxListValues + 1);
    auto utf16 = [](const std::string &ascii, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const char ch : ascii) {
            out += big ? '\0' : ch;
            out += big ? ch : '\0';
        }
        return out;
    };
    const std::string plain = documentWith(measurement("F", "Foreground", "G", overBound));
    const std::string bound = "line 10: ChannelData holds more than 1048576 values";
    std::string prefixed = plain;
    prefixed.replace(prefixed.find("<ChannelData>"), 13, "<n42:ChannelData xmlns:n42=\"x\">");
    std::string coefficients = documentWith(measurement("F", "Foreground", "G", "1 2 3"));
    coefficients.replace(coefficients.find("0 2 0"), 5, values(17, "1"));
    std::string commented = documentWith(measurement(
        "F", "Foreground", "G", "1 <!-- " + values(xmlu::kMaxListValues + 1) + " --> 2"));
    const struct {
        const char *what;
        std::string doc;
        S status;
        std::string reason;
    } cases[] = {
        {"a plain list", plain, S::TooManyChannels, bound},
        {"a prefixed name", prefixed, S::TooManyChannels, bound},
        {"a CDATA section",
         documentWith(measurement("F", "Foreground", "G", "<![CDATA[" + overBound + "]]>")),
         S::TooManyChannels, bound},
        {"UTF-16, little end first", utf16(plain, false), S::TooManyChannels, bound},
        {"UTF-16, big end first", utf16(plain, true), S::TooManyChannels, bound},
        {"coefficients", coefficients, S::TooManyChannels,
         "line 9: CoefficientValues holds more than 16 values"},
        // At the bound the list is read: then its channels are too many.
        {"a list at its bound",
         documentWith(measurement("F", "Foreground", "G", values(xmlu::kMaxListValues))),
         S::TooManyChannels, "line 10: the spectrum has more than 65536 channels"},
    };
    const std::string folder = quma::test::instance().root;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xmlu::ReadError error;
        EXPECT_FALSE(xmlu::parseN42(c.doc, error));
        EXPECT_EQ(error.status, c.status) << error.reason;
        EXPECT_EQ(error.reason, c.reason);
        // From a file, as the document is read.
        const std::string file = folder + "/bound.n42";
        std::ofstream(file, std::ios::binary) << c.doc;
        EXPECT_FALSE(xmlu::readN42(file, error));
        EXPECT_EQ(error.status, c.status) << error.reason;
        EXPECT_EQ(error.reason, c.reason);
    }
    xmlu::ReadError error;
    const auto read = xmlu::parseN42(commented, error);
    ASSERT_TRUE(read) << error.reason;
    EXPECT_EQ(read->counts, (std::vector<int32_t>{1, 2}));
}

// The bytes this process has read so far, as the kernel counts them (-1
// when it does not).
long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// A document of 30 million values (60 MB, within the size the reader takes)
// is refused as its channel data passes the bound: the reader reads and
// holds a few megabytes of it, never the document. Its time is in the benchmark
// (bench/n42read_bench.cpp).
TEST(N42Read, ThirtyMillionValuesAreRefusedWithoutHoldingThem)
{
    const std::string file = quma::test::instance().root + "/thirty.n42";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string doc = documentWith(measurement("F", "Foreground", "G", "@"));
        const size_t at = doc.find('@');
        out << doc.substr(0, at);
        std::string zeros;
        for (size_t i = 0; i < (1u << 20); ++i)
            zeros += "0 ";
        for (int i = 0; i < 30 * 1000000 / (1 << 20) + 1; ++i)
            out << zeros;
        out << doc.substr(at + 1);
    }
    ASSERT_GT(std::filesystem::file_size(file), 60000000u);
    ASSERT_LE(std::filesystem::file_size(file), uintmax_t(xmlu::kMaxFileBytes));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    const long long readBefore = bytesReadSoFar();
    xmlu::ReadError error;
    EXPECT_FALSE(xmlu::readN42(file, error));
    const long long bytesRead = bytesReadSoFar() - readBefore;
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_EQ(error.status, xmlu::ReadStatus::TooManyChannels);
    EXPECT_EQ(error.reason, "line 10: ChannelData holds more than 1048576 values");
    // The values past the bound stand at about 2 MB: the reader stops in the
    // megabyte that holds them and never reads the other 58 MB.
    ASSERT_GE(readBefore, 0) << "the kernel keeps no read counter for this process";
    EXPECT_GT(bytesRead, 2000000);
    EXPECT_LT(bytesRead, 4 << 20);
    // The peak grows by a fraction of the document. Not in sanitizer
    // builds: their allocator keeps freed memory aside, so the peak there is
    // its figure, not the reader's.
#ifndef QUMA_SANITIZED
    EXPECT_LT(usage.ru_maxrss - peakBefore, 16 * 1024) << "KiB";
#else
    (void)peakBefore;
#endif
    std::filesystem::remove(file);
}

// Files that cannot be read, and files larger than the reader takes, are
// refused before anything is parsed.
TEST(N42Read, UnreadableAndOversizedFilesAreRefused)
{
    namespace fs = std::filesystem;
    xmlu::ReadError error;
    const std::string root = quma::test::instance().root;
    EXPECT_FALSE(xmlu::readN42(root + "/missing.n42", error));
    EXPECT_EQ(error.status, xmlu::ReadStatus::Unreadable);
    EXPECT_FALSE(error.reason.empty());

    const std::string big = root + "/big.n42";
    std::ofstream(big) << "<";
    fs::resize_file(big, xmlu::kMaxFileBytes + 1); // sparse: nothing is written
    EXPECT_FALSE(xmlu::readN42(big, error));
    EXPECT_EQ(error.status, xmlu::ReadStatus::TooLarge);
    EXPECT_NE(error.reason.find("64 MiB"), std::string::npos) << error.reason;
}

// A name that stands for no regular file (a FIFO, a link to one, a folder,
// a device) is refused at once with the name and what it is; a FIFO is
// never opened.
TEST(N42Read, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    namespace qt = quma::test;
    const std::string folder = quma::test::instance().root + "/n42read-cases";
    int n = 0;
    for (const qt::ReadCase c : qt::kReadCases) {
        SCOPED_TRACE(qt::readCaseName(c));
        const std::string cases = folder + std::to_string(++n);
        std::filesystem::create_directories(cases);
        const qt::ReadCaseNode node(c, cases + "/x.n42");
        ASSERT_TRUE(node.made());
        xmlu::ReadError error;
        EXPECT_FALSE(xmlu::readN42(node.path(), error));
        EXPECT_EQ(error.status, xmlu::ReadStatus::Unreadable);
        EXPECT_EQ(error.reason, node.path() + " " + node.reason());
        EXPECT_FALSE(node.opened());
    }
}

// An uncalibrated spectrum (all its coefficients 0) is written with zero
// coefficients and read back without a calibration: it stays in channels.
TEST(N42Read, AZeroCalibrationIsNone)
{
    xmlu::Spectrum s;
    s.realTime = 10;
    s.liveTime = 9;
    s.startDateTime = base::encodeDateTime(2024, 3, 5, 14, 7, 9);
    s.counts = {1, 2, 3, 4};
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    const std::string written = xmlu::formatN42(s, *info);
    EXPECT_EQ(xmlcheck::n42Errors(written), "");
    xmlu::ReadError error;
    const auto read = xmlu::parseN42(written, error);
    ASSERT_TRUE(read) << error.reason;
    EXPECT_FALSE(read->calibrated);
    EXPECT_EQ(read->energyCoeff[1], 0);
    // Another writer's zero coefficients alike.
    const auto other =
        readWithCalibration("1 2 3 4", "<CoefficientValues>0 0 0</CoefficientValues>", error);
    ASSERT_TRUE(other) << error.reason;
    EXPECT_FALSE(other->calibrated);
}

// A refused read tells its reason to the thread that asked, and the library
// goes when it is released though that thread lives on.
TEST(N42Read, ARefusalIsToldAndTheLibraryGoesWithItsRelease)
{
    const std::string file = std::string(QUMA_BIN_DIR) + "/libqumaxmlutils32.so";
    void *library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Read = int32_t (*)(const char *, int32_t);
    using Error = int32_t (*)(char *, int32_t);
    const auto read = reinterpret_cast<Read>(::dlsym(library, "ReadN4242DataFile"));
    const auto error = reinterpret_cast<Error>(::dlsym(library, "GetN4242ReadError"));
    ASSERT_TRUE(read && error);

    std::promise<std::string> told;
    std::promise<void> mayEnd;
    std::thread reader([&] {
        char text[64] = {};
        read("any.n42", 1); // no core in this process: refused
        error(text, sizeof text);
        told.set_value(text);
        mayEnd.get_future().wait();
    });
    auto reason = told.get_future();
    ASSERT_EQ(reason.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the reading thread did not answer within 30 s";
    EXPECT_EQ(reason.get(), "the core library is not loaded");

    ::dlclose(library);
    void *still = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the library outlived its release";
    if (still)
        ::dlclose(still);
    mayEnd.set_value();
    reader.join();
}

} // namespace
