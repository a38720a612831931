#include "core/xmlspectrum.h"

#include <algorithm>
#include <vector>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "base/xmltext.h"
#include "core/acquisition.h"
#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/records.h"
#include "include/cardtraits.h"

namespace core::xml {

namespace {

const char *const kEol = "\r\n";

class Doc {
public:
    void line(int indent, const std::string &text)
    {
        if (!out.empty())
            out += kEol;
        out.append(size_t(indent), '\t');
        out += text;
    }
    void element(int indent, const std::string &name, const std::string &value)
    {
        line(indent, "<" + name + ">" + value + "</" + name + ">");
    }
    std::string out;
};

} // namespace

std::string xmlDocument(const XmlInput &in)
{
    Doc d;
    d.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    d.line(0, "<InstrumentData>");
    d.line(1, "<Measurement>");
    if (in.instrument) {
        d.line(2, "<InstrumentInformation>");
        d.element(3, "InstrumentType", base::xmlEscaped(in.type));
        d.element(3, "Manufacturer", base::xmlEscaped(in.maker));
        d.element(3, "Model", base::xmlEscaped(in.model));
        d.element(3, "ID", base::xmlEscaped(in.serial));
        d.line(2, "</InstrumentInformation>");
        d.line(2, "<MeasuredItemInformation>");
        d.element(3, "ReferenceDate",
                  base::formatDateTime("yyyy-mm-dd", in.startDateTime) + "T" +
                      base::formatDateTime("hh:nn:ss", in.startDateTime));
        d.line(2, "</MeasuredItemInformation>");
    }
    d.line(2, "<Spectrum>");
    d.element(3, "Type", "Measurement");
    d.element(3, "Remark", base::xmlEscaped(in.comment));
    d.element(3, "LiveTime", "P" + base::formatFixed(in.liveTime, 2) + "S");
    d.element(3, "RealTime", "P" + base::formatFixed(in.realTime, 2) + "S");
    // The counts separated by blanks (each written with a blank behind it,
    // the last one dropped).
    std::string counts(12 * in.counts.size() + 64, '\0');
    const char *end = base::putDecimalsThen<' '>(counts.data(), in.counts.data(), in.counts.size());
    counts.resize(static_cast<size_t>(end - counts.data()) - (in.counts.empty() ? 0 : 1));
    d.line(3, "<ChannelData Start=\"0\" Channels=\"" + std::to_string(in.counts.size()) + "\">" +
                  counts + "</ChannelData>");
    d.line(3, "<Calibration Type=\"Energy\">");
    int terms = 1;
    for (int k = 3; k >= 1; --k)
        if (in.energyCoeff[k] != 0) {
            terms = k + 1;
            break;
        }
    static const char *const kTerms[] = {"E = Term0", " + Term1*Ch", " + Term2*Ch*Ch",
                                         " + Term3*Ch*Ch*Ch"};
    std::string form, coefficients;
    for (int k = 0; k < terms; ++k) {
        form += kTerms[k];
        coefficients += (k ? " " : "") + base::floatToStr(in.energyCoeff[k]);
    }
    d.line(4, "<Equation Model=\"Polynomial\" Form=\"" + form + "\">");
    d.element(5, "Coefficients", coefficients);
    d.line(4, "</Equation>");
    d.line(3, "</Calibration>");
    d.line(2, "</Spectrum>");
    d.line(1, "</Measurement>");
    d.line(0, "</InstrumentData>");
    return d.out;
}

Instrument instrumentOf(char c, char flavour)
{
    const char *model = cards::name(c, cards::XmlModel, flavour);
    if (!model)
        return {};
    return {"Spectrometer", "Vandrel Systems", model};
}

std::string xmlFileName(std::string_view name)
{
    std::string n(name);
    const size_t dot = n.find_last_of('.');
    const size_t slash = n.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = n.substr(dot);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; });
        if (ext == ".XML")
            return n;
        n.erase(dot);
    }
    return n + ".XML";
}

int32_t saveXml(int32_t spec, std::string_view fileName, int32_t report, char *dest,
                size_t capacity)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec || files::saveRefusedBeside(spec, report, std::string(fileName), dest, capacity))
        return files::kNotCreatable;
    XmlInput in;
    in.instrument = spec <= GetNumberOfLocalPorts();
    if (in.instrument) {
        const Instrument i = instrumentOf(GetCardType(0, spec), GetCardFlavor(0, spec));
        in.type = i.type;
        in.maker = i.maker;
        in.model = i.model;
        char serial[256] = {};
        GetSerialNumber(0, spec, serial);
        serial[255] = 0;
        in.serial = serial;
    }
    in.startDateTime = rec->StartDateTime;
    in.comment = base::getShortString(rec->Comment);
    in.liveTime = GetLiveTime(0, spec);
    in.realTime = GetRealTime(0, spec);
    const int32_t length = std::max(GetSpectrumLength(0, spec), 0);
    // One snapshot of the counts of one layout, as every save takes them: a
    // spectrum that became shorter meanwhile is saved with the channels its
    // layout holds.
    std::vector<int32_t> counts(static_cast<size_t>(length), 0);
    int32_t inLayout = length;
    acq::snapshotCurrentCountsInto(spec, length, counts.data(), &inLayout);
    const bool keptResizing = inLayout < 0;
    counts.resize(std::min(counts.size(), static_cast<size_t>(std::max(inLayout, 0))));
    in.counts = counts;
    std::copy(rec->EnergyCoeff, rec->EnergyCoeff + 4, in.energyCoeff);
    const std::string document = xmlDocument(in);

    std::string name(fileName);
    if (name.empty())
        name = base::getShortString(rec->SpectrumName);
    if (name.empty())
        name = "Noname.xml";
    bool folderFound = false;
    const std::string path =
        files::withFolderSpelling(files::inSpectrumFolder(spec, xmlFileName(name)), folderFound);
    if (keptResizing) {
        files::reportFailure(report, files::kMsgNotCreatable, path, dest, capacity,
                             files::kResizedAllTheWhile);
        return files::kNotCreatable;
    }
    const std::string folder = files::folderName(path);
    if (!folderFound) {
        files::reportFailure(report, files::kMsgFolderMissing, folder, dest, capacity);
        return files::kFolderMissing;
    }
    const bool tried = path.size() <= files::kMaxFileName;
    const bool ok =
        tried && files::writeAtomically(path, false, [&](files::SaveOutput &f, std::string_view) {
            return f.write(document);
        });
    if (!ok) {
        files::reportFailure(report, files::kMsgNotCreatable, path, dest, capacity,
                             tried ? files::lastRefusal() : std::string());
        return files::kNotCreatable;
    }
    return files::kWritten;
}

} // namespace core::xml

QUMA_EXPORT int32_t SaveXMLSpectrum(int32_t Spec, const char *FileName, int32_t Report, char *Dest)
{
    return core::acq::guarded<int32_t>(core::files::kNotCreatable, [&] {
        return core::xml::saveXml(Spec, FileName ? FileName : "", Report, Dest, 256);
    });
}
