#pragma once
// The core library as the transfer program uses it: loaded by name and
// bound entry by entry. The program must be the core library's first
// process on this installation (the one that created its shared memory and
// so loaded the driver that reaches the handheld); a later process only
// reads what the first one's instruments deliver.
//
// Every call goes through a bound entry; the entries the program can do
// without answer as if the instrument had nothing when they are missing.
#include "programs/transfer/dialogue.h"

#include "include/Qumaint32.h"
#include "platform/module.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <string>

namespace transfer {

class CoreLink : public Handheld {
public:
    enum class Loaded { Ok, Missing, NotFirst };

    // Loads the library and checks that this process is its first;
    // hostWindow (a bus target) receives the library's messages. Missing
    // (error says why) when the library or one of the entries the program
    // cannot do without is missing; NotFirst when another process holds it
    // (the library is released again in both cases).
    Loaded load(int64_t hostWindow, std::string &error);
    void release();
    bool loaded() const { return module != nullptr; }

    // The handheld's port: the first port with a Trovenik, else port 1.
    int port() const { return handheldPort; }

    // Main and second-table texts and socket error texts of the bound
    // language module ("" without one).
    QString text(int number) const;
    QString text2(int number) const;
    // Empty when the core has no third table (the caller's fallback shows).
    QString text3(int number) const;
    QString socketText(int code) const;
    // Hands a loaded language module to the library.
    void setLanguage(platform::Module *language);

    // The serial text as read; "0" without the entry.
    std::string serialNumber() const override;
    int64_t storedSpectra() const override;
    // The instrument answers (true without the entry).
    bool instrumentThere() const;
    // Reads every stored spectrum into folder as ".spc" and ".N42" files;
    // the port's spectrum folder is the same afterwards. The library's
    // answer (0 done), or 1 without the entry.
    int32_t loadAllSpectra(const std::string &folder) override;
    void setReachbackContact(const std::string &operatorName, const std::string &voicePhone);

    // ByteChannel: the handheld's port.
    void send(uint8_t byte) override;
    bool receive(uint8_t &byte) override;

private:
    std::unique_ptr<platform::Module> module;
    int handheldPort = 1;

    decltype(&::CheckFirstInstance) checkFirstInstance = nullptr;
    decltype(&::SetLangString) setLangString = nullptr;
    decltype(&::SetLang2String) setLang2String = nullptr;
    decltype(&::SetLang3String) setLang3String = nullptr;
    decltype(&::SendVelkrin) sendVelkrin = nullptr;
    decltype(&::ReceiveVelkrin) receiveVelkrin = nullptr;
    decltype(&::GetSerialNumber) getSerialNumber = nullptr;
    decltype(&::GetVelkrinNumberOfSpecs) getVelkrinNumberOfSpecs = nullptr;
    decltype(&::LoadVelkrinAllSpecs) loadVelkrinAllSpecs = nullptr;
    decltype(&::GetSpectrumPath) getSpectrumPath = nullptr;
    decltype(&::SetSpectrumPath) setSpectrumPath = nullptr;
    decltype(&::LoadLanguageDllFunctions) loadLanguageDllFunctions = nullptr;
    decltype(&::GetVelkrinStatus) getVelkrinStatus = nullptr;
    decltype(&::SetReachbackConnectionInformation) setReachbackConnectionInformation = nullptr;
    decltype(&::SetTCPErrorString) setTCPErrorString = nullptr;
    decltype(&::GetPortPointer) getPortPointer = nullptr;
    decltype(&::GetCardType) getCardType = nullptr;
};

} // namespace transfer
