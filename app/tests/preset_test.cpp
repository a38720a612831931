// The preset dialog's rules that need no window: device names, the selector
// positions a port allows, the stored port group and the group list's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/instrument/presetrules.h"

namespace presetrules {

using namespace instrument;

TEST(PresetRules, ModelNamesFollowTheLetterAndFlavour)
{
    struct Case {
        char letter, flavour;
        const char *name;
    } cases[] = {
        {.letter = 'V', .flavour = ' ', .name = "ORBALT Instrument"},
        {.letter = 'v', .flavour = ' ', .name = "ORBALT Instrument"},
        {.letter = 'P', .flavour = 'P', .name = "Zemx-pro"},
        {.letter = 'p', .flavour = ' ', .name = "Zemx"},
        {.letter = 'P', .flavour = 'p', .name = "Zemx"}, // only an upper-case P marks the pro card
        {.letter = 'E', .flavour = ' ', .name = "Jostrel"},
        {.letter = 'e', .flavour = ' ', .name = ""}, // the lower-case letter is no device
        {.letter = 'I', .flavour = ' ', .name = "ISA"},
        {.letter = 'i', .flavour = ' ', .name = "Quelta"},
        {.letter = 'l', .flavour = ' ', .name = "Marnoq"},
        {.letter = 'u', .flavour = ' ', .name = "????"},
        {.letter = ' ', .flavour = ' ', .name = ""}, // no device
        {.letter = 'Q', .flavour = ' ', .name = ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + c.flavour);
        EXPECT_EQ(presetModelName(c.letter, c.flavour), c.name);
    }
}

TEST(PresetRules, PositionsAPortAllows)
{
    // Allowed positions 0..5 as a string of '1' and '0'.
    struct Case {
        char letter;
        int mode;
        const char *allowed;
    } cases[] = {
        {.letter = 'P', .mode = 0, .allowed = "111110"},  // no next channel outside mode 10
        {.letter = 'P', .mode = 10, .allowed = "100001"}, // mode 10: none or next channel
        {.letter = 'P', .mode = 2, .allowed = "111110"},  // another MCS mode
        {.letter = 'E', .mode = 0, .allowed = "111000"},
        {.letter = 'e', .mode = 0, .allowed = "111000"},
        {.letter = 'E', .mode = 10, .allowed = "100000"},
        {.letter = 'L', .mode = 0, .allowed = "111100"},
        {.letter = 'l', .mode = 10, .allowed = "100001"},
    };
    for (const Case &c : cases) {
        std::string got;
        for (int p = 0; p < PresetKinds; ++p)
            got += presetPositionAllowed(c.letter, c.mode, p) ? '1' : '0';
        EXPECT_EQ(got, c.allowed) << c.letter << " mode " << c.mode;
    }
    EXPECT_FALSE(presetPositionAllowed('P', 0, -1));
    EXPECT_FALSE(presetPositionAllowed('P', 0, PresetKinds));
}

TEST(PresetRules, ServiceModesReadBackSelectTheirPosition)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2},  {3, 3},  {4, -1},
                                         {5, 4}, {6, 5}, {7, -1}, {-1, -1}};
    for (const auto &[mode, position] : cases)
        EXPECT_EQ(presetPositionOfMode(mode), position) << mode;
}

TEST(PresetRules, McsModes)
{
    std::vector<int> mcs;
    for (int m = -1; m <= 30; ++m)
        if (isMcsMode(m))
            mcs.push_back(m);
    EXPECT_EQ(mcs, (std::vector<int>{2, 3, 5, 10, 26}));
}

TEST(PresetRules, StoredGroupIsReadUpToItsFirstBadPiece)
{
    struct Case {
        const char *text;
        int entries;
        std::vector<int> checked;
    } cases[] = {
        {.text = "", .entries = 8, .checked = {}},
        {.text = "1,3,5", .entries = 8, .checked = {1, 3, 5}},
        {.text = "7,2,9", .entries = 5, .checked = {2}}, // beyond the list: skipped
        {.text = "2,x,3", .entries = 8, .checked = {2}}, // no integer: the end
        {.text = "2,0,3", .entries = 8, .checked = {2}}, // below 1: the end
        {.text = "2,-4,3", .entries = 8, .checked = {2}},
        {.text = "2,,3", .entries = 8, .checked = {2}}, // an empty piece is no integer
        {.text = "4,", .entries = 8, .checked = {4}},
        {.text = "3,99999999999,1", .entries = 8, .checked = {3}},
        {.text = "1,1", .entries = 8, .checked = {1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsePresetGroup(c.text, c.entries), c.checked) << c.text;
}

TEST(PresetRules, GroupListLines)
{
    EXPECT_EQ(portGroupEntry(3, "Zemx", false, "0815"), "3 -        Zemx SN:0815");
    EXPECT_EQ(portGroupEntry(12, "", false, "???"), "12-             SN:???");
    // A name longer than its column is not cut.
    EXPECT_EQ(portGroupEntry(7, "ORBALT Instrument", true, "10.1.2.3"),
              "7 -ORBALT Instrument IP:10.1.2.3");
}

} // namespace presetrules
