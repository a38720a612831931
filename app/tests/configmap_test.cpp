// The configuration map on the real core with the simulated instruments of
// the default installation: swapping two ports by dragging and saving the
// port mapping through the core, connecting a spectrum to a window, and the
// panels' texts and hints.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/configmap.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"

#include <QtTest/QTest>

using namespace shelltest;
using shell::ConfigMap;

namespace {

class ConfigMapTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        uint16_t count = 0;
        GetPortPointer(1, 1, &count);
        ConfigMap::setSaveStepMs(0);
    }
    static QPoint centre(ConfigMap::Column c, int n) { return ConfigMap::panelRect(c, n).center(); }
    static std::string serial(int port)
    {
        char text[256] = {0};
        GetSerialNumber(port, 0, text);
        return text;
    }
    static std::string mappingFile()
    {
        std::ifstream in(configDir() + "PortMapping.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace

TEST_F(ConfigMapTest, TextsOfCalibrationAndSpectrumNames)
{
    struct Case {
        double a, b, c, d;
        std::string text;
    } cases[] = {
        {0, 0, 0.5, 1.2, "E=0.5x+1.2"},
        {0, 0, 0, 0, ""},
        {0, 0, 0.5, -1.25, "E=0.5x-1.25"},
        {1e-6, -2, 0, 3, "E=1e-06x\xb3-2x\xb2+3"},
        {0, 0, 0, 7, "E=7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shell::calibrationText(c.a, c.b, c.c, c.d), c.text) << c.text;
    EXPECT_EQ(shell::shortSpectrumName("ABCDEFGHIJKLMNO.spc"), "...DEFGHIJKLMNO.spc");
    EXPECT_EQ(shell::shortSpectrumName(std::string(20, 'x')), "..." + std::string(16, 'x'));
    EXPECT_EQ(shell::shortSpectrumName("fifteen_chars.s"), "fifteen_chars.s");

    SetEnergyCalibration(4, 0, 0, 0.5, 1.2);
    SetEnergyCalibration(6, 0, 0, 0, 0);
    ConfigMap map;
    map.show();
    const QString hint = map.panel(ConfigMap::Spectra, 4).hint;
    EXPECT_TRUE(hint.startsWith("E=0.5x+1.2\n\rReal: ")) << hint.toStdString();
    EXPECT_TRUE(map.panel(ConfigMap::Spectra, 6).hint.startsWith("Real: "));
    EXPECT_EQ(map.panel(ConfigMap::Spectra, 4).lines[0], "Spectrum 4");
}

TEST_F(ConfigMapTest, DraggingPortTwoOntoFiveSwapsThemAndSaveWritesTheNewOrder)
{
    ASSERT_TRUE(CheckPortAvailable(2) && CheckPortAvailable(5));
    const std::string serial2 = serial(2), serial5 = serial(5);
    ASSERT_NE(serial2, serial5);
    ConfigMap map;
    map.show();
    const QString family2 = map.panel(ConfigMap::Ports, 2).lines[1];
    const QString family5 = map.panel(ConfigMap::Ports, 5).lines[1];
    QWidget *canvas = reinterpret_cast<QWidget *>(map.canvas());
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre(ConfigMap::Ports, 2));
    QTest::mouseMove(canvas, centre(ConfigMap::Ports, 4));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre(ConfigMap::Ports, 5));
    EXPECT_EQ(map.portAt(2), 5);
    EXPECT_EQ(map.portAt(5), 2);
    EXPECT_EQ(map.panel(ConfigMap::Ports, 2).lines[1], family5);
    EXPECT_EQ(map.panel(ConfigMap::Ports, 5).lines[1], family2);
    EXPECT_EQ(map.panel(ConfigMap::Ports, 2).lines[2].toStdString(), serial5);
    EXPECT_EQ(map.panel(ConfigMap::Ports, 2).lines[0], "Port 2");
    shot(map, "configmap");

    ASSERT_TRUE(map.save());
    const std::string saved = mappingFile();
    EXPECT_NE(saved.find("p=2,sn=" + serial5 + "\r\n"), std::string::npos) << saved;
    // A device without serial number ("0") is not named in the file.
    if (serial2 != "0")
        EXPECT_NE(saved.find("p=5,sn=" + serial2 + "\r\n"), std::string::npos) << saved;
    else
        EXPECT_EQ(saved.find("p=5,"), std::string::npos) << saved;
    // After Save the map starts again from the core's order.
    EXPECT_EQ(map.portAt(2), 2);
    // Back to the driver's order, for the other tests of this process.
    fs::remove(configDir() + "PortMapping.txt");
    uint16_t count = 0;
    GetPortPointer(1, 1, &count);
    EvaluatePortMapping();
    map.updateAll();
    EXPECT_EQ(serial(2), serial2);
    EXPECT_EQ(serial(5), serial5);
}

TEST_F(ConfigMapTest, SpectrumDraggedOntoAWindowIsShownThereAndAFailedSaveIsTold)
{
    BoxTexts boxes;
    SetWindowSpectrumNumber(7, 7);
    ConfigMap map;
    map.show();
    QWidget *canvas = reinterpret_cast<QWidget *>(map.canvas());
    const QRect window7 = ConfigMap::panelRect(ConfigMap::Windows, 7);
    auto endsAt7 = [&] {
        int n = 0;
        for (const ConfigMap::Line &l : map.lines())
            if (l.x2 == window7.left() && l.y2 == window7.top() + 29)
                ++n;
        return n;
    };
    EXPECT_EQ(endsAt7(), 1);
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre(ConfigMap::Spectra, 3));
    QTest::mouseMove(canvas, centre(ConfigMap::Windows, 7));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre(ConfigMap::Windows, 7));
    EXPECT_EQ(GetWindowSpectrumNumber(7), 3);
    EXPECT_EQ(endsAt7(), 1);
    EXPECT_EQ(map.panel(ConfigMap::Windows, 7).hint, "Spectrum 3");
    SetWindowSpectrumNumber(7, 7);

    // The mapping file cannot be replaced: the operator is told, the file stays.
    const std::string file = configDir() + "PortMapping.txt";
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(map.save());
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);
}

TEST_F(ConfigMapTest, PositionIsKeptAndQuitCloses)
{
    {
        ConfigMap map;
        map.show();
        map.move(300, 140);
        map.close();
    }
    ConfigMap again;
    EXPECT_EQ(again.pos(), QPoint(300, 140));
}

// Each port's instrument goes by one name: the configuration map names it as
// the hardware setup does (the handheld of port 4 as "Trovenik").
TEST_F(ConfigMapTest, PortsAreNamedAsTheSetupNamesThem)
{
    ConfigMap map;
    map.show();
    int named = 0;
    for (int port = 1; port <= GetNumberOfLocalPorts(); ++port) {
        if (!CheckPortAvailable(port))
            continue;
        const char letter = GetCardType(port, 0);
        const char *setupName = cards::name(letter, cards::Setup);
        if (!setupName)
            continue;
        SCOPED_TRACE(port);
        EXPECT_EQ(map.panel(ConfigMap::Ports, port).lines[1].toLower().toStdString(),
                  QString(setupName).toLower().toStdString());
        ++named;
    }
    EXPECT_GE(named, 4);
    ASSERT_EQ(GetCardType(4, 0), 'F');
    EXPECT_EQ(map.panel(ConfigMap::Ports, 4).lines[1].toStdString(), "Trovenik");
}
