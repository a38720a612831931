#pragma once
// The 32 information texts of a handheld identifier (InfoText of
// THandheldInfoRecord), in the record's order, with the name each goes by in
// the files the system writes: the ".spc" writer of the core library writes
// them as header lines, the N42 writer of qumaxmlutils32 as the
// instrument's version and characteristics. The stabilisation and the
// calibration each have a date and a time of their own in the record; the
// ".spc" file writes each pair as one line, named after its time, with the
// date, a blank and the time.
#ifdef __cplusplus

#include <array>
#include <string_view>

namespace handheld {

enum class InfoPart {
    Whole, // a text of its own
    Date,  // the date of a pair: the text behind it is its time
    Time,  // the time of a pair (the ".spc" line of the pair takes its name)
};

struct InfoField {
    std::string_view name;
    InfoPart part = InfoPart::Whole;
};

inline constexpr std::array<InfoField, 32> kInfoFields = {{
    {"Firmware"},
    {"Hardware"},
    {"DetectorType"},
    {"DetectorLength"},
    {"DetectorDiameter"},
    {"BuiltInSrcType"},
    {"BuiltInSrcActivity"},
    {"HousingType"},
    {"GMType"},
    {"He3Pressure"},
    {"He3Length"},
    {"He3Diameter"},
    {"ModMaterial"},
    {"ModVolume"},
    {"ModThickness"},
    {"LastSourceStabDate", InfoPart::Date},
    {"LastSourceStabTime", InfoPart::Time},
    {"LastSourceStabFG"},
    {"LastCalibDate", InfoPart::Date},
    {"LastCalibTime", InfoPart::Time},
    {"LastCalibSource"},
    {"LastCalibFG"},
    {"LastCalibFWHM"},
    {"LastCalibTemp"},
    {"StabilType"},
    {"StartupStatus"},
    {"TemperatureBoard"},
    {"TemperatureBoardRange"},
    {"BatteryVoltage"},
    {"Uptime"},
    {"DoseRate"},
    {"DoseRateMax20min"},
}};

// Every date is followed by its time.
constexpr bool pairsAreWhole()
{
    for (size_t k = 0; k < kInfoFields.size(); ++k) {
        const bool date = kInfoFields[k].part == InfoPart::Date;
        const bool timeNext =
            k + 1 < kInfoFields.size() && kInfoFields[k + 1].part == InfoPart::Time;
        const bool time = kInfoFields[k].part == InfoPart::Time;
        const bool datePrevious = k > 0 && kInfoFields[k - 1].part == InfoPart::Date;
        if (date != timeNext || time != datePrevious)
            return false;
    }
    return true;
}
static_assert(pairsAreWhole(), "each date of the information texts is followed by its time");

} // namespace handheld

#endif
