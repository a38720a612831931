// The register-set entry of the Pelkaro library without its windows, on the
// core library (linked into this test) without a driver: a save whose name
// stands for no regular file its user may write leaves what stands there and
// tells why on the error output; a save that is written tells nothing.
#include "core/tests/fake_driver.h"
#include "include/PELKAROBOX32.h"
#include "testsupport/instance.h"
#include "testsupport/savecases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoModules);

TEST(PelkaroBox, ARefusedSaveOfTheRegisterSetIsToldWithItsReason)
{
    const auto saveAndTell = [](const std::string &path) {
        testing::internal::CaptureStderr();
        winQUMA_SaveLoadFile(path.c_str(), 3, 1);
        return testing::internal::GetCapturedStderr();
    };
    quma::test::expectRefusalsTold(quma::test::instance().root + "/pelkaro", "set.p03",
                                   "PELKAROBOX32: The register set was not saved: ", saveAndTell);
}

} // namespace
