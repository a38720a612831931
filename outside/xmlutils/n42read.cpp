// N42.42 reader: one gamma spectrum of a document of this system or of
// another writer, with its times, start and energy calibration.
#include "n42.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/export.h"
#include "base/fitting.h"
#include "base/rounding.h"
#include "base/strings.h"

// The core library's exports, resolved when the core has loaded this library.
#pragma weak GetSpectrumLength
#pragma weak GetMaximumSpectrumLength
#pragma weak SetSpectrumLength
#pragma weak GetNumberOfSubSpectra
#pragma weak SetNumberOfSubSpectra
#pragma weak GetSubSpectrumAddress
#pragma weak AcquisitionStatus
#pragma weak StartStopAcquisition
#pragma weak SetRealTime
#pragma weak SetLiveTime
#pragma weak SetDeadTime
#pragma weak DeleteAllRois
#pragma weak SetEnergyCalibration
#pragma weak SetXUnit
#pragma weak SetSpectrumName
#pragma weak SetSpectrumComment
#pragma weak SpecifyStartDateTime
#pragma weak SpecifyStopDateTime

namespace xmlu {
namespace {

constexpr const char *kNamespace = "http://physics.nist.gov/N42/2011/N42";

// A calibration as the document states it.
struct Calibration {
    std::vector<double> coefficients, boundaries, energies, deviations;
};

// A spectrum of the document and the measurement it belongs to.
struct Candidate {
    QString detector, calibration; // referenced ids
    double liveTime = 0;
    QString channelData;
    bool countedZeroes = false;
    qint64 line = 0; // of its ChannelData
    bool hasData = false;
};

struct Measurement {
    QString classCode;
    double realTime = 0, start = 0;
    bool startUnknown = false; // the start is only when the document was written
    std::vector<Candidate> spectra;
};

// The failure of a parse step, with the line where it was found.
struct Failure {
    ReadStatus status;
    std::string reason;
};

[[noreturn]] void fail(ReadStatus status, qint64 line, const std::string &what)
{
    throw Failure{status, "line " + std::to_string(line) + ": " + what};
}

std::string quoted(const QString &text)
{
    QString t = text.simplified();
    if (t.size() > 40)
        t = t.left(40) + "...";
    std::string out(1, '\'');
    out += base::toCp1252(t);
    out += '\'';
    return out;
}

// What a list of numbers may hold.
enum class Values { Numbers, Counts };

// A list of xsd:double values; fails on anything that is no finite number,
// and for counts on anything that is not a whole number from 0 to
// 2147483647 (what a channel holds).
std::vector<double> numbers(const QString &text, qint64 line, const char *element,
                            size_t limit = 1u << 20, Values kind = Values::Numbers)
{
    std::vector<double> out;
    const QStringView all(text);
    qsizetype i = 0;
    while (i < all.size()) {
        while (i < all.size() && all[i].isSpace())
            ++i;
        qsizetype j = i;
        while (j < all.size() && !all[j].isSpace())
            ++j;
        if (j == i)
            break;
        bool ok = false;
        const double v = all.mid(i, j - i).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            fail(ReadStatus::NotN42, line,
                 std::string(element) + " holds " + quoted(all.mid(i, j - i).toString()) +
                     ", which is no number");
        if (kind == Values::Counts && (v < 0 || v > 2147483647.0 || v != std::floor(v)))
            fail(ReadStatus::NotN42, line,
                 std::string(element) + " holds " + quoted(all.mid(i, j - i).toString()) +
                     ", which is no count (a whole number from 0 to 2147483647)");
        if (out.size() >= limit)
            fail(ReadStatus::TooManyChannels, line,
                 std::string(element) + " holds more than " + std::to_string(limit) + " values");
        out.push_back(v);
        i = j;
    }
    return out;
}

// An xsd:duration in seconds (to the nearest millisecond); years and months (of no fixed length) only as 0.
double seconds(const QString &text, qint64 line, const char *element)
{
    const std::string t = base::toCp1252(text.trimmed());
    auto bad = [&]() -> double {
        fail(ReadStatus::NotN42, line,
             std::string(element) + " " + quoted(text) + " is no duration");
    };
    if (t.size() < 3 || t[0] != 'P')
        return bad();
    double total = 0;
    bool inTime = false, any = false;
    size_t i = 1;
    while (i < t.size()) {
        if (t[i] == 'T') {
            if (inTime)
                return bad();
            inTime = true;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '.'))
            ++j;
        if (j == i || j >= t.size())
            return bad();
        const std::string digits = t.substr(i, j - i);
        if (std::count(digits.begin(), digits.end(), '.') > 1)
            return bad();
        double v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc::result_out_of_range || !std::isfinite(v))
            fail(ReadStatus::NotN42, line,
                 std::string(element) + " " + quoted(text) + " holds a number out of range");
        if (ec != std::errc() || end != digits.data() + digits.size())
            return bad();
        const char unit = t[j];
        if (unit != 'S' && digits.find('.') != std::string::npos)
            return bad();
        if (!inTime && unit == 'D')
            total += v * 86400;
        else if (!inTime && (unit == 'Y' || unit == 'M') && v == 0)
            ;
        else if (inTime && unit == 'H')
            total += v * 3600;
        else if (inTime && unit == 'M')
            total += v * 60;
        else if (inTime && unit == 'S')
            total += v;
        else
            return bad();
        any = true;
        i = j + 1;
    }
    if (!any || !std::isfinite(total))
        fail(ReadStatus::NotN42, line,
             std::string(element) + " " + quoted(text) + " holds a number out of range");
    return base::nearestMillisecond(total);
}

// An xsd:dateTime as the system's local date-time; one without a zone is
// taken as local time.
double dateTime(const QString &text, qint64 line)
{
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        fail(ReadStatus::NotN42, line, "StartDateTime " + quoted(text) + " is no date-time");
    dt = dt.toLocalTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    double out = 0;
    double time = 0;
    if (!base::tryEncodeDate(d.year(), d.month(), d.day(), out) ||
        !base::tryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time))
        fail(ReadStatus::NotN42, line, "StartDateTime " + quoted(text) + " is out of range");
    return out + time;
}

// The counts of a spectrum's channel data, expanding counted zeroes; never
// more than kMaxChannels.
std::vector<int32_t> counts(const Candidate &c)
{
    const std::vector<double> values =
        numbers(c.channelData, c.line, "ChannelData", 1u << 20, Values::Counts);
    std::vector<int32_t> out;
    auto add = [&](double v, double times) {
        if (static_cast<double>(out.size()) + times > static_cast<double>(kMaxChannels))
            fail(ReadStatus::TooManyChannels, c.line,
                 "the spectrum has more than " + std::to_string(kMaxChannels) + " channels");
        out.insert(out.end(), static_cast<size_t>(times), static_cast<int32_t>(v));
    };
    for (size_t i = 0; i < values.size(); ++i) {
        if (c.countedZeroes && values[i] == 0) {
            if (i + 1 >= values.size() || values[i + 1] < 1)
                fail(ReadStatus::NotN42, c.line,
                     "ChannelData: a counted zero without a whole number of zeroes");
            add(0, values[++i]);
        } else {
            add(values[i], 1);
        }
    }
    return out;
}

// The least-squares polynomial of up to the third degree through the points,
// on a scaled channel axis so that the normal equations stay well
// conditioned.
bool cubicThrough(const std::vector<double> &x, const std::vector<double> &y, double coeff[4])
{
    const int n = static_cast<int>(x.size());
    if (n < 1)
        return false;
    double scale = 1;
    for (double v : x)
        scale = std::max(scale, std::abs(v));
    std::vector<double> xs(x.size()), sig(x.size(), 1.0);
    for (size_t i = 0; i < x.size(); ++i)
        xs[i] = x[i] / scale;
    const int terms = std::min(4, n);
    double a[5] = {0, 0, 0, 0, 0};
    if (!base::fitPolynomial(xs, y, sig, std::span<double>(a, 5), n, terms))
        return false;
    for (int k = 0; k < 4; ++k)
        coeff[k] = k < terms ? a[k] / std::pow(scale, k) : 0.0;
    return std::all_of(coeff, coeff + 4, [](double v) { return std::isfinite(v); });
}

// The channel position whose predicted energy t0 + t1 C + t2 C^2 is e: the
// root nearest to the linear solution.
std::optional<double> positionOf(double e, const double t[3])
{
    if (t[2] == 0)
        return t[1] != 0 ? std::optional<double>((e - t[0]) / t[1]) : std::nullopt;
    const double disc = t[1] * t[1] - 4 * t[2] * (t[0] - e);
    if (disc < 0)
        return std::nullopt;
    // The root that does not cancel: the other one follows from their product.
    const double q = -0.5 * (t[1] + std::copysign(std::sqrt(disc), t[1]));
    const double r1 = q / t[2], r2 = q != 0 ? (t[0] - e) / q : r1;
    const double linear = t[1] != 0 ? (e - t[0]) / t[1] : 0;
    return std::abs(r1 - linear) < std::abs(r2 - linear) ? r1 : r2;
}

// Linear interpolation of the deviation pairs at a predicted energy; the
// end values beyond them.
double deviationAt(const Calibration &c, double e)
{
    const auto &x = c.energies;
    const auto &y = c.deviations;
    if (e <= x.front())
        return y.front();
    if (e >= x.back())
        return y.back();
    const size_t k = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), e) - x.begin());
    const double f = (e - x[k - 1]) / (x[k] - x[k - 1]);
    return y[k - 1] + f * (y[k] - y[k - 1]);
}

// The largest distance in keV between the cubic and the curve over the
// channel edges 0 .. n.
double largestResidual(const double coeff[4], const std::vector<double> &x,
                       const std::vector<double> &y)
{
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = coeff[0] + x[i] * (coeff[1] + x[i] * (coeff[2] + x[i] * coeff[3]));
        worst = std::max(worst, std::abs(v - y[i]));
    }
    return worst;
}

// The cubic the system keeps for a calibration of a spectrum of n channels,
// and how far the calibration's own curve lies from it at most (keV).
bool cubicOf(const Calibration &c, size_t n, double coeff[4], double &residual)
{
    std::fill(coeff, coeff + 4, 0.0);
    residual = 0;
    if (!c.boundaries.empty()) {
        std::vector<double> x(c.boundaries.size());
        for (size_t k = 0; k < x.size(); ++k)
            x[k] = static_cast<double>(k);
        if (!cubicThrough(x, c.boundaries, coeff))
            return false;
        residual = largestResidual(coeff, x, c.boundaries);
        return true;
    }
    if (c.coefficients.empty())
        return false;
    double t[3] = {0, 0, 0};
    for (size_t k = 0; k < c.coefficients.size() && k < 4; ++k)
        (k < 3 ? t[k] : coeff[3]) = c.coefficients[k];
    std::copy(t, t + 3, coeff);
    if (c.energies.empty() || c.energies.size() != c.deviations.size())
        return true;
    // The deviation pairs: when more than four of them lie on one cubic (as
    // this system writes them), that cubic; otherwise the cubic nearest to
    // the corrected curve over the whole spectrum (four points always lie on
    // some cubic, which need not be near the curve between them).
    std::vector<double> x, y;
    for (size_t i = 0; i < c.energies.size(); ++i)
        if (const auto p = positionOf(c.energies[i], t)) {
            x.push_back(*p);
            y.push_back(c.energies[i] + c.deviations[i]);
        }
    double fit[4];
    if (x.size() > 4 && cubicThrough(x, y, fit)) {
        double size = 1;
        for (double v : y)
            size = std::max(size, std::abs(v));
        if (largestResidual(fit, x, y) <= 1e-9 * size) {
            std::copy(fit, fit + 4, coeff);
            return true;
        }
    }
    x.clear();
    y.clear();
    for (size_t k = 0; k <= std::max<size_t>(n, 3); ++k) {
        const double ch = static_cast<double>(k);
        const double e = t[0] + ch * (t[1] + ch * t[2]);
        x.push_back(ch);
        y.push_back(e + deviationAt(c, e));
    }
    if (!cubicThrough(x, y, coeff))
        return false;
    residual = largestResidual(coeff, x, y);
    return true;
}

bool isGammaCategory(const QString &category)
{
    return category.isEmpty() || category.compare("Gamma", Qt::CaseInsensitive) == 0;
}

// A measurement of the sample itself, or one that does not say.
bool isForeground(const QString &classCode)
{
    return classCode.isEmpty() || classCode == "Foreground" || classCode == "NotSpecified";
}

// Why the XML reader stopped, in words that name the cause.
std::string xmlProblem(const QXmlStreamReader &r, const QString &encoding)
{
    const QString what = r.errorString();
    if (what.contains(QLatin1String("incorrectly encoded"), Qt::CaseInsensitive) ||
        what.contains(QLatin1String("encoding"), Qt::CaseInsensitive))
        return "the document holds bytes that are no " +
               (encoding.isEmpty() ? std::string("UTF-8") : base::toCp1252(encoding)) +
               " text (" + base::toCp1252(what) + ")";
    return base::toCp1252(what);
}

// The document's shape, before anything is taken from it: no document type
// declaration (N42 documents need none, and the entities one declares can
// make a small file take gigabytes), elements nested no deeper than
// kMaxDepth levels (each level costs the XML reader memory), and
// well-formed throughout.
void checkShape(const QByteArray &bytes)
{
    QXmlStreamReader r(bytes);
    int depth = 0;
    bool element = false;
    QString encoding;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartDocument:
            encoding = r.documentEncoding().toString();
            break;
        case QXmlStreamReader::DTD:
            fail(ReadStatus::NotN42, r.lineNumber(),
                 "the document holds a document type declaration (<!DOCTYPE>), which N42 "
                 "documents do not use; it is not read");
        case QXmlStreamReader::EntityReference:
            fail(ReadStatus::NotN42, r.lineNumber(),
                 "the document refers to the entity " + quoted(r.name().toString()) +
                     ", which N42 documents do not use; it is not read");
        case QXmlStreamReader::StartElement:
            element = true;
            if (++depth > kMaxDepth)
                fail(ReadStatus::NotN42, r.lineNumber(),
                     "elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (r.hasError())
        fail(ReadStatus::NotN42, r.lineNumber(), xmlProblem(r, encoding));
    if (!element)
        fail(ReadStatus::NotN42, r.lineNumber(), "the file holds no XML element");
}

class Parser {
public:
    explicit Parser(const QByteArray &bytes) : xml(bytes) {}

    ReadSpectrum run()
    {
        if (!xml.readNextStartElement())
            damaged(xml.hasError() ? xmlProblem(xml, {}) : "the file holds no XML element");
        if (xml.name() != QLatin1String("RadInstrumentData") ||
            (!xml.namespaceUri().isEmpty() && xml.namespaceUri() != QLatin1String(kNamespace)))
            fail(ReadStatus::NotN42, xml.lineNumber(),
                 "the document is no N42.42-2011 document (its root element is " +
                     quoted(xml.qualifiedName().toString()) + ")");
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("RadDetectorInformation"))
                detector();
            else if (name == QLatin1String("EnergyCalibration"))
                calibration();
            else if (name == QLatin1String("RadMeasurement"))
                measurement();
            else
                xml.skipCurrentElement();
        }
        if (xml.hasError())
            damaged(base::toCp1252(xml.errorString()));
        return result();
    }

private:
    [[noreturn]] void damaged(const std::string &what)
    {
        fail(ReadStatus::NotN42, xml.lineNumber(), what);
    }

    QString text() { return xml.readElementText(QXmlStreamReader::SkipChildElements); }

    void detector()
    {
        const QString id = xml.attributes().value("id").toString();
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("RadDetectorCategoryCode"))
                detectors[id] = text().trimmed();
            else
                xml.skipCurrentElement();
        }
    }

    void calibration()
    {
        const QString id = xml.attributes().value("id").toString();
        Calibration c;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("CoefficientValues"))
                c.coefficients = numbers(text(), line, "CoefficientValues", 16);
            else if (name == QLatin1String("EnergyBoundaryValues"))
                c.boundaries = numbers(text(), line, "EnergyBoundaryValues", kMaxChannels + 1);
            else if (name == QLatin1String("EnergyValues"))
                c.energies = numbers(text(), line, "EnergyValues", kMaxChannels + 1);
            else if (name == QLatin1String("EnergyDeviationValues"))
                c.deviations = numbers(text(), line, "EnergyDeviationValues", kMaxChannels + 1);
            else
                xml.skipCurrentElement();
        }
        if (!std::is_sorted(c.energies.begin(), c.energies.end()))
            c.energies.clear();
        calibrations[id] = std::move(c);
    }

    void measurement()
    {
        Measurement m;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("MeasurementClassCode"))
                m.classCode = text().trimmed();
            else if (name == QLatin1String("Remark"))
                m.startUnknown = m.startUnknown || text().trimmed() == QLatin1String(kUnknownStart);
            else if (name == QLatin1String("StartDateTime"))
                m.start = dateTime(text(), line);
            else if (name == QLatin1String("RealTimeDuration"))
                m.realTime = seconds(text(), line, "RealTimeDuration");
            else if (name == QLatin1String("Spectrum"))
                m.spectra.push_back(spectrum());
            else
                xml.skipCurrentElement();
        }
        for (Candidate &c : m.spectra) {
            if (!c.hasData || !isGammaCategory(detectors.value(c.detector)))
                continue;
            if (!best && isForeground(m.classCode))
                best = take(m, c);
            if (!first)
                first = take(m, c);
        }
    }

    std::pair<Measurement, Candidate> take(const Measurement &m, const Candidate &c)
    {
        Measurement head = m;
        head.spectra.clear();
        return {head, c};
    }

    Candidate spectrum()
    {
        Candidate c;
        const auto a = xml.attributes();
        c.detector = a.value("radDetectorInformationReference").toString();
        c.calibration = a.value("energyCalibrationReference").toString();
        const bool wanted = !best;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("LiveTimeDuration")) {
                c.liveTime = seconds(text(), line, "LiveTimeDuration");
            } else if (name == QLatin1String("ChannelData") && wanted) {
                c.countedZeroes =
                    xml.attributes().value("compressionCode") == QLatin1String("CountedZeroes");
                c.line = line;
                c.channelData = text();
                c.hasData = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        return c;
    }

    ReadSpectrum result()
    {
        const auto &chosen = best ? best : first;
        if (!chosen)
            throw Failure{ReadStatus::NoValues, "the document holds no gamma spectrum"};
        const auto &[m, c] = *chosen;
        ReadSpectrum out;
        out.counts = counts(c);
        if (out.counts.empty())
            throw Failure{ReadStatus::NoValues, "line " + std::to_string(c.line) +
                                                    ": the spectrum's channel data is empty"};
        out.realTime = m.realTime;
        out.liveTime = c.liveTime;
        out.startDateTime = m.startUnknown ? 0 : m.start;
        const Calibration *cal = nullptr;
        if (calibrations.contains(c.calibration))
            cal = &calibrations[c.calibration];
        else if (calibrations.size() == 1)
            cal = &calibrations.first();
        if (cal)
            out.calibrated =
                cubicOf(*cal, out.counts.size(), out.energyCoeff, out.calibrationResidual);
        if (!out.calibrated) {
            std::fill(out.energyCoeff, out.energyCoeff + 4, 0.0);
            out.calibrationResidual = 0;
        }
        return out;
    }

    QXmlStreamReader xml;
    QMap<QString, QString> detectors;
    QMap<QString, Calibration> calibrations;
    std::optional<std::pair<Measurement, Candidate>> best, first;
};

} // namespace

std::optional<ReadSpectrum> parseN42(const std::string &document, ReadError &error)
{
    error = {};
    try {
        const QByteArray bytes =
            QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size()));
        checkShape(bytes);
        return Parser(bytes).run();
    } catch (const Failure &f) {
        error = {f.status, f.reason};
    } catch (const std::exception &e) {
        error = {ReadStatus::NotN42, e.what()};
    }
    return std::nullopt;
}

std::optional<ReadSpectrum> readN42(const std::string &path, ReadError &error)
{
    error = {};
    QFile file(base::fromCp1252(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = {ReadStatus::Unreadable, base::toCp1252(file.errorString())};
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        error = {ReadStatus::TooLarge, "the file holds " + std::to_string(file.size()) +
                                           " bytes, more than " +
                                           std::to_string(kMaxFileBytes >> 20) + " MiB"};
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = {ReadStatus::Unreadable, base::toCp1252(file.errorString())};
        return std::nullopt;
    }
    return parseN42(bytes.toStdString(), error);
}

} // namespace xmlu

namespace {

thread_local std::string lastReadError;

bool coreLoaded()
{
    return GetSpectrumLength && GetMaximumSpectrumLength && SetSpectrumLength &&
           GetNumberOfSubSpectra && SetNumberOfSubSpectra && GetSubSpectrumAddress &&
           AcquisitionStatus && StartStopAcquisition && SetRealTime && SetLiveTime &&
           SetDeadTime && DeleteAllRois && SetEnergyCalibration && SetXUnit && SetSpectrumName &&
           SetSpectrumComment && SpecifyStartDateTime && SpecifyStopDateTime;
}

// The spectrum's file name after a load: the document's name with ".spc", so
// that a plain Save beside it never writes over the N42 file.
std::string spectrumNameOf(const std::string &path)
{
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".spc";
}

// Fills spectrum spec with what the document gave; false when the spectrum
// cannot take its length.
bool fill(int32_t spec, const xmlu::ReadSpectrum &r, const std::string &path)
{
    const auto n = static_cast<int32_t>(r.counts.size());
    if (n > GetMaximumSpectrumLength(0, spec))
        return false;
    if (AcquisitionStatus(0, spec) == 1)
        StartStopAcquisition(0, spec, 0);
    if (GetSpectrumLength(0, spec) != n)
        SetSpectrumLength(-1, spec, n);
    if (GetSpectrumLength(0, spec) != n)
        return false;
    if (GetNumberOfSubSpectra(0, spec) > 1)
        SetNumberOfSubSpectra(-1, spec, 1);
    int32_t *memory = GetSubSpectrumAddress(spec, 0);
    if (!memory)
        return false;
    std::memcpy(memory, r.counts.data(), r.counts.size() * sizeof(int32_t));
    SetRealTime(0, spec, r.realTime);
    SetLiveTime(0, spec, r.liveTime);
    SetDeadTime(0, spec, std::max(0.0, r.realTime - r.liveTime));
    DeleteAllRois(spec);
    const double *c = r.energyCoeff;
    SetEnergyCalibration(spec, c[3], c[2], c[1], c[0]);
    SetXUnit(spec, r.calibrated ? "keV" : "");
    SetSpectrumComment(spec, "");
    SetSpectrumName(spec, spectrumNameOf(path).c_str());
    SpecifyStartDateTime(spec, r.startDateTime);
    SpecifyStopDateTime(spec, r.startDateTime > 0
                                  ? r.startDateTime + r.realTime / base::kSecondsPerDay
                                  : 0.0);
    return true;
}

} // namespace

QUMA_EXPORT int32_t ReadN4242DataFile(const char *FileName, int32_t Spec)
{
    try {
        lastReadError.clear();
        if (!FileName || !coreLoaded()) {
            lastReadError = "the core library is not loaded";
            return static_cast<int32_t>(xmlu::ReadStatus::Unreadable);
        }
        xmlu::ReadError error;
        const auto read = xmlu::readN42(FileName, error);
        if (!read) {
            lastReadError = error.reason;
            return static_cast<int32_t>(error.status);
        }
        if (!fill(Spec, *read, FileName)) {
            lastReadError = "spectrum " + std::to_string(Spec) + " cannot take " +
                            std::to_string(read->counts.size()) + " channels";
            return static_cast<int32_t>(xmlu::ReadStatus::TooManyChannels);
        }
        return 0;
    } catch (...) {
        lastReadError = "the file could not be read";
        return static_cast<int32_t>(xmlu::ReadStatus::Unreadable);
    }
}

QUMA_EXPORT int32_t GetN4242ReadError(char *Dest, int32_t Size)
{
    try {
        if (!Dest || Size < 1)
            return static_cast<int32_t>(lastReadError.size());
        const size_t n = std::min(lastReadError.size(), static_cast<size_t>(Size) - 1);
        std::memcpy(Dest, lastReadError.data(), n);
        Dest[n] = 0;
        return static_cast<int32_t>(n);
    } catch (...) {
        return 0;
    }
}
