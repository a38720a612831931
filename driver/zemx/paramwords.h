#pragma once
// The parameter words of a Zemx card: where its blocks lie in the card's
// memories and the words of a sub-board's hardware parameter block (64 words
// of 24 bits) by name. The names are also the descriptions of the parameter
// file ("config\hwpara.xml"); the static_asserts below keep both in step.
// The family, its row sets, its tests and the simulated cards use this one
// table.
#include <cstdint>
#include <string_view>

namespace drv::zemx {

// Motherboard block (P memory), register block (X memory) and the hardware
// block of each sub-board (P memory).
constexpr uint32_t kMbBlock = 3520;
constexpr uint32_t kRegBlock = 1024;
constexpr uint32_t kHwBlock[4] = {0xE40, 0xE00, 0xE80, 0xEC0};

namespace hw {

// Words of the hardware parameter block that the driver reads or sets.
enum Word : int {
    DAC_CML = 0,
    GAIN = 5,
    POLARITY = 6,
    PULSE_ON = 8,
    PZ_INTERNAL = 17,
    PZ_EXTERNAL = 21,
    COMP_DECAY = 24,
    COMP_MAGNITUDE = 25,
    AS = 26,
    AK = 27,
    AR = 28,
    AT = 29,
    TRIGGER_LEVEL = 30,
    CONV_FIN_GAIN = 31,
    OFFSET = 32,
    SPEC_LEN_CPY = 34,
    FIN_GAIN_CPY = 35,
    WIN_SIZE = 41,
    GATE_WIDTH = 48,
    DELAY_WIDTH = 49,
    TRIGGER_POL = 50,
    COINC_ANTIC = 51,
    MOV_AVG = 57,
    BASE_AVG = 58,
    LLD = 59,
    ULD = 60,
    GAIN_TAB_IND = 61,
};

// Words from GAIN_TAB_IND on belong to the board: a write of the block sends
// only the words before it.
constexpr int kWritable = GAIN_TAB_IND;

// Description of every word of the block, by index.
constexpr const char *kNames[64] = {"DAC_CML",
                                    "DAC_BIAS",
                                    "DAC_MODE",
                                    "DAC_TRIG",
                                    "DAC_NOTUSED",
                                    "GAIN",
                                    "POLARITY",
                                    "TRIGG_ON",
                                    "PULSE_ON",
                                    "PULSE_RATE",
                                    "CLOCK_D1",
                                    "CLOCK_D2",
                                    "MONITOR_D2",
                                    "TEST_TRANSFER",
                                    "MONITOR_D1",
                                    "MAIN_MODE",
                                    "N",
                                    "PZ_INTERNAL",
                                    "S",
                                    "K",
                                    "L",
                                    "PZ_EXTERNAL",
                                    "T",
                                    "B",
                                    "COMP_DECAY",
                                    "COMP_MAGNITUDE",
                                    "AS",
                                    "AK",
                                    "AR",
                                    "AT",
                                    "TRIGGER_LEVEL",
                                    "CONV_FIN_GAIN",
                                    "OFFSET",
                                    "NOT USED",
                                    "SPEC_LEN_CPY",
                                    "FIN_GAIN_CPY",
                                    "NOT USED",
                                    "NOT USED",
                                    "NOT USED",
                                    "NOT USED",
                                    "BASE",
                                    "WIN_SIZE",
                                    "BASE_DELAY",
                                    "BASE_LVL_POS",
                                    "BASE_LVL_NEG",
                                    "OVERFLOW_SIZE",
                                    "NOT USED",
                                    "NOT USED",
                                    "GATE_WIDTH",
                                    "DELAY_WIDTH",
                                    "TRIGGER_POL",
                                    "COINC_ANTIC",
                                    "NOT USED",
                                    "NOT USED",
                                    "NOT USED",
                                    "NOT USED",
                                    "EVENT_DELAY",
                                    "MOV_AVG",
                                    "BASE_AVG",
                                    "LLD",
                                    "ULD",
                                    "GAIN_TAB_IND",
                                    "SUB_ID",
                                    "SUB_ID_LONG"};

constexpr bool named(Word w, std::string_view name) { return kNames[w] == name; }
static_assert(named(DAC_CML, "DAC_CML") && named(GAIN, "GAIN") && named(POLARITY, "POLARITY") &&
              named(PULSE_ON, "PULSE_ON") && named(PZ_INTERNAL, "PZ_INTERNAL") &&
              named(PZ_EXTERNAL, "PZ_EXTERNAL") && named(COMP_DECAY, "COMP_DECAY") &&
              named(COMP_MAGNITUDE, "COMP_MAGNITUDE") && named(AS, "AS") && named(AK, "AK") &&
              named(AR, "AR") && named(AT, "AT") && named(TRIGGER_LEVEL, "TRIGGER_LEVEL") &&
              named(CONV_FIN_GAIN, "CONV_FIN_GAIN") && named(OFFSET, "OFFSET") &&
              named(SPEC_LEN_CPY, "SPEC_LEN_CPY") && named(FIN_GAIN_CPY, "FIN_GAIN_CPY") &&
              named(WIN_SIZE, "WIN_SIZE") && named(GATE_WIDTH, "GATE_WIDTH") &&
              named(DELAY_WIDTH, "DELAY_WIDTH") && named(TRIGGER_POL, "TRIGGER_POL") &&
              named(COINC_ANTIC, "COINC_ANTIC") && named(MOV_AVG, "MOV_AVG") &&
              named(BASE_AVG, "BASE_AVG") && named(LLD, "LLD") && named(ULD, "ULD") &&
              named(GAIN_TAB_IND, "GAIN_TAB_IND"));

} // namespace hw

} // namespace drv::zemx
