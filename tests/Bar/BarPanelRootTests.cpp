/*
 * Checks how a bar module is matched to a panel, and how the panel's root widget measures, paints
 * and animates that panel. Plain tests cover the choice of panel from the module's id, and the
 * fixture tests build a real root on a controller with a probe that reads nothing. Each root made
 * by the fixture's helper reports its size through a callback that appends to one shared list, so
 * the tests read the latest entry after showing or changing the panel. Time is virtual: the
 * grow-in moves on when a test advances the clock, and changes to compositing or content are
 * checked after pending events have run.
 */
#include <QtSupport/FakeCompositing.h>
#include <QtSupport/QtMessages.h>
#include <Support/VirtualTime.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/System/BarProbing.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Reads nothing: the panels under test show no figures.
class IdleProbe final : public BarProbing
{
public:
    BarProbeResult read(BarParts parts, const BarProbeContext &) override
    {
        return BarProbeResult(parts);
    }
    void forget(BarParts) override { }
};

class BarPanelRootTest : public test::VirtualTimeTest
{
protected:
    // The two callbacks return fixed values, 0.0 and an empty RunningApps, so no figure here
    // depends on what the machine is running.
    BarPanelRootTest()
        : controller(BarController::make({ std::make_shared<BarMemoryStore>(), {},
              std::make_shared<IdleProbe>(), nullptr, [] { return 0.0; },
              [] { return BarSampler::RunningApps {}; }, nullptr, {}, {} }))
    {
    }

    // The size callback captures the fixture and writes to its list, so a root must be destroyed
    // before the fixture is. The tests hold to this by keeping their roots in local variables.
    std::unique_ptr<BarPanelRoot> root(BarModuleID id, bool reduceMotion = false)
    {
        return std::make_unique<BarPanelRoot>(BarPanelRoot::Setup { id,
            [this](QSizeF size) { reported.push_back(size); }, owners(), BarPanelActions({}),
            reduceMotion });
    }

    // The registry and sampler come from the fixture's controller, and change handlers are passed
    // on to that same controller, so a root and the test look at one set of settings.
    BarPanelOwners owners()
    {
        return { controller->sharedRegistry(), controller->sampler(), nullptr,
            [this](std::function<void()> handler) {
                return controller->subscribeToChanges(std::move(handler));
            } };
    }

    std::shared_ptr<BarController> controller;
    std::vector<QSizeF> reported;
};

TEST(BarModulePanel, modulesWithoutAPanelOfTheirOwnGetTheStandardTitlePanel)
{
    using Choice = BarModulePanel::Choice;
    for (const BarModuleID id : { BarModuleID::overview, BarModuleID::cpu, BarModuleID::memory,
             BarModuleID::disk, BarModuleID::network, BarModuleID::battery, BarModuleID::gpu,
             BarModuleID::sensors, BarModuleID::keepAwake, BarModuleID::ping, BarModuleID::vpn,
             BarModuleID::wifi, BarModuleID::uptime }) {
        EXPECT_FALSE(BarModulePanel::hasOwnPanel(id)) << toString(id);
        EXPECT_EQ(BarModulePanel::choice(id), Choice::titleOnly) << toString(id);
    }
}

TEST(BarModulePanel, aModuleWithAPanelOfItsOwnOpensItOnceRegisteredAndNothingBefore)
{
    using Choice = BarModulePanel::Choice;
    int owning = 0;
    // The loop walks the numeric values from 0 up to and including uptime, so it covers the
    // modules only while uptime stays the highest value and there are no gaps. A module added
    // after uptime would be skipped.
    for (std::size_t index = 0; index <= static_cast<std::size_t>(BarModuleID::uptime); ++index) {
        const auto id = static_cast<BarModuleID>(index);
        if (!BarModulePanel::hasOwnPanel(id))
            continue;
        ++owning;
        // A module with a panel of its own never falls back to the title panel: without a
        // registered factory its choice is none, and so nothing opens.
        EXPECT_EQ(BarModulePanel::choice(id),
            BarPanelRoot::panelFactory(id) ? Choice::ownPanel : Choice::none)
            << toString(id);
    }
    EXPECT_EQ(owning, 8 + 13) << "eight panels by id and the thirteen everyday modules";
}

TEST(BarPanelRegistration, aGroupEntryServesEveryModuleOfTheGroup)
{
    // Both registrations have an empty factory, which is enough because matching looks at the
    // group or the id. The group entry must match 13 modules, while the git entry must match git
    // alone.
    const BarPanelRegistration everyday { BarModuleGroup::everyday, {} };
    const BarPanelRegistration git { BarModuleID::git, {} };
    int everydayModules = 0;
    for (std::size_t index = 0; index <= static_cast<std::size_t>(BarModuleID::uptime); ++index) {
        const auto id = static_cast<BarModuleID>(index);
        everydayModules += everyday.matches(id) ? 1 : 0;
        EXPECT_EQ(git.matches(id), id == BarModuleID::git);
    }
    EXPECT_EQ(everydayModules, 13);
    EXPECT_TRUE(everyday.matches(BarModuleID::deviceBatteries));
    EXPECT_TRUE(everyday.matches(BarModuleID::colours));
    EXPECT_FALSE(everyday.matches(BarModuleID::calendar));
}

TEST(BarPanelRoot, reportsThePanelSizeWithItsMargins)
{
    // The margins add 96 to the width and 108 to the height: 320 + 96 = 416 and 100 + 108 = 208.
    EXPECT_EQ(BarPanelRoot::reportedSize({ 320, 100 }), QSizeF(416, 208));
}

TEST_F(BarPanelRootTest, aSystemModuleShowsItsCatalogueTitleInAStandardPanelAndReportsItsSize)
{
    const auto panel = root(BarModuleID::cpu);
    ASSERT_NE(panel->panel(), nullptr);
    std::vector<BarPanelTitle *> titles;
    // The search takes every descendant widget and tests its C++ type with dynamic_cast, which
    // works whether or not the title class has a Qt meta-object of its own.
    for (QWidget *child : panel->panel()->findChildren<QWidget *>()) {
        if (auto *title = dynamic_cast<BarPanelTitle *>(child))
            titles.push_back(title);
    }
    ASSERT_EQ(titles.size(), 1U);
    EXPECT_EQ(titles.front()->title().text().toStdString(), info(BarModuleID::cpu).title);
    EXPECT_EQ(titles.front()->detail(), nullptr);
    panel->show();
    ASSERT_FALSE(reported.empty());
    // The title panel is 2 + 38 + 10 = 50 high, and the margins add 108, which gives the 158
    // expected of the widget's own size below.
    EXPECT_EQ(reported.back(), QSizeF(416, 2 + 38 + 10 + 108));
    EXPECT_EQ(panel->size(), QSize(416, 158));
}

TEST_F(BarPanelRootTest, withoutACompositorThePanelHasNoRoomNorShadowAndFollowsOneStartingAndStopping)
{
    // Compositing is switched off before the root is built, so the panel starts without margins.
    // Reduced motion puts it at full size at once, and the pixels can be read without moving the
    // clock.
    test::FakeCompositing desktop(false);
    const auto panel = root(BarModuleID::cpu, true);
    panel->show();
    // The standard title panel: 320 wide, 50 high.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), QSizeF(320, 50));
    // Every pixel is the card's: a translucent one would show black on the screen.
    const QImage alone = panel->grab().toImage();
    // The three points are the two opposite corners and the centre of the 320 by 50 card. The
    // corners matter because rounded ones would leave translucent pixels there.
    for (const QPoint pixel : { QPoint(0, 0), QPoint(160, 25), QPoint(319, 49) })
        EXPECT_EQ(qAlpha(alone.pixel(pixel)), 255) << pixel.x() << "," << pixel.y();

    desktop.setComposited(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reported.back(), QSizeF(416, 158));
    const QImage composited = panel->grab().toImage();
    EXPECT_EQ(qAlpha(composited.pixel(0, 0)), 0) << "the room's far corner is clear";
    // The card starts 24 down and is 50 high, so it ends at 74. The pixel at 94 lies 20 below it,
    // inside the bottom margin, where only the shadow can paint.
    EXPECT_GT(qAlpha(composited.pixel(208, 24 + 50 + 20)), 0) << "the shadow falls below the card";

    desktop.setComposited(false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reported.back(), QSizeF(320, 50));
}

TEST_F(BarPanelRootTest, aModuleWhosePanelDoesNotExistYetOpensNothing)
{
    for (std::size_t index = 0; index <= static_cast<std::size_t>(BarModuleID::uptime); ++index) {
        const auto id = static_cast<BarModuleID>(index);
        if (BarModulePanel::choice(id) == BarModulePanel::Choice::none) {
            EXPECT_EQ(BarPanelRoot::make({ id, {}, owners(), BarPanelActions({}) }), nullptr);
        }
    }
    // The loop above checks nothing once every panel is registered, so this shows separately that
    // make does return a root for a module with the title panel.
    const std::unique_ptr<BarPanelRoot> cpu(
        BarPanelRoot::make({ BarModuleID::cpu, {}, owners(), BarPanelActions({}) }));
    EXPECT_NE(cpu, nullptr);
}

TEST_F(BarPanelRootTest, growsInOnceFromNinetySixPercentWithoutOvershoot)
{
    const auto panel = root(BarModuleID::memory);
    EXPECT_DOUBLE_EQ(panel->scale(), 0.96);
    EXPECT_FALSE(panel->appeared());
    panel->show();
    EXPECT_TRUE(panel->appeared());
    double previous = panel->scale();
    for (int frame = 0; frame < 40; ++frame) {
        // A frame may leave the scale where it was but may not lower it, and no frame may pass
        // 1.0. The growth from 0.96 has to finish within these 40 frames.
        advance(BarPanelAnimation::frameInterval);
        EXPECT_GE(panel->scale(), previous);
        EXPECT_LE(panel->scale(), 1.0);
        previous = panel->scale();
    }
    EXPECT_DOUBLE_EQ(panel->scale(), 1.0);
    panel->hide();
    panel->show();
    EXPECT_DOUBLE_EQ(panel->scale(), 1.0) << "showing again does not replay the grow-in";
}

// A row with an effect of its own, as a pressed row's dimming is, shows while the panel grows in
// and once it stands at full size, and Qt's painter has nothing to say about it.
TEST_F(BarPanelRootTest, aRowWithAnEffectOfItsOwnShowsWhileThePanelGrowsAndAfter)
{
    // The message recorder exists before the panel does, so warnings from the first paint are
    // caught as well.
    const test::QtMessages qt;
    const auto panel = root(BarModuleID::memory);
    ASSERT_NE(panel->panel(), nullptr);
    // The row is added before the panel is shown, because Qt does not show a child by itself when
    // it is added to a parent already visible.
    auto *row = new QWidget(panel->panel());
    row->setGeometry(10, 10, 60, 20);
    auto *dimming = new QGraphicsOpacityEffect(row);
    dimming->setOpacity(0.5);
    row->setGraphicsEffect(dimming);
    auto *fill = new QWidget(row);
    fill->setGeometry(0, 0, 60, 20);
    fill->setAutoFillBackground(true);
    QPalette red = fill->palette();
    red.setColor(QPalette::Window, Qt::red);
    fill->setPalette(red);
    panel->show();
    const auto rowShows = [&] {
        const QImage shot = panel->grab().toImage();
        // The point is the middle of the 60 by 20 row, so a shift of a few pixels while the panel
        // is scaled still lands on the fill.
        const QRgb middle = shot.pixel(row->mapTo(panel.get(), QPoint(30, 10)));
        // The fill is drawn at half opacity, so pure red cannot be expected. Over black it gives
        // about 128 red and no green, which passes, while a grey such as 120, 120, 120 fails the
        // second test.
        return qRed(middle) > 100 && qRed(middle) > 2 * qGreen(middle);
    };

    EXPECT_LT(panel->scale(), 1.0);
    EXPECT_TRUE(rowShows()) << "while the panel grows in";
    for (int frame = 0; frame < 40; ++frame)
        advance(BarPanelAnimation::frameInterval);
    EXPECT_DOUBLE_EQ(panel->scale(), 1.0);
    EXPECT_TRUE(rowShows()) << "at full size";
    const bool painterSaidNothing = std::none_of(qt.said().begin(), qt.said().end(), [](const QString &text) {
        return text.startsWith(QLatin1String("QPainter")) || text.contains(QLatin1String("Painter not active"));
    });
    EXPECT_TRUE(painterSaidNothing) << qt.text();
}

TEST_F(BarPanelRootTest, withReduceMotionShowsAtFullSizeAtOnce)
{
    const auto panel = root(BarModuleID::memory, true);
    EXPECT_DOUBLE_EQ(panel->scale(), 1.0);
    panel->show();
    EXPECT_TRUE(panel->appeared());
    EXPECT_DOUBLE_EQ(panel->scale(), 1.0);
}

TEST_F(BarPanelRootTest, reportsAgainOnlyWhenTheLaidOutSizeChanges)
{
    const auto panel = root(BarModuleID::disk);
    panel->show();
    // The count is taken after showing, so reports made by the first layout are not mistaken for
    // one from the reevaluation.
    const std::size_t reports = reported.size();
    panel->reevaluate();
    EXPECT_EQ(reported.size(), reports);
    BarPanel *bar = nullptr;
    for (QWidget *child : panel->panel()->findChildren<QWidget *>())
        bar = bar ? bar : dynamic_cast<BarPanel *>(child);
    ASSERT_NE(bar, nullptr);
    bar->setContent({ new BarPanelTitle("Disk"),
        new BarPanelModule(BarPanelModule::Padding {}, { new BarPanelNote("Idle") }) });
    // Both queues are drained, the fixture's loop and then Qt's own, so the new layout and its
    // report are done before the list is read.
    loop.runUntilIdle();
    QApplication::processEvents();
    ASSERT_GT(reported.size(), reports);
    // The module adds 6 + 34 to the title panel's 50, so the panel is 90 high and 198 with its
    // margins.
    EXPECT_EQ(reported.back(), QSizeF(416, 2 + 38 + 6 + 34 + 10 + 108));
}

} // namespace
} // namespace tarnwick
