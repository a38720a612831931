// Serial instruments end to end through kordelhost on the default
// installation, whose serial library runs a simulated GPS receiver (COM7),
// FH40G meter (COM8) and text instrument (COM9) on pseudo-terminals.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "interpreter/tests/kordeltest.h"
#include "testsupport/children.h"

namespace {

namespace fs = std::filesystem;

using kordeltest::kordelhost;

class SerialHost : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    static void SetUpTestSuite()
    {
        kordeltest::installDefault();
    }
    void SetUp() override { kordeltest::removeLogs(); }
};

TEST_F(SerialHost, OpensPortsWaitsForAnswersAndReadsTheMeterAndTheFix)
{
    kordeltest::procedure("SERIALRUN", {
                                           "ConfigGPSCom 7 4800",
                                           "ConfigFH40GCom 8 9600",
                                           "ConfigCOM 9 9600 N 8 1",
                                           "WaitCOMString 9 ID ^ *IDN?",
                                           "Print x 0 2 $ID",
                                           "FH40GReadDoseRate 8 R U S",
                                           "Print x 0 2 $R",
                                           "Print x 0 2 $S",
                                           "SendCOMString 9 *IDN?",
                                           "Wait 2.5",
                                           "GetGPSCoordinates A B V",
                                           "Print x 0 2 $A",
                                           "Print x 0 2 $B",
                                           "Print x 0 2 $V",
                                           "ReadCOMString 9 T",
                                           "Print x 0 2 $T",
                                           "ReadGPSNMEAString 7 N",
                                           "Print x 0 2 $N",
                                           "VARIABLES",
                                           "ID %s \"\"",
                                           "R %s \"\"",
                                           "U %s \"\"",
                                           "S %s \"\"",
                                           "A %s \"\"",
                                           "B %s \"\"",
                                           "V %s \"\"",
                                           "T %s \"\"",
                                           "N %s \"\"",
                                       });
    const kordeltest::HostRun r = kordelhost({"SERIALRUN -p=1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    size_t at = 0;
    for (const char *line :
         {"SERIALRUN:  SIMULATED SERIAL INSTRUMENT", "SERIALRUN:  0.12",
          "SERIALRUN:  Probe status: OK", "SERIALRUN:  4807038", "SERIALRUN:  1131000",
          "SERIALRUN:  1", "SERIALRUN:  SIMULATED SERIAL INSTRUMENT",
          "SERIALRUN:  123519,4807.038,N,01131.000,E,1,"}) {
        at = r.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    }
}

TEST_F(SerialHost, AnInstrumentThatDoesNotAnswerTimesOut)
{
    kordeltest::procedure("SILENT", {
                                        "ConfigCOM 9 9600 N 8 1",
                                        "CustomTimeWaitCOMString 9 R OK NOTHING 0 1",
                                        "Print x 0 2 not-reached",
                                        "VARIABLES",
                                        "R %s \"\"",
                                    });
    const kordeltest::HostRun r = kordelhost({"SILENT -p=2"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(r.has("Timeout COM-port COM9")) << r.out;
    EXPECT_FALSE(r.has("not-reached")) << r.out;
}

} // namespace
