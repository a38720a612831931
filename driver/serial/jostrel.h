#pragma once
// The Jostrel spectrometer (card type E): its parameter blocks, named
// parameters, high-voltage shutdown, stabiliser, set-up and battery check.
#include <cstdint>
#include <string_view>

#include "driver/records.h"

namespace drv {
class Driver;
struct Call;
} // namespace drv

namespace drv::serial {

// Generic block access: "!hp"/"?hp", "!rp"/"?rp", "!mb"/"?mb".
void setJostrelPara(std::string_view command, int index, int64_t value, DrvPortRecord &p);
int64_t getJostrelPara(std::string_view query, int index, DrvPortRecord &p);
inline void setHp(int64_t v, int i, DrvPortRecord &p) { setJostrelPara("!hp", i, v, p); }
inline void setRp(int64_t v, int i, DrvPortRecord &p) { setJostrelPara("!rp", i, v, p); }
inline void setMb(int64_t v, int i, DrvPortRecord &p) { setJostrelPara("!mb", i, v, p); }
inline int64_t getHp(int i, DrvPortRecord &p) { return getJostrelPara("?hp", i, p); }
inline int64_t getRp(int i, DrvPortRecord &p) { return getJostrelPara("?rp", i, p); }
inline int64_t getMb(int i, DrvPortRecord &p) { return getJostrelPara("?mb", i, p); }

// Counters built from a low 24-bit word and an overflow word.
int64_t joinCounter(int64_t low, int64_t overflow);

void setJostrelNewFineGain(int64_t v, DrvPortRecord &p);
int64_t getJostrelNewFineGain(DrvPortRecord &p);
void setJostrelNewConversionRange(int64_t v, DrvPortRecord &p);
int64_t getJostrelNewConversionRange(DrvPortRecord &p);
void setJostrelSpectrumLength(DrvPortRecord &p);
int setJostrelAcqMode(DrvPortRecord &p, int mode);
// Asks the acquisition state ("?ac") and follows it in Running.
int jostrelAcquisitionState(DrvPortRecord &p);
void checkBatteries(Driver &d, DrvPortRecord &p);

// Set-up at start (after the link opened) and after all spectra exist.
void jostrelInit(Driver &d, DrvPortRecord &p);
void jostrelAfterAllocation(Driver &d, DrvPortRecord &p);

// Function rows of a Jostrel port; true when handled.
bool jostrelRow(Call &c);

} // namespace drv::serial
