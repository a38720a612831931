#pragma once
// Analogue settings of port-I/O cards (A, T, I) and serial instruments
// (E, F, N, i): high voltage, coarse gain, discriminator levels and
// preamplifier power, shared by the two families. Port-I/O cards are reached
// through their analogue registers over the port-I/O transport
// (driver/transport/portio.h); serial instruments through the parameter
// commands that the serial family installs.
#include <cstdint>
#include <string_view>

#include "driver/records.h"

namespace drv {
struct Call;
}

namespace drv::analog {

// Parameter commands of the instruments that keep their analogue settings
// themselves: DAC words by index and integer text parameters ("?hv",
// "!ga"). Without them, reads give 0 and writes do nothing.
class InstrumentParameters {
public:
    virtual ~InstrumentParameters() = default;
    virtual int64_t getDac(int index, DrvPortRecord &p) = 0;
    virtual void setDac(int index, int64_t value, DrvPortRecord &p) = 0;
    virtual int64_t queryInt(std::string_view text, DrvPortRecord &p) = 0;
    virtual int64_t setInt(std::string_view text, int64_t value, DrvPortRecord &p) = 0;
};
void setInstrumentParameters(InstrumentParameters *parameters);

// Analogue register k (0..15) of the port's card.
uint8_t readRegister(int k, DrvPortRecord &p);
void writeRegisterMasked(int k, uint8_t value, uint8_t mask, DrvPortRecord &p);
void writeRegister(int k, uint8_t value, DrvPortRecord &p);

// High voltage. Codes are 8-bit DAC codes; volts follow the card type.
int hvCodeRead(DrvPortRecord &p);
void hvCodeWrite(int code, DrvPortRecord &p);
void hvRamp(int aim, DrvPortRecord &p);
// Sets the high voltage in volts; false (nothing written) when the value is
// negative, above the module's limits or beyond the DAC's 8-bit range.
bool setHv(int64_t volts, DrvPortRecord &p);
int64_t hvVolts(DrvPortRecord &p);
int64_t measuredHv(DrvPortRecord &p);
int64_t hvCurrent(DrvPortRecord &p);

// Coarse gain by value: the table position (1-based, 0 when the value is
// not in the table) or, for a Jostrel, its answer.
int64_t setGainValue(int64_t value, DrvPortRecord &p);
int64_t gainValue(DrvPortRecord &p);
void gainCodeWrite(int code, DrvPortRecord &p);
int gainCodeRead(DrvPortRecord &p);
// Gain value of a Velkrin's or Trovenik's gain code 0..3 (DAC word 8), 0
// outside the table.
int serialGainOfCode(int code);
// Amplifier gain of an I card's gain code c (-16..15; the sign is the input
// polarity), 0 outside the table.
int isaGainOfCode(int code);
// Gain code c (-16..15) as register bits and back.
uint8_t gainCodeBits(int code);
int gainCodeOfRegister(uint8_t reg);
// T card gain bits and back.
uint8_t tGainBits(int value, uint8_t reg);
int tGainValue(uint8_t reg);

// Discriminator levels (0 LLD, 1 conversion gain, 2 ULD, 3 threshold).
void setLevel(int which, int64_t value, DrvPortRecord &p);
int64_t level(int which, DrvPortRecord &p);

void preampOnOff(int on, DrvPortRecord &p);
int preampState(DrvPortRecord &p);
void switchBit(int which, int on, DrvPortRecord &p);
int switchState(int which, DrvPortRecord &p);

// Function rows 11 to 14 and 19 to 24 for port-I/O cards and serial
// instruments; true when handled.
bool analogRow(Call &c);

} // namespace drv::analog
