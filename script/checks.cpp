#include "script/checks.h"

#include "base/cp1252.h"
#include "core/records.h"
#include "include/Qumaint32.h"
#include "script/context.h"

namespace script {

namespace {

bool inRange(int value, int low, int high, const char *what)
{
    if (value >= low && value <= high)
        return true;
    raiseError(QStringLiteral("%1 %2 is outside %3..%4").arg(what).arg(value).arg(low).arg(high));
    return false;
}

// The error of a member that this process cannot carry out, when another
// holds the counts and the instruments.
bool heldHere(const char *what, const char *held)
{
    char holder[256] = {};
    bool elsewhere;
    {
        auto lock = lockCore();
        elsewhere = CountsHeldElsewhere(holder);
    }
    if (!elsewhere)
        return true;
    raiseError(
        QStringLiteral("%1 cannot be carried out here: %2 %3").arg(what, fromCore(holder), held));
    return false;
}

} // namespace

bool checkCountsHere(const char *what)
{
    return heldHere(what, "holds the counts of this installation's spectra");
}

bool checkInstrumentsHere(const char *what)
{
    return heldHere(what, "drives the instruments of this installation");
}

bool checkPort(int port) { return inRange(port, 1, core::kMaxPort, "Port number"); }

bool checkSpectrum(int spec) { return inRange(spec, 1, core::kMaxPort, "Spectrum number"); }

bool checkWindow(int window) { return inRange(window, 1, core::kMaxPort, "Window number"); }

bool checkWindowOrAll(int window) { return inRange(window, -1, core::kMaxPort, "Window number"); }

bool checkChannel(int spec, int channel)
{
    int32_t length;
    {
        auto lock = lockCore();
        length = GetSpectrumLength(0, spec);
    }
    return inRange(channel, 0, length - 1, "Channel");
}

bool checkRoi(int roi) { return inRange(roi, 0, core::kRoiSlots - 1, "ROI number"); }

bool checkFileName(const QString &name)
{
    if (base::fitsCp1252(name))
        return true;
    raiseError(base::notInCp1252(name));
    return false;
}

QString fromCore(const char *text) { return base::fromCp1252(text); }

std::string toCore(const QString &text) { return base::toCp1252(text); }

} // namespace script
