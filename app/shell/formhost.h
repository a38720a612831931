#pragma once
// What the main window gives the forms of the instrument and analysis
// folders: its message boxes and help, the actual port and the folders of
// the installation, the optional libraries it has loaded and the pace of its
// timers. The forms reach the main window only through this interface; the
// main window is its one implementation. Without a main window (a form
// tested alone) formHost() is null and each form falls back on the core.
#include <cstdint>
#include <string>

namespace platform {
class Module;
} // namespace platform

namespace shell {

class FormHost {
public:
    // Questions and errors with the language module's button texts; returns
    // the button's id (1 OK, 2 Cancel, 6 Yes, 7 No).
    virtual int messageDialog(const std::string &caption, const std::string &text,
                              uint32_t flags) = 0;
    // A help request for a help context; returns whether help was given.
    virtual bool helpRequest(int context) = 0;
    // Brings slowed-down refresh and global timers back to their full rate.
    virtual void wakeTimers() = 0;
    virtual int actualPort() const = 0;
    // The configuration and setup folders, with their trailing separator.
    virtual std::string configDirectory() const = 0;
    virtual std::string setupDirectory() const = 0;
    // The Pelkaro box library when it was loaded, else null.
    virtual platform::Module *pelkaroBoxLibrary() const = 0;
    // A form erased the counts of spectrum s (a clear, a new length): the
    // name of the file they came from, or were saved to, is dropped.
    virtual void countsErased(int s) = 0;

protected:
    ~FormHost() = default;
};

// The host of the process's forms (the main window); null before it exists.
FormHost *formHost();

} // namespace shell
