// Detection of Zemx cards and the port positions of their sub-boards.
#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::word;

namespace {

std::string reg(const std::string &section) { return drvtest::key(section); }

class ZemxDetect : public ZemxTest {};

TEST_F(ZemxDetect, NewBoardsTakeTheFreePositionsAroundAnotherType)
{
    drv::Driver &d =
        startCards({card('S', {0, 2}, {0x111111000001, 0x111111000002})}, "P=2,F,0\r\n");
    ASSERT_EQ(d.portCount(), 3);
    EXPECT_EQ(port(1).CardType, 'P');
    EXPECT_EQ(port(2).CardType, 'F');
    EXPECT_EQ(port(3).CardType, 'P');
    EXPECT_EQ(port(1).SerialNumber, 0x111111000001u);
    EXPECT_EQ(port(3).SerialNumber, 0x111111000002u);
    EXPECT_EQ(zport(1).SubBoard, 0);
    EXPECT_EQ(zport(3).SubBoard, 2);
    auto m = drvtest::machine();
    EXPECT_EQ(m.readDword(reg("Registered"), "111111000001"), 1u);
    EXPECT_EQ(m.readDword(reg("Registered"), "111111000002"), 3u);
}

TEST_F(ZemxDetect, RegisteredSerialValuesAtPositionThree)
{
    startCards({card('S', {0}, {0x00A1B2C3D4E5})}, "P=1,F,0\r\nP=2,F,0\r\n");
    EXPECT_EQ(port(3).CardType, 'P');
    auto m = drvtest::machine();
    EXPECT_EQ(m.readDword(reg("Installed"), "00a1b2c3d4e5"), 1u);
    EXPECT_EQ(m.readDword(reg("Registered"), "00a1b2c3d4e5"), 3u);
    EXPECT_EQ(m.readString(reg("Port_Type"), "IniPosition_003"), "Zemx");
    EXPECT_EQ(m.readQword(reg("Serialnumbers"), "IniPosition_003"), 0x00A1B2C3D4E5u);
}

TEST_F(ZemxDetect, RegisteredBoardKeepsItsPositionAndMissingBoardLosesIt)
{
    auto m = drvtest::machine();
    m.writeDword(reg("Registered"), "222222000007", 4);
    m.writeDword(reg("Installed"), "333333000009", 1);
    m.writeDword(reg("Registered"), "333333000009", 1);
    drv::Driver &d = startCards({card('S', {0, 1}, {0x111111000001, 0x222222000007})});
    ASSERT_EQ(d.portCount(), 4);
    EXPECT_EQ(port(4).SerialNumber, 0x222222000007u);
    // The absent board's position 1 is free again and goes to the new board.
    EXPECT_EQ(port(1).SerialNumber, 0x111111000001u);
    EXPECT_EQ(m.readDword(reg("Installed"), "333333000009"), 0u);
    EXPECT_FALSE(m.readDword(reg("Registered"), "333333000009"));
}

TEST_F(ZemxDetect, LegacyKeyKeepsPositionAndIsMigrated)
{
    auto m = drvtest::machine();
    m.writeDword(reg("Registered"), "00c3d4e5", 2);
    startCards({card('S', {0}, {0x00A1B2C3D4E5})});
    EXPECT_EQ(port(2).CardType, 'P');
    EXPECT_EQ(port(2).SerialNumber, 0x00A1B2C3D4E5u);
    EXPECT_EQ(m.readDword(reg("Registered"), "00a1b2c3d4e5"), 2u);
    EXPECT_FALSE(m.readDword(reg("Registered"), "00c3d4e5"));
}

TEST_F(ZemxDetect, SixteenthCardIsIgnored)
{
    std::vector<SimZemxCardConfig> cards;
    for (uint64_t i = 0; i < 16; ++i)
        cards.push_back(card('S', {0}, {0x444444000000 + i}));
    drv::Driver &d = startCards(cards);
    EXPECT_EQ(d.portCount(), 15);
    EXPECT_EQ(port(15).SerialNumber, 0x44444400000Eu);
}

TEST_F(ZemxDetect, CardThatFailsToOpenDoesNotHideTheNext)
{
    SimZemxCardConfig broken = card('S', {0}, {0x555555000001});
    broken.failOpen = true;
    drv::Driver &d = startCards({broken, card('S', {0}, {0x555555000002})});
    EXPECT_EQ(d.portCount(), 1);
    EXPECT_EQ(port(1).SerialNumber, 0x555555000002u);
}

TEST_F(ZemxDetect, CardWithoutProgramIsResetAndInitFailureIsShown)
{
    SimZemxCardConfig c = card('S', {0}, {0x666666000001});
    c.needsReset = true;
    c.failInit = true;
    startCards({c});
    EXPECT_EQ(simCard().resets(), 1);
    EXPECT_EQ(port(1).CardType, 'P');
    bool shown = false;
    for (const auto &entry : platform::headlessUi().log())
        shown = shown || entry.find("Error in SYS") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(ZemxDetect, NoCardsGiveNoZemxPort)
{
    drv::Driver &d = startCards({});
    EXPECT_EQ(d.portCount(), 1);
    EXPECT_NE(port(1).CardType, 'P');
}

TEST_F(ZemxDetect, ModelAndSpectrumComeFromTheCard)
{
    startCards({card('S', {0}), card('P', {1})});
    EXPECT_EQ(port(1).CardModel, 'S');
    EXPECT_EQ(port(2).CardModel, 'P');
    EXPECT_EQ(port(2).HvModuleLimit, 5000);
    EXPECT_EQ(port(1).Spectrum->Length, 4096);
    EXPECT_EQ(zport(2).SubBoard, 1);
}

TEST_F(ZemxDetect, IdentityCarriesBothSerialNumbers)
{
    SimZemxCardConfig c = card('S', {0}, {0x00A1B2C3D4E5});
    c.motherSerial = 0x0102030405A6;
    startCards({c});
    drvtest::Regs r = call(word(6, 0), 1, 0);
    EXPECT_EQ(r.dx, 'P');
    EXPECT_EQ(r.data, 'S');
    EXPECT_EQ(r.scratch, 0x0102030405A6);
    EXPECT_EQ(r.buffer, 0x00A1B2C3D4E5);
    EXPECT_EQ(call(word(6, 1), 1, 0).buffer, 0x210315);
}

} // namespace
