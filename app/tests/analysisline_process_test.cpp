// The analysis line of a spectrum window: a port registered with an
// instrument of a simulated instrument server (a child process on its own
// loopback address) shows the server's identification in place of its
// comment ("ID (%.2f) : %s") once it has counts; a port of no server shows
// its comment.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/display/spectrumform.h"
#include "base/shortstring.h"
#include "include/QUMAORBALT32.h"
#include "include/Qumaint32.h"
#include "outside/netsim/tests/nettest.h"
#include "platform/module.h"
#include "platform/registry.h"

#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

#include <charconv>
#include <string>
#include <unistd.h>

using namespace shelltest;

namespace {

// A loopback address of this process's own for the server.
std::string serverAddress()
{
    const int pid = static_cast<int>(::getpid());
    return "127.78." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid % 250 + 2);
}

// The window's passes until its comment line is what is wanted (or 5 s).
bool refreshUntil(shell::QumaWin &w, int n, const std::string &wanted)
{
    return pumpUntil(
        [&] {
            for (int turn = 0; turn <= 64; ++turn)
                w.refreshSpectra();
            return w.spectrumForm(n)->shownCommentLine() == wanted;
        },
        5000);
}

} // namespace

TEST_F(ShellTest, AnalysisLineShowsTheInstrumentServersIdentification)
{
    ASSERT_NE(orbaltLibrary(), nullptr) << platform::Module::lastError();
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeDword("Software\\Vandrel\\winQUMA32\\Network", "TimeoutMs", 2000);
    const std::string address = serverAddress();
    nettest::Server server({"--host", address, "--port", "5123", "--ports", "2", "--name", "ORB",
                            "--rate", "40000", "--nuclides", "Cs137,Co60"});
    ASSERT_TRUE(server.running());

    constexpr int kPort = 14, kPlain = 15;
    unsigned char s[256], i[256], c[256];
    base::putShortString(s, address);
    base::putShortString(i, "ORB-1");
    base::putShortString(c, "PHA Spectrum");
    OrbaltRegisterInstrument(s, i, c, kPort);
    ASSERT_TRUE(GetTCPConnected(kPort, nullptr));
    SetSpectrumComment(kPort, "Field survey");
    SetSpectrumComment(kPlain, "Field survey");

    shell::QumaWin &w = start();
    w.show();
    pump(50);
    for (int n : {kPlain, kPort})
        activate(w, n);
    // Without counts the server has no identification: the comment shows.
    ClearSpectrum(kPort, 0);
    EXPECT_TRUE(refreshUntil(w, kPort, "Field survey"))
        << w.spectrumForm(kPort)->shownCommentLine();

    // Counts: the identification, with its confidence.
    StartStopAcquisition(kPort, 0, 1);
    ASSERT_TRUE(pumpUntil([&] { return GetRealTime(kPort, 0) >= 0.5; }, 5000));
    StartStopAcquisition(kPort, 0, 0);
    pump(100);
    double value = 0;
    char text[256] = {};
    unsigned char a[256], n[256];
    base::putShortString(a, address);
    base::putShortString(n, "ORB-1");
    ASSERT_EQ(GetOrbaltAnalysisText(a, n, &value, text, sizeof text), 1);
    EXPECT_STREQ(text, "Cs137, Co60");
    EXPECT_GT(value, 0);
    // The window writes the confidence with a decimal point in any locale.
    char confidence[32] = {};
    std::to_chars(confidence, confidence + sizeof confidence - 1, value, std::chars_format::fixed,
                  2);
    const std::string line = std::string("ID (") + confidence + ") : " + text;
    EXPECT_TRUE(refreshUntil(w, kPort, line)) << w.spectrumForm(kPort)->shownCommentLine();
    EXPECT_EQ(w.spectrumForm(kPlain)->shownCommentLine(), "Field survey");
    w.spectrumWindow(kPort)->resize(520, 330);
    for (int turn = 0; turn <= 130; ++turn)
        w.refreshSpectra();
    pump(50);
    shot(*w.spectrumWindow(kPort), "spectrum_analysis_line");

    // A text buffer too small for the text: cut, still terminated.
    char small[6] = {};
    EXPECT_EQ(GetOrbaltAnalysisText(a, n, &value, small, sizeof small), 1);
    EXPECT_STREQ(small, "Cs137");

    // The server gone: no analysis, the comment is back.
    server.kill();
    EXPECT_EQ(GetOrbaltAnalysisText(a, n, &value, text, sizeof text), 0);
    EXPECT_TRUE(refreshUntil(w, kPort, "Field survey"))
        << w.spectrumForm(kPort)->shownCommentLine();
    SetTCPConnected(kPort, false, 0);
}
