#pragma once
// An instrument family: the hooks through which the driver core reaches it;
// the card type letters it serves are its column of the card-type table
// (include/cardtraits.h). Every hook has a neutral default, so a
// family overrides only what its instruments need. Families never include
// each other; the core reaches them only through this interface and the one
// list in families.cpp.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/qumainit.h"
#include "driver/swiregs.h"
#include "include/cardtraits.h"

namespace drv {

struct DrvPortRecord;
struct DrvSpecRecord;
class Driver;

// A function-table row that a family answers for its own ports. The handler
// returns true when it has handled the call; false lets the general row run.
struct FamilyRow {
    int fn;
    bool (*handler)(Call &);
};

class Family {
public:
    virtual ~Family() = default;
    // Folder name, name in the machine settings and in logs.
    virtual std::string_view name() const = 0;
    // Whether the family drives ports of this card type letter: the letter's
    // family in the card-type table is this one.
    virtual bool serves(char cardType) const { return cards::family(cardType) == name(); }

    // Start-up.
    // Finds the family's devices and enters each in a free position of the
    // port definitions; returns how many ports they take.
    virtual int detect(Driver &, InitConfig &) { return 0; }
    // Probes a port-I/O position (only families that have such cards).
    virtual bool probePosition(Driver &, int /*position*/) { return false; }
    // Family part of the port defaults.
    virtual void setDefaults(Driver &, DrvPortRecord &) {}
    // Card initialisation while the ports are created.
    virtual void initCard(Driver &, DrvPortRecord &) {}
    // Line of the configuration message after " Port number %d is"; empty
    // means the general " a COM:%d device, model %s\n" form.
    virtual std::string configLine(const Driver &, const DrvPortRecord &) const { return {}; }
    // Default channel count of a port's spectrum and family set-up before
    // the first allocation; 0 keeps the count of the previous spectrum.
    virtual int32_t prepareSpectrum(Driver &, DrvPortRecord &) { return 0; }
    // Second pass after every spectrum has its buffer.
    virtual void afterAllocation(Driver &, DrvPortRecord &) {}
    // Opens the family's links once all ports exist (serial start-up).
    virtual void openLinks(Driver &) {}
    // First command of the library (USB spectrum threads).
    virtual void firstCommand(Driver &) {}
    // Releases the port's device at shutdown.
    virtual void shutdownPort(Driver &, DrvPortRecord &) {}

    // Command interface.
    // Pre-dispatch of every command on the family's ports. A family that has
    // one returns true; the command is then complete when it left AX = 0.
    virtual bool preDispatch(Call &) { return false; }
    // Moves input that waits for the port into its receive rings.
    virtual void pumpInput(Driver &, DrvPortRecord &) {}
    // Rows that replace or extend the general function table for the family.
    virtual std::span<const FamilyRow> rows() const { return {}; }
    // Rows the family answers whatever port is selected, before the selected
    // port's family and the general rows (services over all its ports).
    virtual std::span<const FamilyRow> driverRows() const { return {}; }

    // Acquisition services.
    // Switches the converter on before the preset check of a start.
    virtual void converterOn(Driver &, DrvPortRecord &) {}
    // Starts the instrument after the preset check.
    virtual void startInstrument(Driver &, DrvPortRecord &) {}
    // Stops the instrument (converter off).
    virtual void stopInstrument(Driver &, DrvPortRecord &) {}
    // Refreshes the port's running state from the instrument.
    virtual void refreshRunning(Driver &, DrvPortRecord &) {}
    // Arms a time preset (kind 1 real, 2 live) on the instrument. Returns
    // true when the instrument keeps the preset, false when the port poll
    // tests it.
    virtual bool armTimePreset(Driver &, DrvPortRecord &, int /*kind*/, int64_t /*ticks*/)
    {
        return false;
    }
    // Tells the instrument a time preset in whole seconds ("!pr", "!pl").
    virtual void tellTimePreset(Driver &, DrvPortRecord &, int /*kind*/, int64_t /*seconds*/) {}
    // Clears the instrument's own spectrum before the host copy is cleared.
    virtual void clearInstrument(Driver &, DrvPortRecord &, DrvSpecRecord &) {}
    // Clears the card's spectrum after the host copy (sub < 0: all).
    virtual void clearCard(Driver &, DrvPortRecord &, int /*sub*/, bool /*withTimes*/) {}
    // Mode change (port command 3) of instruments that handle it themselves;
    // true when nothing more is to happen.
    virtual bool modeChange(Driver &, DrvPortRecord &) { return false; }
    // Sends the dwell time to an instrument that histograms itself.
    virtual void tellDwell(Driver &, DrvPortRecord &) {}
    // Port commands 4 (start) and 5 (stop) of the dwell timer.
    virtual void dwellCommand(Driver &, DrvPortRecord &, bool /*start*/) {}

    // Periodic tick and time keeping.
    // Re-plug check that runs before the tick looks at the nesting count.
    virtual void tickCheck(Driver &, DrvPortRecord &) {}
    // The family's part of serving a port on a tick.
    virtual void tick(Driver &, DrvPortRecord &) {}
    // At every tick, for each port the tick does not serve: a port whose
    // time preset may end before its next turn is served now.
    virtual void tickDue(Driver &, DrvPortRecord &) {}
    // Whether the port poll (presets, service routine) runs for the port on
    // its tick.
    virtual bool pollOnTick(const DrvPortRecord &) const { return false; }
    // Whether the port poll runs for the port at every tick, not only on its
    // turn: a card whose counters or event buffer would overflow between two
    // turns of the poll.
    virtual bool pollEveryTick(const DrvPortRecord &) const { return false; }
    // Milliseconds within which the port's hardware counters must be read
    // again between ticks, lest they wrap (0: the ticks suffice).
    virtual int sampleIntervalMs(const DrvPortRecord &) const { return 0; }
    // Reads those counters between ticks (the time update takes them over).
    virtual void sampleCounters(Driver &, DrvPortRecord &) {}
    // Updates real, live and dead time; false leaves it to the general
    // port-I/O timer update.
    virtual bool updateTimes(Driver &, DrvPortRecord &) { return false; }
    // Appends the port's waiting events; false when the family has no
    // event stream (the general drain then runs).
    virtual bool drainEvents(Driver &, DrvPortRecord &, std::vector<uint16_t> &) { return false; }

    // Commands of the 16-bit entry that a family runs otherwise than its
    // general rows. The flash commands 92 (store) and 93 (load) of the
    // port's card; false when the card has none.
    virtual bool flashCommand16(Driver &, DrvPortRecord &, int /*fn*/) { return false; }
    // The next byte of the port's byte ring, -1 when it is empty, without
    // the echo cache and whether or not the link is open; false when the
    // port has no byte ring.
    virtual bool ringByte16(Driver &, DrvPortRecord &, int & /*byte*/) { return false; }
};

// The families in registration order; the general family (ports without
// instrument I/O) comes last. A letter goes to the family that serves it,
// the general family when none does.
std::span<Family *const> families();
Family &familyFor(char cardType);

} // namespace drv
