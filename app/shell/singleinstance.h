#pragma once
// One main program per user and installation. The first start holds a lock
// for its whole life; a later start hands its arguments to the running
// program's main window and ends.
#include "platform/process.h"

#include <QtCore/QStringList>

#include <string>

namespace shell {

// The main program's lock of this user's installation; held until destroyed.
class InstanceLock : public platform::InstanceLock {
public:
    InstanceLock() : platform::InstanceLock("winquma32") {}
    bool first() const { return held(); }
};

enum class HandOver {
    Done,     // every argument that names a spectrum file or handheld went over
    NoWindow, // no main window appeared within the time-out: nothing was sent
    NoAnswer, // the main window did not answer within the time-out
};

// A second start: sends each argument that names a spectrum file
// (QM_OPEN_SPECTRUM_FILE) in order, or the first one that names a handheld
// (QM_CONNECT_TROVENIK_MK2, and then no further one). Never waits longer
// than timeoutMs in all.
HandOver handOverArguments(const QStringList &arguments, int timeoutMs);

} // namespace shell
