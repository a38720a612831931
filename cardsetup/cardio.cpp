#include "cardsetup/cardio.h"

#include "cardsetup/table.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace cardsetup {
namespace {

constexpr int64_t kPortCount = 2;
constexpr int64_t kCardKind = 36;
constexpr int64_t kWriteParameter = 90;
constexpr int64_t kReadParameter = 90 + 256 * 1;
constexpr int64_t kCommit = 91;
constexpr int64_t kPrepareUpload = 91 + 256 * 1;
constexpr int64_t kStoreFlash = 92;
constexpr int64_t kLoadEprom = 93;

struct Registers {
    int64_t scratch = 0, port = 0, spectrum = 0, buffer = 0, data = 0, dx = 0, cx = 0, bx = 0,
            ax = 0, frame = 0, commandId = 0;
    uint8_t set = 0;
};

// Hands the block to the core; false (after the message) when the call failed.
// The driver answers AX = -1 when it could not take the command now, and
// Data = -1 when the card was busy; both leave everything else, and the
// block is sent again (a bounded number of times).
bool call(Registers &r)
{
    try {
        const Registers sent = r;
        for (int attempt = 0; attempt < 200; ++attempt) {
            r = sent;
            SWI(&r.scratch, &r.port, &r.spectrum, &r.buffer, &r.data, &r.dx, &r.cx, &r.bx, &r.ax,
                &r.frame, &r.commandId, &r.set);
            if (r.ax != -1 && r.data != -1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        throw std::runtime_error("the driver did not take the command");
    } catch (...) {
        showMessage("FEHLER: Kann Funktion nicht ausführen!");
        return false;
    }
}

Registers onSelectedPort(int64_t command)
{
    Registers r;
    r.ax = command;
    r.port = state().SelectedPort;
    r.set = static_cast<uint8_t>(state().ParameterSet);
    return r;
}

} // namespace

void WriteCardParameter(int n, int v)
{
    const std::string &text =
        state().ParamTable.at(static_cast<size_t>(n)).Values.at(static_cast<size_t>(v));
    const auto value = parseHex(text);
    if (!value)
        throw std::invalid_argument("'$" + text + "' is not a valid integer value");
    Registers r = onSelectedPort(kWriteParameter);
    r.bx = n;
    r.cx = *value;
    call(r);
}

void ReadCardParameter(int n, int v)
{
    Registers r = onSelectedPort(kReadParameter);
    r.bx = n;
    if (call(r))
        state().ParamTable.at(static_cast<size_t>(n)).Values.at(static_cast<size_t>(v)) =
            formatHex(r.cx, 6);
}

void CommitCardParameters()
{
    Registers r = onSelectedPort(kCommit);
    call(r);
}

void PrepareCardUpload()
{
    Registers r = onSelectedPort(kPrepareUpload);
    call(r);
}

void LoadCardFromEprom()
{
    Registers r = onSelectedPort(kLoadEprom);
    call(r);
}

int GetCardPortCount()
{
    Registers r;
    r.ax = kPortCount;
    return call(r) ? static_cast<int32_t>(r.bx & 0xFFFFFFFF) : 0;
}

void StoreCardsToFlash()
{
    Registers r;
    r.ax = kStoreFlash;
    r.set = static_cast<uint8_t>(state().ParameterSet);
    call(r);
}

bool CheckCardKind(int port)
{
    Registers r;
    r.ax = kCardKind;
    r.port = port;
    if (!call(r))
        return false;
    const char letter = static_cast<char>(r.cx & 0xFF);
    if (!cards::has(letter, cards::CardSetupParameters))
        return false;
    state().CardIsE = cards::has(letter, cards::CardSetupE);
    return true;
}

bool uploadCard(int index)
{
    if (!CheckCardKind(state().SelectedPort))
        return false;
    if (!state().CardIsE)
        PrepareCardUpload();
    for (int n = 0; n < kParamCount; ++n)
        ReadCardParameter(n, index);
    return true;
}

bool downloadCard(int index)
{
    if (!CheckCardKind(state().SelectedPort))
        return false;
    for (int n = 0; n < kParamCount; ++n)
        WriteCardParameter(n, index);
    if (!state().CardIsE)
        CommitCardParameters();
    return true;
}

bool loadCardFromEprom(int index)
{
    if (!CheckCardKind(state().SelectedPort) || state().CardIsE)
        return false;
    LoadCardFromEprom();
    for (int n = 0; n < kParamCount; ++n)
        ReadCardParameter(n, index);
    return true;
}

void showMessage(const std::string &text)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                        QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
    } else {
        std::fprintf(stderr, "zemxbox32: %s\n", text.c_str());
    }
}

void showException(const std::exception &e) { showMessage(e.what()); }

} // namespace cardsetup
