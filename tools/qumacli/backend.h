#pragma once
// What the harness needs of an acquisition system, from the core library's
// exports (the normal road) or, when the core cannot be loaded, from the
// driver's command entry directly.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/runloss.h"

namespace qumacli {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    virtual int portCount() = 0;
    virtual char cardType(int port) = 0;
    virtual void clear(int port) = 0;
    virtual void presetRealTime(int port, double seconds) = 0;
    virtual void startStop(int port, bool start) = 0;
    virtual bool running(int port) = 0;
    virtual double realTime(int port) = 0;
    virtual double liveTime(int port) = 0;
    virtual std::vector<int32_t> channels(int port) = 0;
    // What the port's last run lost as its driver counted it; false when the
    // port never ran or the backend cannot tell.
    virtual bool runLoss(int port, base::RunLoss &loss) = 0;
    // Whether the backend saves spectra itself (the core's writer); without
    // one the harness writes the file.
    virtual bool hasWriter() const = 0;
    // Saves the port's spectrum with the backend's writer; false when it
    // refused or failed (it has said why).
    virtual bool save(int port, const std::string &file) = 0;
};

std::unique_ptr<Backend> coreBackend(std::string &why);
std::unique_ptr<Backend> driverBackend(std::string &why);

// Writes one block of a ".spc" spectrum text file (header, then the counts)
// through a temporary file and a rename; a file name that stands for no
// regular file is refused with why set.
bool writeSpc(const std::string &file, const std::string &name, const std::vector<int32_t> &counts,
              double realTime, double liveTime, double startDateTime, double stopDateTime,
              std::string &why);

} // namespace qumacli
