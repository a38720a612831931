// Test main of every test executable: a private instance per process.
#include "testsupport/instance.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // A child started by a test with QUMA_TEST_CHILD keeps its parent's instance.
    if (!std::getenv("QUMA_TEST_CHILD"))
        quma::test::setUpInstance();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (!std::getenv("QUMA_TEST_CHILD"))
        quma::test::tearDownInstance();
    return rc;
}
