#include <Support/TestEnvironment.h>

#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Discovery runs this binary at build time, often with no display: draw offscreen, always.
int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    tarnwick::test::installPrivateHomeForEveryTest();
    QApplication application(argc, argv);
    // As the program does: every widget's node comes from the program's own factory.
    tarnwick::KitAccessibility::install();
    return RUN_ALL_TESTS();
}
