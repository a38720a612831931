// Captions of one window: each accelerator letter once.
#include "ui/languagetexts.h"

#include <gtest/gtest.h>

TEST(Accelerators, TheLetterOfACaption)
{
    EXPECT_EQ(ui::acceleratorOf("&Save"), QChar('s'));
    EXPECT_EQ(ui::acceleratorOf("Pro&gram"), QChar('g'));
    EXPECT_EQ(ui::acceleratorOf("A&&B &C"), QChar('c'));
    EXPECT_TRUE(ui::acceleratorOf("Clear").isNull());
    EXPECT_TRUE(ui::acceleratorOf("Fish && Chips").isNull());
    EXPECT_TRUE(ui::acceleratorOf("end&").isNull());
}

TEST(Accelerators, ACaptionMovesItsLetterOffOneTaken)
{
    struct Case {
        const char *caption;
        QStringList others;
        const char *expected;
    };
    const Case cases[] = {
        // Its own letter free: unchanged.
        {.caption = "&Cancella", .others = {"&Salva", "&Ok", "&Annulla"}, .expected = "&Cancella"},
        // French: save and clear both start with E.
        {.caption = "&Effacer",
         .others = {"&Enregistrer", "&Ok", "&Annuler"},
         .expected = "E&ffacer"},
        // Letter case does not count; taken letters further on are skipped.
        {.caption = "&Clear", .others = {"&Cancel", "&Save", "&List"}, .expected = "Cl&ear"},
        // Blanks and signs take no letter; a plain "&&" stays.
        {.caption = "&A && B", .others = {"&a"}, .expected = "A && &B"},
        // A caption without a mark gets one on its first free letter.
        {.caption = "Clear", .others = {"&Cancel"}, .expected = "C&lear"},
        // No free letter: unchanged.
        {.caption = "&Ok", .others = {"&O", "&K"}, .expected = "&Ok"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(ui::freeAccelerator(c.caption, c.others), c.expected);
    }
}
