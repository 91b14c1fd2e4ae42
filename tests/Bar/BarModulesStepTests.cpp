/*
 * Exercises the welcome step in which the user picks modules, acting through its buttons, tabs,
 * tiles and starter chips and reading back both the flow's value and what the widgets show.
 * SetUp() puts a registry over a memory store, builds the welcome flow on it and moves the flow on
 * to this step, after which makeStep() makes the widget. The picks live in the flow and not in the
 * widget, so pickOnly() may run before or after makeStep(), and the widget has to follow either
 * way. Slides run on virtual time, so advance(1) comes before reading settled positions or pixels.
 */
#include "BarWalkSupport.h"

#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Settings/BarLookSwitch.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarStarterChips.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarWelcomeMenuBar.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickKit/Interface/PaintedText.h>

#include <QtSupport/Children.h>
#include <QtSupport/Mouse.h>
#include <Support/VirtualTime.h>

#include <QApplication>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tarnwick {
namespace {

using enum BarModuleID;

// Returns the same instant on each call, so nothing drawn from the time can differ between runs.
class FixedClock final : public Clock
{
public:
    Date now() const override { return Date { 1'700'000'000 }; }
};

class BarModulesStepTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        registry = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
        // The services reach the registry through a callback that reads the member when it is
        // called, so the registry must be set by then.
        welcome = BarWelcome::make(test::welcomeServices([this]() -> BarModuleRegistry & { return *registry; }));
        welcome->reset();
        // After the reset the flow stands at hello; this moves it to the modules step that the
        // tests expect.
        welcome->next();
    }

    // The forced appearance belongs to a shared object that outlives the fixture, so without this
    // a dark look would carry over into the next test.
    void TearDown() override { DesktopAppearance::shared().force(std::nullopt); }

    std::unique_ptr<BarModulesStep> makeStep()
    {
        auto step = std::make_unique<BarModulesStep>(*welcome, [] { return QImage(); }, clock);
        // The render test's expected edges are worked out from this size of 720 by 760.
        step->resize(720, 760);
        step->show();
        return step;
    }

    void pickOnly(const std::vector<BarModuleID> &ids)
    {
        // A copy, because each toggle below changes the very set that would otherwise be walked.
        const auto picked = welcome->flow().value().picked;
        for (const auto id : picked)
            welcome->toggle(id);
        // The order counts: the last id toggled on becomes the flow's last added. An id listed
        // twice would be switched on and off again.
        for (const auto id : ids)
            welcome->toggle(id);
    }

    static void click(QAbstractButton *button) { button->click(); }

    static std::vector<std::size_t> tabCounts(const BarModulesStep &step)
    {
        std::vector<std::size_t> counts;
        for (const auto *tab : step.tabs()->tabs())
            counts.push_back(tab->count());
        return counts;
    }

    FixedClock clock;
    std::shared_ptr<BarModuleRegistry> registry;
    std::shared_ptr<BarWelcome> welcome;
};

TEST_F(BarModulesStepTest, CountContinueTabsAndPreviewFollowThePicks)
{
    struct Case
    {
        const char *name;
        std::vector<BarModuleID> picks;
        const char *count;
        const char *spoken;
        bool canContinue;
        // Your computer, Developer, Glance, Everyday.
        std::vector<std::size_t> tabs;
    };
    const Case cases[] = {
        { "nothing", {}, "0 picked", "0 modules picked", false, { 0, 0, 0, 0 } },
        { "one", { git }, "1 picked", "1 modules picked", true, { 0, 1, 0, 0 } },
        { "several", { cpu, memory, git, calendar, notes }, "5 picked", "5 modules picked", true, { 2, 1, 1, 1 } },
    };
    // One step serves all the rows, so each row also checks that the widgets follow a change from
    // the picks before it. In the last row cpu and memory share a tab and the other three have one
    // each, giving 2, 1, 1, 1.
    auto step = makeStep();
    for (const auto &c : cases) {
        pickOnly(c.picks);
        EXPECT_EQ(step->shownCountText(), QString::fromUtf8(c.count)) << c.name;
        EXPECT_EQ(step->countLabel()->accessibleName(), QString::fromUtf8(c.spoken)) << c.name;
        EXPECT_EQ(step->continueButton()->isEnabled(), c.canContinue) << c.name;
        EXPECT_EQ(tabCounts(*step), c.tabs) << c.name;
        EXPECT_EQ(step->preview()->itemViews().size(), c.picks.size()) << c.name;
    }
}

TEST_F(BarModulesStepTest, ContinueWithNothingPickedStaysAndBackGoesToHello)
{
    auto step = makeStep();
    pickOnly({});
    // The button is disabled with nothing picked, and click() on a disabled button does nothing,
    // so the flow stays where it is.
    click(step->continueButton());
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::modules);
    pickOnly({ cpu });
    click(step->continueButton());
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::done);
    // The flow has reached done, so it takes one step back to return to modules before the step's
    // own back button can lead to hello.
    welcome->back();
    click(step->backButton());
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::hello);
}

TEST_F(BarModulesStepTest, AStarterChipReplacesThePicksAndShowsChosenWhileThePicksEqualIt)
{
    auto step = makeStep();
    pickOnly({ cpu });
    EXPECT_EQ(welcome->lastAdded().value(), std::optional(cpu));
    click(step->chips()[1]);
    const std::set<BarModuleID> developer { cpu, memory, aiUsage, git, devServers };
    EXPECT_EQ(welcome->flow().value().picked, developer);
    // Applying a set adds no single module, so the last added is cleared and no longer names cpu.
    EXPECT_FALSE(welcome->lastAdded().value());
    EXPECT_FALSE(step->chips()[0]->isChosen());
    EXPECT_TRUE(step->chips()[1]->isChosen());
    EXPECT_EQ(tabCounts(*step), (std::vector<std::size_t> { 2, 3, 0, 0 }));

    // The grid holds only the shown tab's tiles, so the developer tab has to be opened before git
    // can be found at index 1.
    click(step->tabs()->tabs()[1]);
    auto *gitTile = step->grid()->tiles()[1];
    ASSERT_EQ(gitTile->id(), git);
    click(gitTile);
    EXPECT_FALSE(step->chips()[1]->isChosen());
    click(gitTile);
    EXPECT_TRUE(step->chips()[1]->isChosen()) << "toggled back, the picks equal the set again";
    EXPECT_EQ(step->preview()->markedIndex().has_value(), true) << "the tile's item is lit";
}

TEST_F(BarModulesStepTest, ChipsCountTheirSetsOnThisComputer)
{
    auto step = makeStep();
    std::vector<std::size_t> counts;
    for (const auto *chip : step->chips())
        counts.push_back(chip->count());
    EXPECT_EQ(counts, (std::vector<std::size_t> { 4, 5, 4 }));
}

TEST_F(BarModulesStepTest, ATabShowsItsGroupSlidingInItsDirectionWithItsPrivacySentence)
{
    auto step = makeStep();
    EXPECT_EQ(step->shownPrivacyText(), BarModulesStep::privacyText(BarModuleGroup::system));
    click(step->tabs()->tabs()[2]);
    EXPECT_EQ(step->shownPrivacyText(),
        QStringLiteral("Timers and Keep Awake are shared with Orrery and Jetty. Weather sends only the "
                       "place’s position (a located one rounded to two decimals of a degree, about a kilometre) "
                       "and this program’s name and version to MET Norway’s forecast service."));
    EXPECT_EQ(step->grid()->tiles().front()->id(), calendar);
    // Read before any time passes, so this is the slide's starting offset: 22 when going from tab
    // 0 to 2, and -22 below when going from 2 back to 1.
    EXPECT_DOUBLE_EQ(step->grid()->currentOffset(), 22);
    advance(1);
    click(step->tabs()->tabs()[1]);
    EXPECT_DOUBLE_EQ(step->grid()->currentOffset(), -22) << "back to an earlier tab";
    EXPECT_EQ(step->shownPrivacyText(),
        QStringLiteral("Read on your computer: AI tools’ usage files, your repositories, what’s running. Nothing goes "
                       "online."));
}

TEST_F(BarModulesStepTest, AfterEveryTabSwitchEveryTileIsOnScreenAndAClickWhereItStandsTogglesIt)
{
    auto step = makeStep();
    // Clicking a tile toggles it, so starting from no picks makes each click below a pick.
    pickOnly({});
    const auto tabCount = static_cast<std::size_t>(step->tabs()->tabs().size());
    // Forwards through every tab, then back to the first, so both slide directions are walked.
    std::vector<std::size_t> order;
    // The first tab is already open, so it comes last: four tabs are visited as 1, 2, 3, 0.
    for (std::size_t index = 1; index < tabCount; ++index)
        order.push_back(index);
    order.push_back(0);
    for (const auto index : order) {
        click(step->tabs()->tabs()[index]);
        advance(1);
        EXPECT_FALSE(step->grid()->isSliding()) << "tab " << index;
        const auto tiles = step->grid()->tiles();
        ASSERT_FALSE(tiles.isEmpty()) << "tab " << index;
        for (auto *tile : tiles) {
            const auto name = info(tile->id()).title;
            EXPECT_TRUE(tile->isVisible()) << name;
            const auto *item = test::childOfType<BarItemImageView>(*tile->chip());
            ASSERT_NE(item, nullptr) << name;
            // Whole, or shrunk to fill the tile's width with as much room after it as before, never a sliver.
            const double room = tile->width() - 2 * BarWelcomeTile::padding - 2 * BarItemChip::leadingPadding;
            // With 100 of room, an item naturally 80 wide stays at 80 and one of 130 shrinks to
            // 100, give or take a pixel.
            EXPECT_NEAR(item->width(), std::min(item->naturalSize().width(), room), 1) << name << "'s item in its chip";
            // A grid taller than its room scrolls: bring the tile into view as a user would.
            step->grid()->scrollView()->ensureWidgetVisible(tile, 0, 0);
            QWidget &window = *step->window();
            // Worked out after the scrolling, which moves the tile within the window.
            const QPoint centre = tile->mapTo(&window, tile->rect().center());
            // childAt() returns the innermost widget that takes the mouse at that point, so the
            // chip and image inside the tile must let clicks through for the tile itself to be
            // found.
            QWidget *hit = window.childAt(centre);
            ASSERT_EQ(hit, tile) << name << " is covered where it stands";
            test::click(*hit, hit->mapFrom(&window, centre));
            EXPECT_TRUE(welcome->flow().value().picked.contains(tile->id())) << name;
            EXPECT_TRUE(tile->isPicked()) << name;
        }
    }
}

TEST_F(BarModulesStepTest, ThePickedCountReadsInOrderInARightToLeftLayout)
{
    pickOnly({ cpu, memory, git });
    const Qt::LayoutDirection before = QApplication::layoutDirection();
    // Set before the step is made, so its widgets are built right to left. The setting is
    // application-wide, hence the restoring once the label is drawn.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    auto step = makeStep();
    std::vector<PaintedText> painted;
    PaintedTexts::setRecorder([&painted](const PaintedText &text) { painted.push_back(text); });
    (void)step->countLabel()->grab();
    // The recorder writes to a local vector by reference, so it is removed before that vector goes
    // away.
    PaintedTexts::setRecorder({});
    QApplication::setLayoutDirection(before);
    const auto drawn = [&painted](const QString &text) {
        const auto found = std::find_if(painted.begin(), painted.end(), [&](const PaintedText &one) { return one.shown == text; });
        // Text that was never painted gives an empty rectangle, which the assertions below catch
        // before any positions are compared.
        return found == painted.end() ? QRectF() : found->drawn;
    };
    const QRectF number = drawn(QStringLiteral("3"));
    const QRectF word = drawn(QStringLiteral(" picked"));
    ASSERT_FALSE(number.isEmpty());
    ASSERT_FALSE(word.isEmpty());
    EXPECT_LE(number.right(), word.left() + 1) << "the number stands before its word, apart from it";
}

TEST_F(BarModulesStepTest, TheLabelledLookRestylesThePreviewButNotThePicks)
{
    auto step = makeStep();
    pickOnly({ overview, cpu });
    click(step->lookSwitch()->segments()[1]);
    EXPECT_EQ(welcome->flow().value().look, BarWelcomeLook::labelled);
    const auto &configs = step->preview()->fields().configs;
    // Asserted and not just expected, since both entries are indexed next.
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_NE(configs[0].style, BarItemStyle::labelled) << "overview offers no labelled style";
    EXPECT_EQ(configs[1].style, BarItemStyle::labelled);
    EXPECT_EQ(step->shownCountText(), QStringLiteral("2 picked"));
}

TEST_F(BarModulesStepTest, RendersItsColumnInLightAndDark)
{
    auto step = makeStep();
    pickOnly({ cpu, memory, git });
    advance(1);
    QImage shots[2];
    const BarAppearanceState looks[] = { BarAppearanceState::light(), BarAppearanceState::dark() };
    for (int index = 0; index < 2; ++index) {
        DesktopAppearance::shared().force(looks[index]);
        // The step is refreshed after each change of appearance so that the grab shows the new
        // colours.
        step->refresh();
        shots[index] = step->grab().toImage();
        // For a person to look at: set the variable to a folder.
        if (const char *folder = std::getenv("TARNWICK_RENDER_DIR"))
            shots[index].save(QStringLiteral("%1/modules-step-%2.png").arg(folder, index == 0 ? "light" : "dark"));
    }
    // The widgets sit at different depths, so their corners are mapped into the step's coordinates
    // before being compared.
    const auto frameOf = [&step](QWidget *widget) { return QRect(widget->mapTo(step.get(), QPoint()), widget->size()); };
    const QRect preview = frameOf(step->preview());
    EXPECT_EQ(preview.height(), 56);
    EXPECT_EQ(preview.left(), 28);
    // QRect::right() is the last pixel inside, one less than the edge, so 1 is added: the edge
    // lies at 720 - 28 = 692. The bottom edge of the continue button is worked out the same way,
    // 760 - 24 = 736.
    EXPECT_EQ(preview.right() + 1, 720 - 28);
    const QRect grid = frameOf(step->grid());
    EXPECT_EQ(grid.left(), 22) << "the grid reaches 6 beyond the column";
    EXPECT_GT(grid.top(), frameOf(step->tabs()).bottom());
    EXPECT_GT(frameOf(step->privacyLine()).top(), grid.bottom());
    EXPECT_EQ(frameOf(step->continueButton()).bottom() + 1, 760 - 24);
    EXPECT_LT(frameOf(step->lookSwitch()).top(), preview.top());

    // The cpu tile is picked: white in light, #2C2C2F in dark.
    const QPoint tileInside = frameOf(step->grid()->tiles()[1]).topLeft() + QPoint(40, 4);
    // The same point is read in both shots. It is in widget coordinates, which match the image's
    // pixels at a device pixel ratio of 1.
    EXPECT_EQ(QColor(shots[0].pixel(tileInside)), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(QColor(shots[1].pixel(tileInside)), QColor(0x2C, 0x2C, 0x2F));
}

} // namespace
} // namespace tarnwick
