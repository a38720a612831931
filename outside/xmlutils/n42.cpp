// N42.42 writer.
#include "n42.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/export.h"
#include "base/datetime.h"
#include "base/shortstring.h"

// The core library's exports, resolved when the core has loaded this library.
#pragma weak GetSpectrumRecord
#pragma weak GetSpectrumAddress

namespace xmlu {
namespace {

// Offsets of the fields read from the core's spectrum record.
constexpr int32_t kRecordSize = 52392;
constexpr size_t kLength = 0, kRealTime = 1728, kLiveTime = 1736, kEnergyCoeff = 1752;
constexpr size_t kSpectrumName = 51088, kStartDateTime = 52368;

std::string shortText(const unsigned char *s) { return base::getShortString(s); }

std::string number(double v, const char *format = "%.6g")
{
    char text[64];
    std::snprintf(text, sizeof text, format, std::isfinite(v) ? v : 0.0);
    return text;
}

std::string duration(double seconds)
{
    return "PT" + number(seconds < 0 ? 0 : seconds, "%.3f") + "S";
}

std::string isoDateTime(double dt)
{
    return base::formatDateTime("yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss", dt);
}

std::string element(const std::string &name, const std::string &cp1252)
{
    return "<" + name + ">" + xmlText(cp1252) + "</" + name + ">";
}

std::string channelData(const int32_t *counts, size_t n)
{
    std::string out;
    out.reserve(n * 4);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += std::to_string(counts[i]);
    }
    return out;
}

// Names of the information texts, in the order of the record.
const char *const kInfoNames[32] = {
    "Firmware", "Hardware", "DetectorType", "DetectorLength", "DetectorDiameter",
    "BuiltInSrcType", "BuiltInSrcActivity", "HousingType", "GMType", "He3Pressure",
    "He3Length", "He3Diameter", "ModMaterial", "ModVolume", "ModThickness",
    "LastSourceStabDate", "LastSourceStabTime", "LastSourceStabFG", "LastCalibDate",
    "LastCalibTime", "LastCalibSource", "LastCalibFG", "LastCalibFWHM", "LastCalibTemp",
    "StabilType", "StartupStatus", "TemperatureBoard", "TemperatureBoardRange",
    "BatteryVoltage", "Uptime", "DoseRate", "DoseRateMax20min"};

std::string characteristic(const std::string &name, const std::string &value)
{
    return "      <Characteristic>" + element("CharacteristicName", name)
           + element("CharacteristicValue", value)
           + "<CharacteristicValueUnits>unit-less</CharacteristicValueUnits>"
             "<CharacteristicValueDataClassCode>string</CharacteristicValueDataClassCode>"
             "</Characteristic>\r\n";
}

} // namespace

std::string xmlText(const std::string &cp1252)
{
    std::string out;
    for (char c : cp1252) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters other than tab, LF and CR are not allowed in XML.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                continue;
            out += c;
        }
    }
    return base::cp1252ToUtf8(out);
}

std::string formatN42(const Spectrum &s, const HandheldInfo &info)
{
    std::string x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    x += "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\r\n";
    x += "  " + element("RadInstrumentDataCreatorName", "winQUMA32") + "\r\n";
    x += "  <RadInstrumentInformation id=\"RadInstrumentInformation-1\">\r\n";
    x += "    " + element("RadInstrumentManufacturerName", "Unknown") + "\r\n";
    x += "    " + element("RadInstrumentIdentifier", shortText(info.SerialText)) + "\r\n";
    x += "    " + element("RadInstrumentModelName", "Handheld identifier") + "\r\n";
    x += "    <RadInstrumentClassCode>Radionuclide Identifier</RadInstrumentClassCode>\r\n";
    for (int k = 0; k < 2; ++k) {
        x += "    <RadInstrumentVersion>" + element("RadInstrumentComponentName", kInfoNames[k])
             + element("RadInstrumentComponentVersion",
                       info.InfoValid ? shortText(info.InfoText[k]) : std::string())
             + "</RadInstrumentVersion>\r\n";
    }
    x += "    <RadInstrumentCharacteristics>\r\n";
    if (info.InfoValid)
        for (int k = 2; k < 32; ++k)
            x += characteristic(kInfoNames[k], shortText(info.InfoText[k]));
    if (info.NeutronValid)
        x += characteristic("NeutronCounts", shortText(info.NeutronCounts));
    x += characteristic("ReachbackAddress", shortText(info.ReachbackAddress));
    x += characteristic("ReachbackAccount", shortText(info.ReachbackAccount));
    x += "    </RadInstrumentCharacteristics>\r\n";
    x += "  </RadInstrumentInformation>\r\n";
    x += "  <RadDetectorInformation id=\"RadDetectorInformation-1\">"
         "<RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode>"
         "<RadDetectorKindCode>Other</RadDetectorKindCode>"
         + element("RadDetectorDescription", info.InfoValid ? shortText(info.InfoText[2]) : "")
         + "</RadDetectorInformation>\r\n";
    x += "  <EnergyCalibration id=\"EnergyCalibration-1\"><CoefficientValues>"
         + number(s.energyCoeff[0], "%.10g") + " " + number(s.energyCoeff[1], "%.10g") + " "
         + number(s.energyCoeff[2], "%.10g") + "</CoefficientValues></EnergyCalibration>\r\n";

    x += "  <RadMeasurement id=\"RadMeasurement-1\">\r\n";
    x += "    " + element("Remark", s.name) + "\r\n";
    x += "    <MeasurementClassCode>Foreground</MeasurementClassCode>\r\n";
    if (s.startDateTime != 0)
        x += "    <StartDateTime>" + isoDateTime(s.startDateTime) + "</StartDateTime>\r\n";
    x += "    <RealTimeDuration>" + duration(s.realTime) + "</RealTimeDuration>\r\n";
    x += "    <Spectrum id=\"Spectrum-1\" radDetectorInformationReference="
         "\"RadDetectorInformation-1\" energyCalibrationReference=\"EnergyCalibration-1\">\r\n";
    x += "      <LiveTimeDuration>" + duration(s.liveTime) + "</LiveTimeDuration>\r\n";
    x += "      <ChannelData compressionCode=\"None\">"
         + channelData(s.counts.data(), s.counts.size()) + "</ChannelData>\r\n";
    x += "    </Spectrum>\r\n";
    x += "  </RadMeasurement>\r\n";

    if (info.BackgroundValid) {
        const size_t n = static_cast<size_t>(
            std::clamp<int32_t>(info.BackgroundLength, 0, 2048));
        x += "  <RadMeasurement id=\"RadMeasurement-2\">\r\n";
        x += "    <MeasurementClassCode>Background</MeasurementClassCode>\r\n";
        x += "    <RealTimeDuration>" + duration(info.BackgroundRealTime) + "</RealTimeDuration>\r\n";
        x += "    <Spectrum id=\"Spectrum-2\" radDetectorInformationReference="
             "\"RadDetectorInformation-1\" energyCalibrationReference=\"EnergyCalibration-1\">\r\n";
        x += "      <LiveTimeDuration>" + duration(info.BackgroundTime2) + "</LiveTimeDuration>\r\n";
        x += "      <ChannelData compressionCode=\"None\">"
             + channelData(info.BackgroundChannels, n) + "</ChannelData>\r\n";
        x += "    </Spectrum>\r\n";
        x += "  </RadMeasurement>\r\n";
    }

    x += "  <AnalysisResults radMeasurementGroupReferences=\"RadMeasurement-1\">\r\n";
    x += "    <NuclideAnalysisResults>\r\n";
    x += "      " + element("Remark", shortText(info.IDLibrary)) + "\r\n";
    for (const auto &id : info.NuclideID) {
        if (id[0] == 0)
            continue;
        x += "      <Nuclide><NuclideIdentifiedIndicator>true</NuclideIdentifiedIndicator>"
             + element("NuclideName", shortText(id)) + "</Nuclide>\r\n";
    }
    x += "    </NuclideAnalysisResults>\r\n";
    x += "  </AnalysisResults>\r\n";
    x += "</RadInstrumentData>\r\n";
    return x;
}

bool writeN42(const std::string &path, const Spectrum &spectrum, const HandheldInfo &info)
{
    const std::string text = formatN42(spectrum, info);
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace xmlu

QUMA_EXPORT int32_t WriteN4242DataFile(const char *FileName, int32_t Spec, const THandheldInfoRecord *Info)
{
    using namespace xmlu;
    try {
        if (!FileName || !Info || !GetSpectrumRecord || !GetSpectrumAddress)
            return 1;
        auto record = std::make_unique<unsigned char[]>(kRecordSize);
        int32_t size = 0;
        GetSpectrumRecord(Spec, record.get(), &size);
        if (size != kRecordSize)
            return 1;
        auto field = [&](size_t offset, auto &value) {
            std::memcpy(&value, record.get() + offset, sizeof value);
        };
        xmlu::Spectrum s;
        int32_t length = 0;
        field(kLength, length);
        field(kRealTime, s.realTime);
        field(kLiveTime, s.liveTime);
        field(kStartDateTime, s.startDateTime);
        for (int k = 0; k < 3; ++k)
            std::memcpy(&s.energyCoeff[k], record.get() + kEnergyCoeff + 8 * k, 8);
        s.name = base::getShortString(record.get() + kSpectrumName);
        const int32_t *counts = GetSpectrumAddress(Spec);
        if (length < 0 || length > 65536 || (length > 0 && !counts))
            return 1;
        s.counts.assign(counts, counts + length);
        xmlu::HandheldInfo info;
        std::memcpy(&info, Info, sizeof info);
        return xmlu::writeN42(FileName, s, info) ? 0 : 22;
    } catch (...) {
        return 1;
    }
}
