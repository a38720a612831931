#include "programs/transfer/corelink.h"

#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"

namespace transfer {

namespace {

QString shortText(const unsigned char *buffer)
{
    return base::fromCp1252(base::getShortString(buffer));
}

} // namespace

CoreLink::Loaded CoreLink::load(int64_t hostWindow, std::string &error)
{
    release();
    std::unique_ptr<platform::Module> m = platform::Module::load("Qumaint32");
    if (!m) {
        error = platform::Module::lastError();
        return Loaded::Missing;
    }
    checkFirstInstance = QUMA_ENTRY(*m, CheckFirstInstance);
    setLangString = QUMA_ENTRY(*m, SetLangString);
    setLang2String = QUMA_ENTRY(*m, SetLang2String);
    setLang3String = QUMA_ENTRY(*m, SetLang3String); // optional: a core before the third table
    sendVelkrin = QUMA_ENTRY(*m, SendVelkrin);
    receiveVelkrin = QUMA_ENTRY(*m, ReceiveVelkrin);
    getSerialNumber = QUMA_ENTRY(*m, GetSerialNumber);
    getVelkrinNumberOfSpecs = QUMA_ENTRY(*m, GetVelkrinNumberOfSpecs);
    loadVelkrinAllSpecs = QUMA_ENTRY(*m, LoadVelkrinAllSpecs);
    getSpectrumPath = QUMA_ENTRY(*m, GetSpectrumPath);
    setSpectrumPath = QUMA_ENTRY(*m, SetSpectrumPath);
    loadLanguageDllFunctions = QUMA_ENTRY(*m, LoadLanguageDllFunctions);
    getVelkrinStatus = QUMA_ENTRY(*m, GetVelkrinStatus);
    setReachbackConnectionInformation = QUMA_ENTRY(*m, SetReachbackConnectionInformation);
    setTCPErrorString = QUMA_ENTRY(*m, SetTCPErrorString);
    getPortPointer = QUMA_ENTRY(*m, GetPortPointer);
    getCardType = QUMA_ENTRY(*m, GetCardType);
    if (!checkFirstInstance || !setLangString || !setLang2String || !sendVelkrin ||
        !receiveVelkrin) {
        error = m->path() + " lacks an entry the program needs";
        *this = CoreLink();
        return Loaded::Missing;
    }
    if (!checkFirstInstance(hostWindow)) {
        *this = CoreLink();
        return Loaded::NotFirst;
    }
    module = std::move(m);
    // Every device port on the logical port of its number, as the main
    // program starts; the handheld is the first Trovenik among them.
    handheldPort = 1;
    if (getPortPointer && getCardType) {
        uint16_t count = 0;
        getPortPointer(1, 0, &count);
        for (int p = 1; p <= limits::kPorts && p <= count; ++p) {
            if (cards::has(getCardType(p, 0), cards::TransferredHandheld)) {
                handheldPort = p;
                break;
            }
        }
    }
    return Loaded::Ok;
}

void CoreLink::release() { *this = CoreLink(); }

QString CoreLink::text(int number) const
{
    unsigned char buffer[256] = {0};
    if (setLangString)
        setLangString(buffer, static_cast<uint8_t>(number));
    return shortText(buffer);
}

QString CoreLink::text2(int number) const
{
    unsigned char buffer[256] = {0};
    if (setLang2String)
        setLang2String(buffer, static_cast<uint8_t>(number));
    return shortText(buffer);
}

QString CoreLink::text3(int number) const
{
    unsigned char buffer[256] = {0};
    if (setLang3String && number >= 0 && number <= 0xFFFF)
        setLang3String(buffer, static_cast<uint16_t>(number));
    return shortText(buffer);
}

QString CoreLink::socketText(int code) const
{
    unsigned char buffer[256] = {0};
    if (setTCPErrorString)
        setTCPErrorString(buffer, static_cast<uint16_t>(code));
    return shortText(buffer);
}

void CoreLink::setLanguage(platform::Module *language)
{
    if (loadLanguageDllFunctions)
        loadLanguageDllFunctions(language);
}

std::string CoreLink::serialNumber() const
{
    if (!getSerialNumber)
        return "0";
    char buffer[256] = {0};
    getSerialNumber(handheldPort, 0, buffer);
    buffer[255] = 0;
    return buffer;
}

int64_t CoreLink::storedSpectra() const
{
    return getVelkrinNumberOfSpecs ? getVelkrinNumberOfSpecs(handheldPort, 0) : 0;
}

bool CoreLink::instrumentThere() const
{
    return !getVelkrinStatus || getVelkrinStatus(handheldPort, handheldPort) == 1;
}

int32_t CoreLink::loadAllSpectra(const std::string &folder)
{
    if (!loadVelkrinAllSpecs)
        return 1;
    char kept[256] = {0};
    if (getSpectrumPath)
        getSpectrumPath(handheldPort, kept);
    kept[255] = 0;
    if (setSpectrumPath)
        setSpectrumPath(handheldPort, folder.c_str());
    const int32_t result = loadVelkrinAllSpecs(handheldPort, handheldPort);
    if (setSpectrumPath)
        setSpectrumPath(handheldPort, kept);
    return result;
}

void CoreLink::setReachbackContact(const std::string &operatorName, const std::string &voicePhone)
{
    if (!setReachbackConnectionInformation)
        return;
    unsigned char name[256], phone[256];
    base::putShortString(name, operatorName);
    base::putShortString(phone, voicePhone);
    setReachbackConnectionInformation(name, phone);
}

void CoreLink::send(uint8_t byte)
{
    if (sendVelkrin)
        sendVelkrin(handheldPort, 0, byte);
}

bool CoreLink::receive(uint8_t &byte)
{
    int32_t value = 0;
    if (!receiveVelkrin || receiveVelkrin(handheldPort, 0, &value) == 0)
        return false;
    byte = static_cast<uint8_t>(value & 0xFF);
    return true;
}

} // namespace transfer
