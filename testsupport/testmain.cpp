// Test main of every test executable: a private instance per process.
#include "testsupport/instance.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The process locale from the environment, as a Qt program takes it: a
    // run under a locale with a decimal comma (./test runs the file, script
    // and procedure tests under one) shows every number that follows it.
    std::setlocale(LC_ALL, "");
    // A child started by a test with QUMA_TEST_CHILD keeps its parent's instance.
    if (!std::getenv("QUMA_TEST_CHILD"))
        quma::test::setUpInstance();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (!std::getenv("QUMA_TEST_CHILD"))
        quma::test::tearDownInstance();
    return rc;
}
