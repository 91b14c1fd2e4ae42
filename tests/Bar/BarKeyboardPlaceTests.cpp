#include <TarnwickBar/Welcome/BarKeyboardPlace.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The window before the program's own is the top one of another program's shown windows.
TEST(BarKeyboardPlace, TheWindowBeforeTheProgramsIsTheTopOneOfAnotherProgram)
{
    // 1-3 another program's shown windows, 7-8 the program's own or another's minimised ones.
    const std::set<std::uint32_t> others { 1, 2, 3 };
    const auto isOther = [&others](std::uint32_t window) { return others.contains(window); };
    struct Row
    {
        std::string name;
        std::vector<std::uint32_t> bottomToTop;
        std::optional<std::uint32_t> before;
    };
    const std::vector<Row> table {
        { "no windows", {}, std::nullopt },
        { "only the program's and minimised ones", { 7, 8 }, std::nullopt },
        { "the top other one under the program's", { 1, 2, 7, 8 }, 2 },
        { "one of the program's between", { 3, 7, 1, 8 }, 1 },
        { "another program's on top of the program's", { 7, 2, 8, 3 }, 3 },
    };
    for (const Row &row : table)
        EXPECT_EQ(BarKeyboardPlace::lastOtherWindow(row.bottomToTop, isOther), row.before) << row.name;
}

// The keyboard goes back to the program's window while it shows, on the control it had; a window
// of the program that has closed is not opened again for it.
TEST(BarKeyboardPlace, TheKeyboardGoesBackToTheProgramsWindowOnlyWhileItShows)
{
    for (const bool stillShown : { true, false }) {
        QWidget settings;
        auto *button = new QPushButton(QStringLiteral("Show Again"), &settings);
        settings.show();
        settings.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        button->setFocus();
        const BarKeyboardPlace place = BarKeyboardPlace::now();
        EXPECT_EQ(place.ownWindow, &settings);

        if (!stillShown)
            settings.hide();
        QWidget welcome;
        welcome.show();
        welcome.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&welcome));
        welcome.hide();
        place.giveBack();

        EXPECT_EQ(place.shownOwnWindow(), stillShown ? &settings : nullptr);
        EXPECT_EQ(settings.isVisible(), stillShown) << "still shown: " << stillShown;
        if (stillShown) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&settings));
            EXPECT_EQ(QApplication::focusWidget(), button);
        }
    }
}

} // namespace
} // namespace tarnwick
