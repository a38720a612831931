// The doors of the main program besides its window messages: the DDE
// conversations, the script editor's mailslot, the event-builder request and
// the networked handheld's connection.
#include "app/analysis/naiform.h"
#include "app/shell/qumawin.h"

#include "app/shell/kordel.h"
#include "app/shell/messages.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "include/Qumascript32.h"
#include "include/qumalimits.h"
#include "platform/dde.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/trace.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

#include <cctype>

namespace shell {

namespace {

using base::upper;

using base::trim;

// A port number of the interpreter's range 0..98 on line 1 of a macro.
std::optional<int32_t> portLine(const std::vector<std::string> &lines)
{
    if (lines.size() < 2)
        return std::nullopt;
    int32_t port = 0;
    if (!base::parseInt32(trim(lines[1]), port) || port < 0 || port > 98)
        return std::nullopt;
    return port;
}

} // namespace

// DDE "Kordelcommand": KORDEL queues its second line as a procedure command
// line; ACTIVEBATCH answers the procedure running on a port; CANCELBATCH
// raises a port's cancel request. Macros from other programs do not count as
// operator activity, so they leave the automatic logout as it is.
bool QumaWin::kordelcommandExecuteMacro(const std::vector<std::string> &lines)
{
    if (lines.empty())
        return false;
    const std::string word = upper(trim(lines[0]));
    if (word == "KORDEL") {
        if (lines.size() > 1 && !trim(lines[1]).empty()) {
            if (lines[1].size() > kAtomTextMax) {
                log("KORDEL macro refused: line too long");
                return false;
            }
            kordel::appendCommandLine(lines[1]);
        }
        return true;
    }
    if (word == "ACTIVEBATCH") {
        std::string answer = "ERROR";
        if (const auto port = portLine(lines)) {
            char name[256] = {0};
            GetProcName(*port, name);
            answer = name[0] ? std::string(name) : std::string("NIL");
        }
        kordelServer->advise(kKordelAnswerItem, answer);
    } else if (word == "CANCELBATCH") {
        if (const auto port = portLine(lines)) {
            kordelServer->advise(kKordelAnswerItem, "");
            kordel::setCancelRequest(*port, 1);
        } else {
            kordelServer->advise(kKordelAnswerItem, "ERROR");
        }
    }
    return true;
}

// DDE "Najcalccommand": NAJCALC with a command line for the NaI calculation.
// An empty command line is refused, and so is a macro while a calculation
// form exists. A normal run and a quality check end inside this call.
bool QumaWin::najcalccommandExecuteMacro(const std::vector<std::string> &lines)
{
    if (lines.size() < 2 || upper(trim(lines[0])) != "NAJCALC" || trim(lines[1]).empty() ||
        analysis::NaiForm::instance())
        return false;
    const analysis::NaiParse parse = analysis::ParseNajcalcCommandLine(lines[1].c_str());
    if (parse.outcome == analysis::NaiParse::Outcome::ConversionError) {
        log("NAJCALC: not a number after " + parse.option + "=");
        return false;
    }
    if (parse.outcome == analysis::NaiParse::Outcome::MissingOption)
        return false;
    return analysis::NaiForm::create(parse.settings) != nullptr;
}

// One message of the script editor's mailslot per call: CLOSE, the two
// script words and the completion request.
void QumaWin::readScriptEditorMailslot()
{
    if (!scriptInput || scriptInput->count() == 0)
        return;
    const std::optional<std::string> message = scriptInput->readText(0);
    if (!message)
        return;
    const std::string &t = *message;
    const std::string u = upper(t);
    const auto execute = scriptModule ? QUMA_ENTRY(*scriptModule, ExecuteScript) : nullptr;
    if (u == "CLOSE") {
        scriptOutputOpen = false;
    } else if (u.rfind("EXECUTEVBSCRIPT", 0) == 0 || u.rfind("EXECUTEJSCRIPT", 0) == 0) {
        const bool vb = u[7] == 'V'; // EXECUTEVBSCRIPT or EXECUTEJSCRIPT
        const size_t skip = vb ? 16 : 15;
        if (execute)
            execute(t.size() > skip ? t.substr(skip).c_str() : "", vb ? 1 : 2);
        else
            log("ExecuteScript not assigned");
    } else if (u.rfind("GETOBJECTPROPERTIES", 0) == 0) {
        const std::string object = t.size() > 20 ? t.substr(20) : std::string();
        const auto sizes =
            scriptModule ? QUMA_ENTRY(*scriptModule, GetSizeOfObjectProperties) : nullptr;
        const auto fill = scriptModule ? QUMA_ENTRY(*scriptModule, GetObjectProperties) : nullptr;
        int32_t size1 = 0, size2 = 0;
        if (!sizes || !fill || !sizes(object.c_str(), &size1, &size2) || size1 < 1 || size2 < 1 ||
            size1 > (1 << 24) || size2 > (1 << 24))
            return;
        std::string items(static_cast<size_t>(size1), '\0'), inserts(static_cast<size_t>(size2), '\0');
        if (!fill(items.data(), size1, inserts.data(), size2))
            return;
        items.resize(std::strlen(items.c_str()));
        inserts.resize(std::strlen(inserts.c_str()));
        if (!scriptOutputOpen) {
            scriptOutputOpen = platform::Mailslot::exists(kScriptOutputMailslot);
            if (!scriptOutputOpen) {
                platform::SendDebugMessage("Invalid handle for ScriptEditorOutput");
                platform::SendDebugMessage("OutputMailSlot=0");
                return;
            }
        }
        if (!platform::Mailslot::write(kScriptOutputMailslot,
                                       "OBJECTITEMS=" + items + " OBJECTINSERT=" + inserts)) {
            platform::SendDebugMessage("Writefile failed");
            platform::SendDebugMessage(
                "LastError: the script editor's mailslot did not take the message");
            scriptOutputOpen = false;
        }
    }
}

// Fetches a spectrum from an event-builder server (http or https only) and
// loads it into a spectrum through a temporary file of its own.
void QumaWin::sendEventBuilderRequest(const QString &urlText, int spectrum)
{
    if (eventBuilderReply)
        return;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") ||
        url.host().isEmpty() || !limits::isSpectrum(spectrum)) {
        log("Event builder request refused: " + urlText.left(200).toStdString());
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setTransferTimeout(30000);
    QNetworkReply *reply = network->get(request);
    eventBuilderReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, spectrum] {
        reply->deleteLater();
        eventBuilderReply = nullptr;
        if (reply->error() != QNetworkReply::NoError) {
            const auto e = reply->error();
            if (e < QNetworkReply::ContentAccessDenied) {
                std::string message = reply->errorString().toStdString();
                messageDialog(text(137), message, 16);
            }
            return;
        }
        const QByteArray data = reply->readAll();
        if (data.isEmpty())
            return;
        QTemporaryFile file(QDir::tempPath() + "/EBTemp-XXXXXX.spc");
        if (!file.open() || file.write(data) != data.size() || !file.flush()) {
            log("Event builder: the spectrum could not be stored");
            return;
        }
        const std::string path = base::toCp1252(file.fileName()); // the core's names
        file.close();
        LoadSpectrum(spectrum, path.c_str());
    });
}

// Connects a networked handheld by its address: a port that already has the
// address gets its window; otherwise the instrument-server library is asked.
void QumaWin::connectToTrovenikMk2(const std::string &argument)
{
    const size_t eq = argument.find('=');
    if (eq == std::string::npos)
        return;
    const std::string address = trim(argument.substr(eq + 1));
    for (int p = 1; p <= limits::kPorts; ++p) {
        int32_t index = 0;
        unsigned char buffer[256] = {0};
        GetPortTCPInfo(p, &index, buffer, 255);
        const std::string portAddress = base::getShortString(buffer);
        platform::SendDebugMessage("IPAddr= " + portAddress + " Line= " + address);
        if (portAddress == address) {
            openSpectrumWindow(p);
            platform::SendDebugMessage("CreateWindows called. i=" + std::to_string(p));
            if (QMdiSubWindow *w = spectrumWindow(p))
                mdi->setActiveSubWindow(w);
            return;
        }
    }
    if (!orbaltModule) {
        log("Handheld " + address + ": no instrument-server library");
        return;
    }
    // Not known yet: the server's unregistered instruments go to the next
    // free port, their "MPHA Spectrum" channels first and, a turn later,
    // their "PHA Spectrum" channels.
    getOrbaltInstrumentList(address, true, [this, address](bool) {
        const int port = GetNextFreePort();
        platform::SendDebugMessage("Next Port=" + std::to_string(port));
        if (port == 0)
            return;
        auto registerKind = [this, address, port](const OrbaltLists &found,
                                                  const std::string &kind) {
            unsigned char server[256] = {0}, name[256] = {0}, channel[256] = {0};
            base::putShortString(server, address);
            base::putShortString(channel, kind);
            for (size_t i = 0; i < found.channels.size(); ++i) {
                if (found.channels[i] != kind)
                    continue;
                base::putShortString(name, found.instruments[i]);
                OrbaltRegisterInstrument(server, name, channel, port);
                st.handheldRegistered = true;
            }
        };
        const OrbaltLists found = orbalt;
        registerKind(found, "MPHA Spectrum");
        QTimer::singleShot(OrbaltListReader::turnMs(), this,
                           [registerKind, found] { registerKind(found, "PHA Spectrum"); });
    });
}

// Reads the server's instrument lists into the main window's lists, waiting
// for the server with a timer (OrbaltListReader).
void QumaWin::getOrbaltInstrumentList(const std::string &server, bool unregistered,
                                      std::function<void(bool found)> done)
{
    auto *reader = new OrbaltListReader(this);
    auto *lists = new OrbaltLists;
    connect(reader, &OrbaltListReader::finished, this,
            [this, reader, lists, done = std::move(done)](bool found) {
                orbalt = *lists;
                delete lists;
                reader->deleteLater();
                if (done)
                    done(found);
            });
    reader->start(server, unregistered, lists);
}

} // namespace shell
