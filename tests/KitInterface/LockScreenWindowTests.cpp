/*
 * Tests when the lock screen window shows its panel and when it joins the space above the lock.
 * The system calls are replaced by a recorder, so the tests can compare the exact calls and their
 * order. The locked state comes from pausing the shared activity with Pause::locked, and show()
 * returns whether the window is on the lock screen, not whether the panel is visible.
 */
#include <TarnwickKit/Interface/LockScreenWindow.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QWindow>

#include <algorithm>

#include <string>
#include <vector>

using namespace tarnwick;

namespace {

// Records every call in order; hands out fixed numbers.
class RecordingSpaceFunctions final : public LockScreenSpaceFunctions
{
public:
    // The connection number 11 and the space number 22 differ, so a call that mixes up its
    // arguments shows in the recorded text.
    int32_t mainConnectionID() override { calls.push_back("mainConnectionID"); return 11; }
    int32_t spaceCreate(int32_t connection, int32_t flag, int32_t options) override
    {
        calls.push_back("spaceCreate " + std::to_string(connection) + " " + std::to_string(flag) + " " + std::to_string(options));
        return 22;
    }
    int32_t setAbsoluteLevel(int32_t connection, int32_t space, int32_t level) override
    {
        calls.push_back("setAbsoluteLevel " + std::to_string(connection) + " " + std::to_string(space) + " " + std::to_string(level));
        return 0;
    }
    int32_t showSpaces(int32_t connection, const std::vector<int32_t> &spaces) override
    {
        calls.push_back("showSpaces " + std::to_string(connection) + " " + std::to_string(spaces.at(0)));
        return 0;
    }
    int32_t addWindowsAndRemoveFromSpaces(int32_t connection, int32_t space, const std::vector<int32_t> &windows,
                                          int32_t flags) override
    {
        // Records how many windows were passed, not their numbers, because real window numbers
        // change from run to run.
        calls.push_back("add " + std::to_string(connection) + " " + std::to_string(space) + " "
                        + std::to_string(windows.size()) + " " + std::to_string(flags));
        return 0;
    }
    int32_t removeWindowsFromSpaces(int32_t connection, const std::vector<int32_t> &windows,
                                    const std::vector<int32_t> &spaces) override
    {
        calls.push_back("remove " + std::to_string(connection) + " " + std::to_string(windows.size()) + " "
                        + std::to_string(spaces.at(0)));
        return 0;
    }

    std::vector<std::string> calls;
};

class LockScreenWindowTest : public testing::Test
{
protected:
    const QRect frame { 10, 20, 200, 80 };
    TarnwickActivity activity { nullptr };
    // Declared before the spaces object, which is initialised from it; members are built in the
    // order of declaration. The tests keep this pointer to read the calls.
    std::shared_ptr<RecordingSpaceFunctions> functions = std::make_shared<RecordingSpaceFunctions>();
    LockScreenSpaces spaces { functions };
    // Spaces without any functions behind them, for the case where the lock screen cannot be
    // reached.
    LockScreenSpaces none { nullptr };
};

using Calls = std::vector<std::string>;

TEST_F(LockScreenWindowTest, UnsupportedHereAndShownOnlyOutsideTheLock)
{
    EXPECT_FALSE(LockScreenWindow::isSupported());
    LockScreenWindow window(new QLabel("hi"), frame, activity, none);
    activity.pause(Pause::locked);
    // Locked and without a space to join, the window stays hidden, as nothing asked for it outside
    // the lock.
    EXPECT_FALSE(window.show(frame, false));
    EXPECT_FALSE(window.panel().isVisible());
    EXPECT_FALSE(window.show(frame, true)); // behaves as while unlocked
    EXPECT_TRUE(window.panel().isVisible());
    window.hide();
    EXPECT_FALSE(window.panel().isVisible());
}

TEST_F(LockScreenWindowTest, UnlockedShowsOnlyWhenAsked)
{
    LockScreenWindow window(new QLabel("hi"), frame, activity, spaces);
    EXPECT_FALSE(window.show(frame, false));
    EXPECT_FALSE(window.panel().isVisible());
    const QRect moved { 30, 40, 120, 60 };
    // The panel takes the new frame on show, and the result is still false because the window is
    // not on the lock screen.
    EXPECT_FALSE(window.show(moved, true));
    EXPECT_TRUE(window.panel().isVisible());
    EXPECT_EQ(window.panel().geometry(), moved);
    window.hide();
    EXPECT_TRUE(functions->calls.empty()); // no space was needed, none was made
    EXPECT_FALSE(window.panel().isVisible());
}

TEST_F(LockScreenWindowTest, LockedJoinsTheSpaceOnceAndLeavesOnHide)
{
    LockScreenWindow window(new QLabel("hi"), frame, activity, spaces);
    activity.pause(Pause::locked);
    EXPECT_TRUE(window.show(frame, false));
    // The second show while locked must not add the window again; the call list below holds a
    // single "add".
    EXPECT_TRUE(window.show(frame, false));
    EXPECT_TRUE(window.panel().isVisible());
    activity.resume(Pause::locked);
    EXPECT_FALSE(window.show(frame, false)); // unlocked and not asked to show outside the lock
    EXPECT_TRUE(window.isOnLockScreen());    // but it stays on the space until hidden
    window.hide();
    EXPECT_FALSE(window.isOnLockScreen());
    // The space is created on connection 11, raised to level 400 and shown before the window is
    // added to it. "add 11 22 1 7" reads as connection, space, one window and flags 7; hiding then
    // removes that one window from space 22.
    EXPECT_EQ(functions->calls, (Calls { "mainConnectionID", "spaceCreate 11 1 0", "setAbsoluteLevel 11 22 400",
                                         "showSpaces 11 22", "add 11 22 1 7", "remove 11 1 22" }));
    // A second hide finds the window already off the space, so the count stays at six.
    window.hide();
    EXPECT_EQ(functions->calls.size(), 6u);
}

TEST_F(LockScreenWindowTest, TheSpaceIsSharedBetweenWindows)
{
    LockScreenWindow first(new QLabel("a"), frame, activity, spaces);
    LockScreenWindow second(new QLabel("b"), frame, activity, spaces);
    activity.pause(Pause::locked);
    first.show(frame, false);
    second.show(frame, false);
    EXPECT_EQ(std::count(functions->calls.begin(), functions->calls.end(), "mainConnectionID"), 1);
    // The connection is asked for once, while both windows are added to the same space 22.
    EXPECT_EQ(std::count(functions->calls.begin(), functions->calls.end(), "add 11 22 1 7"), 2);
}

TEST_F(LockScreenWindowTest, InteractiveTogglesMouseTransparency)
{
    LockScreenWindow window(new QLabel("hi"), frame, activity, none);
    EXPECT_FALSE(window.isInteractive());
    EXPECT_TRUE(window.panel().testAttribute(Qt::WA_TransparentForMouseEvents));
    // Shown before the flags are read, because windowHandle() is null until the panel has a native
    // window.
    window.show(frame, true);
    window.setInteractive(true);
    EXPECT_TRUE(window.isInteractive());
    EXPECT_FALSE(window.panel().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    window.setInteractive(false);
    EXPECT_TRUE(window.panel().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    // Switching must not hide the panel. QWidget::setWindowFlags would do so, which is why the
    // input flag is checked on the native window.
    EXPECT_TRUE(window.panel().isVisible());
    EXPECT_TRUE(window.panel().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.panel().windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.panel().testAttribute(Qt::WA_ShowWithoutActivating));
}

} // namespace
