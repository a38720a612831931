// The channels an instrument server's answer contributes to the main
// window's lists: each "|<channel>:<kind>" part of the wanted kind, in list
// order, with the instrument's name and group.
#include <gtest/gtest.h>

#include "app/shell/orbaltlist.h"

namespace {

using Strings = std::vector<std::string>;

TEST(OrbaltChannels, CollectsThePartsOfOneKind)
{
    struct Case {
        const char *channels, *kind;
        Strings expected;
    } cases[] = {
        // A spectrum channel and one of another kind: only the first.
        {"|PHA Spectrum:spectrum|Dose Rate:doserate", "spectrum", {"PHA Spectrum"}},
        {"|A:spectrum|B:spectrum|C:nativespectrum", "spectrum", {"A", "B"}},
        {"|A:spectrum|B:spectrum|C:nativespectrum", "nativespectrum", {"C"}},
        // A native channel listed first is still found by its own kind.
        {"|N:nativespectrum|S:spectrum", "nativespectrum", {"N"}},
        {"|N:nativespectrum|S:spectrum", "spectrum", {"S"}},
        // The kind compares with case; a part without a bar before it ends
        // the search.
        {"|A:Spectrum", "spectrum", {}},
        {"A:spectrum|B:spectrum", "spectrum", {}},
        {"", "spectrum", {}},
        // Empty channel names are kept as the server gives them.
        {"|:spectrum|X:spectrum", "spectrum", {"", "X"}},
    };
    for (const Case &c : cases) {
        shell::OrbaltLists lists;
        const shell::OrbaltInstrument instrument{"ORB-1", false, c.channels, "Lab 1"};
        EXPECT_EQ(shell::collectOrbaltChannels(instrument, c.kind, lists), c.expected)
            << c.channels << " / " << c.kind;
        EXPECT_EQ(lists.channels, c.expected);
        EXPECT_EQ(lists.instruments, Strings(c.expected.size(), "ORB-1"));
        EXPECT_EQ(lists.groups, Strings(c.expected.size(), "Lab 1"));
    }
}

TEST(OrbaltChannels, ListsStayParallelAcrossInstruments)
{
    shell::OrbaltLists lists;
    shell::collectOrbaltChannels({"ORB-1", false, "|P:spectrum|L:nativespectrum", "G1"}, "spectrum",
                                 lists);
    shell::collectOrbaltChannels({"ORB-2", false, "|Q:spectrum", "G2"}, "spectrum", lists);
    EXPECT_EQ(lists.instruments, (Strings{"ORB-1", "ORB-2"}));
    EXPECT_EQ(lists.channels, (Strings{"P", "Q"}));
    EXPECT_EQ(lists.groups, (Strings{"G1", "G2"}));
    lists.clear();
    EXPECT_TRUE(lists.instruments.empty() && lists.channels.empty() && lists.groups.empty());
}

} // namespace
