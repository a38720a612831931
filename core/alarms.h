#pragma once
// Count-rate alarm, rate-meter and zoom settings of the display windows live
// in the window records (records.h); their exports are in alarms.cpp. Every
// setter marks the window record changed; a window number outside 0..64 is
// ignored by the setters and gives zeros or untouched buffers in the getters.
