/*
 * Runs GoogleTest with a private HOME per test.
 */
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Installed before the run, or tests would see the user's HOME.
    tarnwick::test::installPrivateHomeForEveryTest();
    return RUN_ALL_TESTS();
}
