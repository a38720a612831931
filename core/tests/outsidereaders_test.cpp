// The files of published formats as other programs see them. An N42 document
// the library writes validates with xmllint against the published schema and
// reads back, with Python's own XML parser, to the spectrum's counts, times,
// start and calibration. A ".CHN" channel file reads back alike with a reader
// written here from the format's published layout (Python's struct), which
// shares no code with the library's reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "core/records.h"
#include "fake_spectra.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "outside/xmlutils/tests/n42check.h"
#include "testsupport/instance.h"

namespace outsidereaders {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

constexpr int kSpec = 3;

// Prints, for an N42 file, the foreground measurement's counts, real and
// live time in seconds, start (seconds since 1970 UTC, "none" with the
// unknown-start remark) and its calibration ("coefficients ..." or
// "boundaries ...", each value as Python reads it).
constexpr const char *kReadN42 = R"(import sys, re, xml.etree.ElementTree as ET
from datetime import datetime
ns = {'n': 'http://physics.nist.gov/N42/2011/N42'}
root = ET.parse(sys.argv[1]).getroot()
m = [m for m in root.findall('n:RadMeasurement', ns)
     if m.findtext('n:MeasurementClassCode', namespaces=ns) == 'Foreground'][0]
def seconds(d):
    g = re.fullmatch(r'PT(\d+(?:\.\d*)?)S', d.strip())
    return float(g.group(1))
s = m.find('n:Spectrum', ns)
data = s.find('n:ChannelData', ns)
assert data.get('compressionCode', 'None') == 'None'
print('counts', ' '.join(data.text.split()))
print('real', repr(seconds(m.findtext('n:RealTimeDuration', namespaces=ns))))
print('live', repr(seconds(s.findtext('n:LiveTimeDuration', namespaces=ns))))
remarks = [r.text for r in m.findall('n:Remark', ns)]
if any(r.startswith('Start time not known') for r in remarks):
    print('start none')
else:
    start = datetime.fromisoformat(m.findtext('n:StartDateTime', namespaces=ns))
    print('start', int(start.timestamp()))
cals = {c.get('id'): c for c in root.findall('n:EnergyCalibration', ns)}
cal = cals[s.get('energyCalibrationReference')]
for tag, word in (('CoefficientValues', 'coefficients'), ('EnergyBoundaryValues', 'boundaries')):
    v = cal.findtext('n:' + tag, namespaces=ns)
    if v is not None:
        print(word, ' '.join(repr(float(x)) for x in v.split()))
)";

// Prints, for a ".CHN" file read by its published layout: the counts, real
// and live time in seconds, the start "YYYY-MM-DD HH:MM:SS" ("none" for
// zero bytes), the three energy coefficients and the sample description.
constexpr const char *kReadChn = R"(import sys, struct
b = open(sys.argv[1], 'rb').read()
kind, mca, seg, ss, real, live, date, hhmm, first, n = struct.unpack_from('<hhh2sii8s4shH', b, 0)
assert kind == -1 and first == 0, (kind, first)
assert len(b) == 32 + 4 * n + 512, (len(b), n)
counts = struct.unpack_from('<%di' % n, b, 32)
t = 32 + 4 * n
tag, _, c0, c1, c2 = struct.unpack_from('<hh3f', b, t)
assert tag == -102, tag
print('counts', ' '.join(str(c) for c in counts))
print('real', repr(real / 50))
print('live', repr(live / 50))
if date == bytes(8):
    print('start none')
else:
    d = date.decode('ascii')
    months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC']
    year = (2000 if d[7] == '1' else 1900) + int(d[5:7])
    h = hhmm.decode('ascii')
    print('start %04d-%02d-%02d %s:%s:%s' % (year, months.index(d[2:5]) + 1, int(d[0:2]),
                                            h[0:2], h[2:4], ss.decode('ascii')))
print('coefficients', repr(c0), repr(c1), repr(c2))
sample = b[t + 320:t + 384]
print('sample', sample[1:1 + sample[0]].decode('cp1252'))
)";

// What a command prints (stdout and stderr) and its exit status.
struct Ran {
    std::string out;
    int status = -1;
};
Ran run(const std::string &command)
{
    Ran r;
    if (FILE *p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// The value of each "word value" line a reader printed.
std::string field(const std::string &printed, const std::string &word)
{
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(word + " ", 0) == 0)
            return line.substr(word.size() + 1);
    return "(no " + word + ")";
}

// The numbers of a reader's line, read with a decimal point whatever this
// process's locale (not a number: NaN, which equals nothing).
std::vector<double> numbers(const std::string &text)
{
    std::istringstream in(text);
    std::vector<double> v;
    for (std::string w; in >> w;) {
        double x = std::nan("");
        std::from_chars(w.data(), w.data() + w.size(), x);
        v.push_back(x);
    }
    return v;
}

std::string joined(const std::vector<int32_t> &counts)
{
    std::string s;
    for (size_t i = 0; i < counts.size(); ++i)
        s += (i ? " " : "") + std::to_string(counts[i]);
    return s;
}

struct Case {
    const char *name;
    int channels;
    int32_t (*count)(int channel);
    int64_t realMicros, liveMicros;
    int start[6]; // year .. second; year 0: none
    double energy[4];
    const char *comment;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class OutsideReaders : public ::testing::TestWithParam<Case> {
protected:
    coretest::FakeSpectra fake{'P'};
};

// Counts a detector gives: a continuum with a line, long runs of zeros at
// the top, and the largest count a channel holds.
int32_t detectorCounts(int c)
{
    if (c >= 900)
        return c == 1000 ? 2147483647 : 0;
    return 400 - c / 3 + (std::abs(c - 661) < 6 ? 5000 - 150 * (c - 661) * (c - 661) : 0);
}
int32_t sparseCounts(int c) { return c % 97 == 5 ? c : 0; }

const Case kCases[] = {
    {.name = "QuadraticCalibration",
     .channels = 1024,
     .count = detectorCounts,
     .realMicros = 10250000,
     .liveMicros = 9750000,
     .start = {2024, 3, 5, 10, 20, 30},
     .energy = {-1.5, 0.3725, 2.5e-6, 0},
     .comment = "Soil sample 17, field 4"},
    {.name = "Uncalibrated",
     .channels = 512,
     .count = sparseCounts,
     .realMicros = 600020000,
     .liveMicros = 599980000,
     .start = {1999, 12, 31, 23, 59, 58},
     .energy = {0, 0, 0, 0},
     .comment = ""},
    {.name = "CubicCalibrationWithoutStart",
     .channels = 2048,
     .count = detectorCounts,
     .realMicros = 3600000000,
     .liveMicros = 3599000000,
     .start = {0, 0, 0, 0, 0, 0},
     .energy = {0.25, 0.75, 1.0e-5, 2.0e-9},
     .comment = "An eighty character comment of which the channel file keeps sixty-three, no more"},
};

TEST_P(OutsideReaders, SavedFilesValidateAndReadBackAlike)
{
    const Case &c = GetParam();
    std::vector<int32_t> counts(size_t(c.channels));
    for (int k = 0; k < c.channels; ++k)
        counts[size_t(k)] = c.count(k);
    fake.set(kSpec, counts);
    fake.micros[kSpec] = {c.realMicros, c.liveMicros, c.realMicros - c.liveMicros};
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    rec->RealTime = double(c.realMicros) / 1e6;
    rec->LiveTime = double(c.liveMicros) / 1e6;
    const double start = c.start[0] ? base::encodeDateTime(c.start[0], c.start[1], c.start[2],
                                                           c.start[3], c.start[4], c.start[5])
                                    : 0;
    rec->StartDateTime = start;
    base::putShortString(rec->Comment, c.comment);
    SetEnergyCalibration(kSpec, c.energy[3], c.energy[2], c.energy[1], c.energy[0]);

    const std::string dir = quma::test::instance().root + "/outside-" + c.name;
    std::filesystem::create_directories(dir);
    const std::string n42 = dir + "/spectrum.n42", chn = dir + "/spectrum.CHN";
    auto info = std::make_unique<THandheldInfoRecord>();
    std::memset(info.get(), 0, sizeof *info);
    ASSERT_EQ(WriteN4242DataFile(n42.c_str(), kSpec, info.get()), 0);
    SaveDRAVIKSpectrum(kSpec, chn.c_str());
    ASSERT_TRUE(std::filesystem::is_regular_file(chn));

    // The schema validator of the XML library's own tool.
    const Ran valid =
        run("xmllint --noout --schema '" + xmlcheck::n42SchemaFile() + "' '" + n42 + "'");
    EXPECT_EQ(valid.status, 0) << valid.out;
    EXPECT_NE(valid.out.find("validates"), std::string::npos) << valid.out;

    const std::string seconds = std::to_string(int64_t(std::llround(
        (start - base::kUnixEpochDay) * base::kSecondsPerDay - base::utcOffsetOfLocal(start))));
    {
        SCOPED_TRACE("N42 read by Python");
        std::ofstream(dir + "/read_n42.py") << kReadN42;
        const Ran r = run("/usr/bin/python3 '" + dir + "/read_n42.py' '" + n42 + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(field(r.out, "counts"), joined(counts));
        EXPECT_EQ(numbers(field(r.out, "real")), std::vector<double>{rec->RealTime});
        EXPECT_EQ(numbers(field(r.out, "live")), std::vector<double>{rec->LiveTime});
        EXPECT_EQ(field(r.out, "start"), start > 0 ? seconds : "none");
        if (c.energy[3] == 0) {
            EXPECT_EQ(numbers(field(r.out, "coefficients")),
                      (std::vector<double>{c.energy[0], c.energy[1], c.energy[2]}));
        } else {
            // A cubic that rises over the spectrum: the energy of every
            // channel edge.
            const std::vector<double> edges = numbers(field(r.out, "boundaries"));
            ASSERT_EQ(edges.size(), size_t(c.channels) + 1);
            for (size_t k = 0; k < edges.size(); ++k) {
                const double x = double(k);
                const double e = c.energy[0] + x * (c.energy[1] + x * (c.energy[2] + x * c.energy[3]));
                EXPECT_NEAR(edges[k], e, 1e-12 * std::max(1.0, e)) << "edge " << k;
            }
        }
    }
    {
        SCOPED_TRACE("CHN read by its published layout");
        std::ofstream(dir + "/read_chn.py") << kReadChn;
        const Ran r = run("/usr/bin/python3 '" + dir + "/read_chn.py' '" + chn + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(field(r.out, "counts"), joined(counts));
        // Times in steps of 20 ms, the nearest step (halves to the even one).
        const auto steps = [](double seconds) { return std::nearbyint(seconds * 50) / 50; };
        EXPECT_EQ(numbers(field(r.out, "real")), std::vector<double>{steps(rec->RealTime)});
        EXPECT_EQ(numbers(field(r.out, "live")), std::vector<double>{steps(rec->LiveTime)});
        char text[32] = "none";
        if (start > 0)
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.start[0],
                          c.start[1], c.start[2], c.start[3], c.start[4], c.start[5]);
        EXPECT_EQ(field(r.out, "start"), text);
        // 32-bit floats of the constant, linear and quadratic terms.
        EXPECT_EQ(numbers(field(r.out, "coefficients")),
                  (std::vector<double>{float(c.energy[0]), float(c.energy[1]), float(c.energy[2])}));
        EXPECT_EQ(r.out.substr(r.out.find("sample ") + 7),
                  std::string(c.comment).substr(0, 63) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OutsideReaders, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace outsidereaders
