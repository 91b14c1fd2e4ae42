#include "BarWalkSupport.h"

#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <Support/AnimationsPortal.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>
#include <optional>
#include <set>

namespace tarnwick {
namespace welcomeMotion {

// The welcome over a stand-in desktop portal whose animation setting the test turns while the
// welcome runs.
class WelcomeMotionTest : public test::VirtualTimeTest
{
protected:
    WelcomeMotionTest()
    {
        welcome = BarWelcome::make(test::welcomeServices([this]() -> BarModuleRegistry & { return *registry; }));
    }

    void SetUp() override
    {
        if (!animations.isAvailable())
            GTEST_SKIP() << "dbus-daemon is not available";
        ASSERT_NO_FATAL_FAILURE(animations.serve());
        desktop.emplace(DBusConnection::open(BusKind::session));
        // Motion has to be on at the start, or turning it off later would change nothing and the
        // tests would prove nothing.
        ASSERT_FALSE(KitMotion::reducesMotion());
    }

    void TearDown() override
    {
        // The desktop watcher goes first so that it can't set the flag again; the flag is static
        // and would otherwise carry over into the next test.
        desktop.reset();
        KitMotion::setReducesMotion(false);
    }

    void turnAnimationsOff()
    {
        animations.turn(false);
        // The change travels over the bus, so it is waited for; callers can rely on the flag being
        // set afterwards.
        ASSERT_TRUE(runUntil([] { return KitMotion::reducesMotion(); }));
    }

    void setFlow(const std::set<BarModuleID> &picked, BarWelcomeStep step)
    {
        // Replaces the whole flow with a fresh one built from the registry, so a test can jump to
        // a step without walking there.
        BarWelcomeFlow flow(registry->settings(), registry->availability());
        flow.picked = picked;
        flow.go(step);
        welcome->flow().set(flow);
    }

    // How the tile's press effect draws it once the press has settled.
    BarTilePress::Look pressedLook(BarWelcomeTile &tile)
    {
        QTest::mousePress(&tile, Qt::LeftButton, {}, tile.rect().center());
        advance(1);
        const auto look = dynamic_cast<BarTilePressEffect &>(*tile.graphicsEffect()).look();
        // The look is read while the button is still held. The release lands outside the tile, at
        // (-10, -10), to end the press away from it.
        QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(-10, -10));
        advance(1);
        return look;
    }

    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    std::shared_ptr<BarWelcome> welcome;
    test::AnimationsPortal animations;
    // Optional because it can only be built once SetUp has the portal running, and TearDown drops
    // it before the other members go.
    std::optional<KitDesktopMotion> desktop;
};

TEST_F(WelcomeMotionTest, TurningAnimationsOffWhileTheWelcomeRunsStopsItsSlidesAndTilePressesMoving)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::modules);
    BarModulesStep step(*welcome, [] { return QImage(); }, clock());
    step.resize(720, 648);
    step.show();
    welcome->selectTab(BarModuleGroup::developer);
    EXPECT_NE(step.grid()->currentOffset(), 0);
    advance(2);
    EXPECT_LT(pressedLook(*step.grid()->tiles().front()).scale, 1);

    turnAnimationsOff();
    welcome->selectTab(BarModuleGroup::everyday);
    // No time has passed since the tab change, so an offset of 0 means that no slide began at all.
    EXPECT_EQ(step.grid()->currentOffset(), 0);
    advance(2);
    const auto look = pressedLook(*step.grid()->tiles().front());
    EXPECT_EQ(look.scale, 1);
    EXPECT_DOUBLE_EQ(look.opacity, BarTilePress::reducedMotionOpacity);
}

TEST_F(WelcomeMotionTest, TurningAnimationsOffWhileTheWelcomeRunsMakesTheNextStepOnlyFade)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::hello);
    // The motion setting is handed over as a callback, not a value, so it can be asked for again
    // after the desktop changes it.
    BarWelcomeRoot root(*welcome, [] { return KitMotion::reducesMotion(); }, [this](BarWelcomeStep shown) {
        return new BarWelcomeStepView(shown, true, 652.0,
            { welcome.get(), [](BarWelcomeStep) { return new QLabel(QStringLiteral("Step")); }, {} });
    });
    root.resize(720, 652);
    root.show();
    // Distance of the shown step from its centred place: in a root 720 wide, a step 560 wide rests
    // at x = 80, which gives 0.
    const auto offset = [&root] {
        BarWelcomeStepView *shown = root.current();
        return shown->x() - (root.width() - shown->width()) / 2;
    };

    setFlow({ BarModuleID::cpu }, BarWelcomeStep::modules);
    EXPECT_NE(offset(), 0);
    advance(2);
    EXPECT_EQ(offset(), 0);

    turnAnimationsOff();
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::done);
    EXPECT_EQ(offset(), 0);
}

} // namespace welcomeMotion
} // namespace tarnwick
