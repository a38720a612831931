// Port bookkeeping in the driver profile (positions by serial number, saved
// parameter sets) and the parameter file "config\hwpara.xml".
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QXmlStreamReader>

#include "base/paths.h"
#include "base/savetarget.h"
#include "driver/driver.h"
#include "driver/zemx/zemx.h"
#include "include/cardtraits.h"
#include "platform/registry.h"

namespace drv::zemx {

namespace {

std::string keyOf(const std::string &section)
{
    return "SOFTWARE\\ostrova\\qumadrv32wdm\\" + section;
}

platform::Registry &machine()
{
    static platform::Registry reg(platform::Registry::Hive::LocalMachine);
    return reg;
}

std::string printf3(const char *fmt, int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string legacyText(uint32_t low24)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", low24);
    return buf;
}

const char *typeName(char letter)
{
    const char *name = cards::name(letter, cards::ParameterFile);
    return name ? name : "undefined_type";
}

constexpr const char *kProNames[12] = {
    "HV",       "HV_LIM",          "HV_MOD_LIM", "DAC_OFFSET_SIGN", "DAC_OFFSET", "DAC_MULT_SIGN",
    "DAC_MULT", "ADC_OFFSET_SIGN", "ADC_OFFSET", "ADC_MULT_SIGN",   "ADC_MULT",   "HV_DELAY"};

constexpr const char *kHeader = "<?xml version=\"1.0\" standalone =\"yes\"?>\n";

std::string parameterLine(int id, const char *name, uint32_t value)
{
    char buf[160];
    std::snprintf(
        buf, sizeof buf,
        "<Parameter ID=\"%d\"><Description>%s</Description><Value>0x%.6x</Value></Parameter>\n", id,
        name, value);
    return buf;
}

void calibrationPair(std::string &out, int id, double value)
{
    out += parameterLine(id, kProNames[id], value >= 0 ? 1 : 0);
    double magnitude = std::abs(value * 1000000.0);
    out += parameterLine(id + 1, kProNames[id + 1],
                         static_cast<uint32_t>(static_cast<int64_t>(magnitude)));
}

// The lines of one port's block. A standard board's image is refreshed from
// the card first and carries the fine-gain code in FIN_GAIN_CPY.
std::string portBlock(Driver &d, DrvPortRecord &p, int id)
{
    std::string out = "<Port ID=\"" + std::to_string(id) + "\">\n";
    ZemxPort *z = zemxPort(p);
    if (z && isZemxStandard(p)) {
        const int64_t code = fineGainCode(d, p);
        TransferHWPara(d, p, true);
        z->HwImage[hw::FIN_GAIN_CPY] = static_cast<uint32_t>(code);
        out += "<Type>Zemx Standard</Type>\n";
        for (int i = 0; i < 64; ++i)
            out += parameterLine(i, hw::kNames[i], z->HwImage[static_cast<size_t>(i)]);
    } else if (z && isZemxPro(p)) {
        out += "<Type>Zemx-Pro</Type>\n";
        out += parameterLine(0, kProNames[0], static_cast<uint32_t>(ReadHvActual(d, p)));
        out += parameterLine(1, kProNames[1], static_cast<uint32_t>(p.HvLimit));
        out += parameterLine(2, kProNames[2], static_cast<uint32_t>(p.HvModuleLimit));
        calibrationPair(out, 3, z->HvDacOffset);
        calibrationPair(out, 5, z->HvDacMult);
        calibrationPair(out, 7, z->HvAdcOffset);
        calibrationPair(out, 9, z->HvAdcMult);
        out += parameterLine(11, kProNames[11], static_cast<uint32_t>(z->HvDelay));
    }
    out += "</Port>\n";
    return out;
}

std::string nativePath(const std::string &file)
{
    std::string path = base::toSlashes(file);
    return base::resolvePath(path);
}

// Replaces the file as a whole (through a temporary file in its folder),
// only where it is a regular file the user may write, or is new.
bool replaceFile(const std::string &path, const std::string &text)
{
    std::string why;
    return base::replaceSaveTarget(path, text, why);
}

bool applyBlock(Driver &d, DrvPortRecord &p, const XmlPort &block)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !block.found)
        return false;
    if (block.type == "Zemx Standard" && isZemxStandard(p)) {
        for (const auto &v : block.value)
            if (!v)
                return false;
        if (*block.value[35] != 0)
            z->FineGain = *block.value[35] / 65536.0;
        for (size_t i = 0; i < 64; ++i)
            z->HwImage[i] = *block.value[i];
        TransferHWPara(d, p, false);
        return true;
    }
    if (block.type == "Zemx-Pro" && isZemxPro(p)) {
        for (int i = 1; i <= 11; ++i)
            if (!block.value[static_cast<size_t>(i)])
                return false;
        auto v = [&](int i) { return *block.value[static_cast<size_t>(i)]; };
        auto signedValue = [&](int sign, int magnitude) {
            return (v(sign) == 0 ? -1.0 : 1.0) * v(magnitude) / 1000000.0;
        };
        p.HvLimit = static_cast<int32_t>(v(1));
        p.HvModuleLimit = static_cast<int32_t>(v(2));
        z->HvDacOffset = signedValue(3, 4);
        z->HvDacMult = signedValue(5, 6);
        z->HvAdcOffset = signedValue(7, 8);
        z->HvAdcMult = signedValue(9, 10);
        z->HvDelay = static_cast<int32_t>(v(11));
        return true;
    }
    return false;
}

} // namespace

std::optional<std::string> readWhole(const std::string &path)
{
    // Only a regular file (through its links): a FIFO would hold the caller.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string serialText(uint64_t serial)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%06x%06x", static_cast<unsigned>((serial >> 24) & 0xFFFFFF),
                  static_cast<unsigned>(serial & 0xFFFFFF));
    return buf;
}

void RegisterZemx(int position, uint64_t serial, char letter)
{
    const std::string name = printf3("IniPosition_%03d", position);
    const std::string text = serialText(serial);
    machine().writeString(keyOf("Port_Type"), name, typeName(letter));
    machine().writeQword(keyOf("Serialnumbers"), name, serial);
    if (machine().readDword(keyOf("Registered"), text).value_or(0) == 0)
        machine().writeDword(keyOf("Registered"), text, static_cast<uint32_t>(position));
}

void ResetInstalledMarks(const std::vector<uint64_t> &keep)
{
    for (const std::string &name : machine().valueNames(keyOf("Installed"))) {
        const bool kept = std::any_of(keep.begin(), keep.end(),
                                      [&](uint64_t serial) { return serialText(serial) == name; });
        if (!kept && !machine().writeDword(keyOf("Installed"), name, 0))
            break;
    }
}

void MarkInstalled(uint64_t serial)
{
    machine().writeDword(keyOf("Installed"), serialText(serial), 1);
}

void DropUninstalledRegistrations()
{
    for (const std::string &name : machine().valueNames(keyOf("Installed")))
        if (machine().readDword(keyOf("Installed"), name).value_or(0) == 0)
            machine().deleteValue(keyOf("Registered"), name);
}

int RegisteredPosition(uint64_t serial)
{
    return static_cast<int>(
        machine().readDword(keyOf("Registered"), serialText(serial)).value_or(0));
}

int LegacyRegisteredPosition(uint32_t low24)
{
    return static_cast<int>(
        machine().readDword(keyOf("Registered"), legacyText(low24 & 0xFFFFFF)).value_or(0));
}

bool DropLegacyRegistration(uint32_t low24)
{
    return machine().deleteValue(keyOf("Registered"), legacyText(low24 & 0xFFFFFF));
}

void SaveZemxParaToRegistry(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return;
    TransferHWPara(d, p, true);
    uint32_t mode = 0;
    {
        CardLock lock(*z->card);
        if (lock)
            hi::transferBlock(*z->card, true, 'P', kMbBlock + 32, 1, &mode);
    }
    if (mode == 1)
        z->ConvRange = z->HwImage[hw::CONV_FIN_GAIN] / 80.0;
    else if (z->FineGain != 0)
        z->ConvRange = z->HwImage[hw::CONV_FIN_GAIN] / (z->FineGain * 64);
    z->HwImage[hw::FIN_GAIN_CPY] = static_cast<uint32_t>(static_cast<int64_t>(z->ConvRange));
    const std::string section = keyOf(printf3("PORT%03d", p.PortNumber));
    for (int i = 0; i < 64; ++i)
        machine().writeDword(section, printf3("%02d", i), z->HwImage[static_cast<size_t>(i)]);
}

int LoadZemxParaFromRegistry(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 1;
    TransferHWPara(d, p, true);
    const std::string section = keyOf(printf3("PORT%03d", p.PortNumber));
    for (int i = 0; i < 64; ++i)
        z->HwImage[static_cast<size_t>(i)] = machine()
                                                 .readDword(section, printf3("%02d", i))
                                                 .value_or(z->HwImage[static_cast<size_t>(i)]);
    z->ConvRange = z->HwImage[hw::FIN_GAIN_CPY];
    return 1;
}

std::optional<uint32_t> parseValueText(const std::string &text)
{
    std::string t = text;
    while (!t.empty() &&
           (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
        t.erase(t.begin());
    int base = 10;
    size_t start = 0;
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= t.size())
        return t.empty() || base == 16 ? std::optional<uint32_t>(0) : std::nullopt;
    const char *b = t.c_str() + start;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(b, &end, base);
    if (end == b)
        return 0; // no digits: reads as 0
    return static_cast<uint32_t>(v);
}

XmlPort ReadZemxPortFromXML(int id, const std::string &documentText)
{
    XmlPort result;
    QXmlStreamReader xml(
        QByteArray::fromRawData(documentText.data(), static_cast<qsizetype>(documentText.size())));
    enum class Next { None, Type, Description, Value } next = Next::None;
    bool inside = false;
    int index = -1;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            if (name == u"Port") {
                bool ok = false;
                int portId = xml.attributes().value(QStringLiteral("ID")).toInt(&ok);
                inside = ok && portId == id;
                if (inside)
                    result.found = true;
            } else if (name == u"Parameter") {
                bool ok = false;
                index = xml.attributes().value(QStringLiteral("ID")).toInt(&ok);
                if (!ok)
                    index = -1;
            } else if (name == u"Type") {
                next = Next::Type;
            } else if (name == u"Description") {
                next = Next::Description;
            } else if (name == u"Value") {
                next = Next::Value;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (inside) {
                const std::string text = xml.text().toString().toStdString();
                const bool slot = index >= 0 && index < 64;
                // Texts keep at most 31 characters, as their slots hold.
                if (next == Next::Type)
                    result.type = text.substr(0, 31);
                else if (next == Next::Description && slot)
                    result.description[static_cast<size_t>(index)] = text.substr(0, 31);
                else if (next == Next::Value && slot)
                    result.value[static_cast<size_t>(index)] = parseValueText(text);
            }
            next = Next::None;
            break;
        case QXmlStreamReader::EndElement:
            if (inside && xml.name() == u"Port")
                return result;
            next = Next::None;
            break;
        default:
            break;
        }
    }
    return result;
}

// Export of every Zemx port. Each block carries the port number as its ID,
// the same numbering that the imports and the one-port export use.
int ExportAllZemxPortHWParaToXML(Driver &d, const std::string &file)
{
    std::string text = kHeader;
    text += "<Zemx>\n";
    for (int n = 1; n <= d.portCount(); ++n)
        if (DrvPortRecord *p = d.port(n); p && p->CardType == 'P')
            text += portBlock(d, *p, p->PortNumber);
    text += "</Zemx>";
    return replaceFile(nativePath(file), text) ? 0 : 5;
}

// One port: a new file gets just that port's block; in an existing file the
// port's block is replaced in place and every other line stays as it was.
int ExportZemxPortHWParaToXML(Driver &d, DrvPortRecord &p, const std::string &file)
{
    const std::string path = nativePath(file);
    std::optional<std::string> old = readWhole(path);
    const std::string block = portBlock(d, p, p.PortNumber);
    if (!old) {
        std::string text = std::string(kHeader) + "<Zemx>\n" + block + "</Zemx>";
        return replaceFile(path, text) ? 0 : 5;
    }
    const std::string marker = "<Port ID=\"" + std::to_string(p.PortNumber) + "\">";
    std::string text;
    size_t pos = 0;
    bool skipping = false;
    while (pos < old->size()) {
        size_t end = old->find('\n', pos);
        end = end == std::string::npos ? old->size() : end + 1;
        const std::string line = old->substr(pos, end - pos);
        pos = end;
        if (skipping) {
            if (line.find("</Port>\n") != std::string::npos)
                skipping = false;
            continue;
        }
        if (line.find(marker) != std::string::npos) {
            text += block;
            skipping = line.find("</Port>\n") == std::string::npos;
            continue;
        }
        text += line;
    }
    return replaceFile(path, text) ? 0 : 5;
}

// Import of every Zemx port: each port takes the block with its own port
// number; values never carry over from one block to the next, and a block
// that lacks a value is not applied. The card programs restart once per
// card at the end instead of after every block.
int ImportAllZemxPortHWParaFromXML(Driver &d, const std::string &file)
{
    std::optional<std::string> text = readWhole(nativePath(file));
    if (!text)
        return 5;
    ZemxRestartBlocked = true;
    std::vector<Card *> restarted;
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *p = d.port(n);
        if (!p || p->CardType != 'P')
            continue;
        XmlPort block = ReadZemxPortFromXML(p->PortNumber, *text);
        applyBlock(d, *p, block);
    }
    ZemxRestartBlocked = false;
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *p = d.port(n);
        ZemxPort *z = p ? zemxPort(*p) : nullptr;
        if (!z || !z->card || !isZemxStandard(*p))
            continue;
        if (std::find(restarted.begin(), restarted.end(), z->card.get()) != restarted.end())
            continue;
        restarted.push_back(z->card.get());
        RestartZemxMotherboard(d, *p);
    }
    return 0;
}

int ImportZemxPortHWParaFromXML(Driver &d, DrvPortRecord &p, const std::string &file)
{
    std::optional<std::string> text = readWhole(nativePath(file));
    if (!text)
        return 5;
    XmlPort block = ReadZemxPortFromXML(p.PortNumber, *text);
    if (!block.found)
        return 501;
    applyBlock(d, p, block);
    return 0;
}

} // namespace drv::zemx
