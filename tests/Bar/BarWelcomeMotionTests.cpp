#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <Support/PrivateBus.h>
#include <Support/StandInPortal.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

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
        BarWelcome::Services services;
        services.registry = [this]() -> BarModuleRegistry & { return *registry; };
        services.loginItemEnabled = [] { return false; };
        services.setOpensAtLogin = [](bool) { };
        services.liveContext = [](Date now) {
            BarItemComposer::Context context;
            context.now = now;
            return context;
        };
        services.everydayDemo = [](Date) { return BarEverydayState {}; };
        services.refreshDesktopPicture = [] { };
        services.showWindow = [] { };
        services.closeWindow = [] { };
        welcome = BarWelcome::make(std::move(services));
    }

    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        bus.exportAsSessionBus();
        portal = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(portal);
        standIn.emplace(test::StandInPortal::Settings { { { space, key }, true } });
        const auto served = portal->performAndWait([this](sd_bus *connection) { return standIn->serve(connection); });
        ASSERT_TRUE(served && *served >= 0);
        desktop.emplace(DBusConnection::open(BusKind::session));
        ASSERT_FALSE(KitMotion::reducesMotion());
    }

    void TearDown() override
    {
        desktop.reset();
        KitMotion::setReducesMotion(false);
    }

    void turnAnimationsOff()
    {
        portal->performAndWait([this](sd_bus *connection) { return standIn->change(connection, space, key, false); });
        ASSERT_TRUE(runUntil([] { return KitMotion::reducesMotion(); }));
    }

    void setFlow(const std::set<BarModuleID> &picked, BarWelcomeStep step)
    {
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
        QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(-10, -10));
        advance(1);
        return look;
    }

    static constexpr const char *space = "org.gnome.desktop.interface";
    static constexpr const char *key = "enable-animations";
    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    std::shared_ptr<BarWelcome> welcome;
    test::PrivateBus bus;
    // Served on the portal's bus thread: declared first, it outlives the connection.
    std::optional<test::StandInPortal> standIn;
    std::shared_ptr<DBusConnection> portal;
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
    EXPECT_EQ(step.grid()->currentOffset(), 0);
    advance(2);
    const auto look = pressedLook(*step.grid()->tiles().front());
    EXPECT_EQ(look.scale, 1);
    EXPECT_DOUBLE_EQ(look.opacity, BarTilePress::reducedMotionOpacity);
}

TEST_F(WelcomeMotionTest, TurningAnimationsOffWhileTheWelcomeRunsMakesTheNextStepOnlyFade)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::hello);
    BarWelcomeRoot root(*welcome, [] { return KitMotion::reducesMotion(); }, [this](BarWelcomeStep shown) {
        return new BarWelcomeStepView(shown, true, 652.0,
            { welcome.get(), [](BarWelcomeStep) { return new QLabel(QStringLiteral("Step")); }, {} });
    });
    root.resize(720, 652);
    root.show();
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
