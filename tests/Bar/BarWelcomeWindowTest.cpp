/*
 * Checks a stepped welcome window, from its texts, sizes and window placement down to the pixels
 * it draws. Most fixtures share one BarWelcome over an in-memory registry; a test publishes a
 * flow, meaning the picked modules and the current step, and then looks at how widgets built on
 * that welcome follow it. Nothing outside the process is touched: the login item, closing the
 * window, reminders and calendar are replaced by fakes that record calls or answer with a set
 * status. Time and queued work move only when a test advances the clock, drains a loop or lets Qt
 * process its events, so that has to come before checking any delayed result. Drawing is checked
 * on grabbed images, with tolerances for blended colours.
 */
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Panels/BarCalendarIcon.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickBar/Welcome/BarWelcomeWindowController.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeStage.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include "BarWalkSupport.h"

#include <Kit/FakeEventStore.h>
#include <QtSupport/Children.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMenuBar>

#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Starts with the full stop because the openings it is joined to have none. The hyphen in
// "Ctrl‑drag" is the non-breaking one, and the comparisons are exact, so a plain hyphen here would
// fail them.
const std::string summaryTail = ". Click one for more, Ctrl\u2011drag one to move it, and change any of them in Settings.";

// Only the first flag differs between this and dark(); the second stays false in both.
BarAppearanceState light()
{
    return { false, false };
}

BarAppearanceState dark()
{
    return { true, false };
}

// A reminders store that only answers with the status the test sets.
class StatusReminderStore final : public ReminderStore
{
public:
    // A test may change this at any time, but nothing is told of it, because observeChanges below
    // drops its callback. The new value is seen at the next call of authorizationStatus.
    EventAuthorizationStatus status = EventAuthorizationStatus::notDetermined;
    // The answer the next request leaves behind. Set it before the request is made; fullAccess is
    // the one value that reports success.
    EventAuthorizationStatus statusAfterRequest = EventAuthorizationStatus::fullAccess;

    EventAuthorizationStatus authorizationStatus() const override { return status; }
    void requestFullAccess(std::function<void(bool)> completion) override
    {
        // The status changes before the completion runs, so a callback that reads
        // authorizationStatus again already finds the new answer. The completion is called before
        // this method returns, not later from a loop.
        status = statusAfterRequest;
        completion(status == EventAuthorizationStatus::fullAccess);
    }
    void fetchIncompleteReminders(
        Date, std::function<void(std::optional<Reminders>)> completion) override
    {
        // An empty list, not nullopt: the fetch succeeds and finds nothing.
        completion(Reminders {});
    }
    std::optional<EventStoreReminder> reminder(const std::string &) override { return std::nullopt; }
    bool save(const EventStoreReminder &) override { return false; }
    // Hands back an empty subscription and forgets the callback, so store changes never reach an
    // observer.
    Subscription observeChanges(std::function<void()>) override { return {}; }
};

// A welcome over a registry in memory, its flow set by the test.
class WelcomeTest : public test::VirtualTimeTest
{
protected:
    // The callbacks capture this and read the members when they are called. The members already
    // exist here, since their default initializers run before the constructor body.
    WelcomeTest()
    {
        BarWelcome::Services services;
        services.registry = [this]() -> BarModuleRegistry & { return *registry; };
        services.loginItemEnabled = [] { return true; };
        // Each write is kept in order, so a test can tell both that nothing was written yet and
        // what was written last.
        services.setOpensAtLogin = [this](bool on) { loginWrites.push_back(on); };
        services.closeWindow = [this] { ++closes; };
        welcome = BarWelcome::make(std::move(services));
    }

    void setFlow(const std::set<BarModuleID> &picked, BarWelcomeStep step)
    {
        // Starts from a fresh flow each time, so no picks or step carry over from an earlier call
        // in the same test.
        BarWelcomeFlow flow(registry->settings(), registry->availability());
        flow.picked = picked;
        flow.go(step);
        // Picks and step are published together in one change, so observers never see the new
        // picks with the old step.
        welcome->flow().set(flow);
    }

    // Declared before the welcome, so it is created first and released last; the welcome's
    // services return a reference into it.
    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    std::shared_ptr<BarWelcome> welcome;
    std::vector<bool> loginWrites;
    int closes = 0;
};

// Clicks each button with exactly this title and does nothing when there is none. A missing button
// therefore shows up only in what the caller checks afterwards.
void clickButton(const QWidget &widget, const QString &title)
{
    for (auto *button : test::childrenOfType<BarWelcomeButton>(widget)) {
        if (button->text() == title)
            button->click();
    }
}

// Labels come first and paragraphs after them, so the order is not the one on screen. Use the
// result to look for a text, not to compare sequences.
std::vector<std::string> labelTexts(const QWidget &widget)
{
    std::vector<std::string> texts;
    for (const auto *label : test::childrenOfType<BarTextLabel>(widget))
        texts.push_back(label->text().toStdString());
    for (const auto *paragraph : test::childrenOfType<BarWelcomeParagraph>(widget))
        texts.push_back(paragraph->text().toStdString());
    return texts;
}

// Matches a whole text, not a part of one: a sentence inside a longer paragraph is not found.
bool shows(const QWidget &widget, const std::string &text)
{
    const auto texts = labelTexts(widget);
    return std::ranges::find(texts, text) != texts.end();
}

// Keeps the order in which the buttons are found, which the tests compare as well, for example
// "Back" before "Done".
std::vector<std::string> buttonTitles(const QWidget &widget)
{
    std::vector<std::string> titles;
    for (const auto *button : test::childrenOfType<BarWelcomeButton>(widget))
        titles.push_back(button->text().toStdString());
    return titles;
}

// Content of a given height that can grow, as a step's page does when its text wraps further.
class TallContent : public QWidget
{
public:
    explicit TallContent(int height) : m_height(height) { }
    void setHeight(int height)
    {
        m_height = height;
        // Tells the layout that the size hint changed, but the parent learns of it through a
        // posted event. A test has to send posted events before it can see the new size.
        updateGeometry();
    }
    // The width of 100 is below each step's own width, so only the height can influence the size a
    // step reports.
    QSize sizeHint() const override { return { 100, m_height }; }

private:
    int m_height;
};

// ---- Shadows ----

// How far a pixel stands from the ground beside it, in grey levels.
int shadeAt(const QImage &image, QPoint at, QPoint ground)
{
    // The result has no sign, so a shadow counts the same whether it is darker or lighter than its
    // ground.
    return std::abs(qGray(image.pixel(at)) - qGray(image.pixel(ground)));
}

// A shadow below a shape that fades out: seen just below the shape's bottom edge, gone `reach`
// pixels further down, and never changing by more than `steepest` grey levels from one row to the
// next, as it would where the shadow were cut off. `ground` is a column beside the shadow.
void expectSoftShadowBelow(const QImage &image, int x, int bottom, int groundX, int reach, int steepest,
    const std::string &name)
{
    // Both samples come from the same row, so a ground that changes from top to bottom cancels
    // out. Coordinates are pixels of the image, and widget positions fit them directly only at a
    // device pixel ratio of 1.
    const auto shade = [&](int y) { return shadeAt(image, QPoint(x, y), QPoint(groundX, y)); };
    EXPECT_GE(shade(bottom + 2), 4) << name << ": no shadow below the shape";
    EXPECT_LE(shade(bottom + reach), 2) << name << ": the shadow does not fade out";
    // Compares neighbouring rows from bottom + 1 to bottom + reach. With a reach of 7 that is six
    // pairs, the last one being rows 6 and 7 below the shape.
    for (int y = bottom + 1; y < bottom + reach; ++y)
        EXPECT_LE(std::abs(shade(y) - shade(y + 1)), steepest) << name << ": a hard edge " << y - bottom << " below";
}

// ---- Done step ----

TEST(BarDoneStepTextTest, SummaryForCountsAndLocales)
{
    struct Case
    {
        std::size_t count;
        std::string locale;
        std::string opening;
    };
    // One module drops the number word and takes the singular, while zero takes the plural. Above
    // ten, the opening also says how many are shown. The locale changes only the number words, so
    // German cases mix "drei" or "zehn" into the English sentence.
    const std::vector<Case> cases {
        { 0, "en", "Your zero modules are there now" },
        { 1, "en", "Your module is there now" },
        { 3, "en", "Your three modules are there now" },
        { 12, "en", "Your twelve modules are there now, the first ten below" },
        { 1, "de", "Your module is there now" },
        { 3, "de", "Your drei modules are there now" },
        { 12, "de", "Your zw\u00f6lf modules are there now, the first zehn below" },
    };
    for (const auto &[count, locale, opening] : cases)
        EXPECT_EQ(BarDoneStep::summary(count, locale), opening + summaryTail) << count << " " << locale;
}

TEST(BarDoneStepTextTest, GridFramesFillFiveColumnsThenWrap)
{
    // Five columns of 88 with four gaps of 8 fill the width exactly: 5 × 88 + 4 × 8 = 472. The
    // fifth tile thus starts at 4 × 96 = 384, and the sixth wraps to the second row at 22 + 74 + 8
    // = 104.
    const auto frames = BarDoneGrid::tileFrames(7, 472);
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[0], QRectF(0, 22, 88, 74));
    EXPECT_EQ(frames[4], QRectF(384, 22, 88, 74));
    EXPECT_EQ(frames[5], QRectF(0, 104, 88, 74));
}

using BarDoneStepTest = WelcomeTest;

TEST_F(BarDoneStepTest, PickedModulesInCatalogueOrderAndAtMostTenTiles)
{
    setFlow({ BarModuleID::reminders, BarModuleID::cpu, BarModuleID::calendar }, BarWelcomeStep::done);
    // Calendar stands before reminders and after cpu here, which is the order the tiles are shown
    // in too, as the loop further down checks.
    EXPECT_EQ(BarDoneStep::pickedModules(welcome->flow().value()),
        (std::vector { BarModuleID::cpu, BarModuleID::calendar, BarModuleID::reminders }));

    std::set<BarModuleID> twelve;
    for (const auto id : allCases<BarModuleID>()) {
        // Takes the first twelve modules, two more than the grid shows, so the limit is really
        // reached.
        if (twelve.size() < 12)
            twelve.insert(id);
    }
    setFlow(twelve, BarWelcomeStep::done);
    BarDoneStep step(*welcome);
    const auto *grid = test::childOfType<BarDoneGrid>(step);
    ASSERT_NE(grid, nullptr);
    // Has to stop the test on failure, because the loop below indexes ten tiles.
    ASSERT_EQ(grid->tiles().size(), 10u);
    const auto picked = BarDoneStep::pickedModules(welcome->flow().value());
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(grid->tiles()[i]->id(), picked[i]);
    // The top inset of 22, then two rows of 74 with a gap of 8 between them, 178 in all: ten tiles
    // make two rows of five.
    EXPECT_EQ(grid->heightForWidth(472), 22 + 74 + 8 + 74);
    EXPECT_TRUE(shows(step, "Your twelve modules are there now, the first ten below" + summaryTail));
}

// The step is built once and the flow changed under it, so the texts and tiles checked later come
// from its own updates and not from a new construction.
TEST_F(BarDoneStepTest, FollowsThePicksAndWritesOpensAtLoginOnly)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::done);
    BarDoneStep step(*welcome);
    EXPECT_TRUE(shows(step, "Your module is there now" + summaryTail));
    EXPECT_EQ(test::childOfType<BarDoneGrid>(step)->tiles().size(), 1u);

    setFlow({ BarModuleID::cpu, BarModuleID::memory, BarModuleID::disk }, BarWelcomeStep::done);
    EXPECT_TRUE(shows(step, "Your three modules are there now" + summaryTail));
    // The old sentence has to be gone as well; otherwise a second label added beside the first
    // would pass.
    EXPECT_FALSE(shows(step, "Your module is there now" + summaryTail));

    // Compared with its starting value rather than a fixed one, so the test does not depend on how
    // the switch begins.
    const bool before = welcome->opensAtLogin().value();
    step.loginSwitch()->click();
    EXPECT_EQ(welcome->opensAtLogin().value(), !before);
    EXPECT_EQ(step.loginSwitch()->accessibleName().toStdString(), "Open Tarnwick Pennant at login");
    EXPECT_TRUE(shows(step, "Open at login"));
    // Flipping the switch changes only the value held by the welcome. It neither leaves the step
    // nor writes the login item nor closes the window.
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::done);
    EXPECT_TRUE(loginWrites.empty());
    EXPECT_EQ(closes, 0);

    // "Done" ends the welcome, and only then does the login item follow the switch.
    clickButton(step, "Done");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(loginWrites, (std::vector { !before }));
}

TEST_F(BarDoneStepTest, RendersAtItsStepSizeWithTitleTipsAndButtons)
{
    setFlow({ BarModuleID::cpu, BarModuleID::memory, BarModuleID::disk }, BarWelcomeStep::done);
    // Declared before the view, whose callback refers to it, so it outlives the view.
    std::vector<QSize> reported;
    // An available height of 652 is above the tallest planned step height of 648, so the screen
    // does not cut this step short and the full size can be checked.
    BarWelcomeStepView view(BarWelcomeStep::done, true, 652.0,
        { welcome.get(), [this](BarWelcomeStep) { return new BarDoneStep(*welcome); },
            [&](QSize size) { reported.push_back(size); } });
    view.show();
    QApplication::processEvents();
    // Guards the calls of back() below, which are undefined on an empty vector.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().width(), 560);
    // 500 is the least height of this step, not a fixed one; wrapped text may make it taller. The
    // width stays at 560.
    EXPECT_GE(reported.back().height(), 500);
    EXPECT_TRUE(shows(view, "Look up at your menu bar"));
    EXPECT_TRUE(shows(view, "drag an item to move it"));
    EXPECT_TRUE(shows(view, "Settings from any panel"));
    EXPECT_EQ(buttonTitles(view), (std::vector<std::string> { "Back", "Done" }));

    const auto *page = test::childOfType<BarWelcomePage>(view);
    ASSERT_NE(page, nullptr);
    // At least 24 has to stay free between the content and the buttons, measured in the page's own
    // coordinates.
    EXPECT_GE(page->buttonRowFrame().top() - page->contentFrame().bottom(), 24);
    const QImage image = view.grab().toImage();
    // Dividing by the pixel ratio turns image pixels back into widget units, so the sizes agree on
    // a scaled display too.
    EXPECT_EQ(image.size() / image.devicePixelRatio(), reported.back());
}

TEST_F(BarDoneStepTest, EachCirclesGlowFadesOutBelowIt)
{
    setFlow({ BarModuleID::cpu, BarModuleID::memory }, BarWelcomeStep::done);
    BarWelcomeStepView view(BarWelcomeStep::done, true, 652.0,
        { welcome.get(), [this](BarWelcomeStep) { return new BarDoneStep(*welcome); }, [](QSize) { } });
    view.show();
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    const auto tiles = test::childrenOfType<BarDoneTile>(view);
    // Makes sure the loop has tiles to check; with none it would pass without testing anything.
    ASSERT_EQ(tiles.size(), 2U);
    for (const auto *tile : tiles) {
        const auto *circle = test::childOfType<BarToggleCircle>(*tile);
        ASSERT_NE(circle, nullptr);
        // The circle is drawn centred in its widget; its last row is the one above `bottom + 1`.
        const QPoint origin = circle->mapTo(&view, QPoint(0, 0));
        const int size = static_cast<int>(BarDoneTile::symbolSize);
        // Half the free space lies above the circle. In a widget 40 high, a circle of 30 covers
        // rows 5 to 34, and (40 + 30) / 2 - 1 gives 34.
        const int bottom = origin.y() + (circle->height() + size) / 2 - 1;
        // The ground is read 6 in from the tile's left edge, beside the shadow. The glow has to
        // vanish within 7 rows, so each row may change by as much as 24 levels.
        expectSoftShadowBelow(image, origin.x() + circle->width() / 2, bottom, tile->mapTo(&view, QPoint(6, 0)).x(), 7,
            24, tile->accessibleName().toStdString());
    }
}

// Done turns Open at login on: on the shortest screens the welcome fits, with ten tiles above it,
// the switch stands whole in view beside Done and is drawn there, and the tiles are what scrolls.
TEST_F(BarDoneStepTest, TheLoginSwitchStaysInViewBesideDoneWithTenTilesOnShortScreens)
{
    // As many picks as the grid can show, which makes the content above the switch as tall as it
    // gets.
    std::set<BarModuleID> ten;
    for (const auto id : allCases<BarModuleID>()) {
        if (ten.size() < BarDoneStep::shownTiles)
            ten.insert(id);
    }
    setFlow(ten, BarWelcomeStep::done);
    // Turned on before the view is built, because the colour looked for below is that of the lit
    // track.
    welcome->opensAtLogin().set(true);
    for (const QRect screen : { QRect(0, 0, 960, 600), QRect(0, 0, 800, 500) }) {
        SCOPED_TRACE(screen.height());
        // The second argument is the space left for windows, here the screen without the strip
        // along its top.
        const QRect room = BarWelcomeWindowController::room(screen, screen.adjusted(0, BarStrip::itemHeight, 0, 0));
        const double available = HouseWelcomePlacement::room(QRectF(room)).height();
        BarWelcomeStepView view(BarWelcomeStep::done, true, available,
            { welcome.get(), [this](BarWelcomeStep) { return new BarDoneStep(*welcome); }, [](QSize) { } });
        view.show();
        QApplication::processEvents();
        ASSERT_LE(view.height(), available);
        const auto *page = test::childOfType<BarWelcomePage>(view);
        const auto *step = test::childOfType<BarDoneStep>(view);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(step, nullptr);
        // Confirms that the screen really is too short for the content. Without scrolling, the
        // checks below would say nothing about the crowded case.
        EXPECT_TRUE(page->scrolls());

        const BarSwitch *toggle = step->loginSwitch();
        // Switch and button have different parents, so both are mapped into the view before they
        // are compared.
        const QRect switchInView(toggle->mapTo(&view, QPoint(0, 0)), toggle->size());
        const BarWelcomeButton *done = nullptr;
        for (const auto *button : test::childrenOfType<BarWelcomeButton>(view)) {
            if (button->text() == QStringLiteral("Done"))
                done = button;
        }
        ASSERT_NE(done, nullptr);
        const QRect doneInView(done->mapTo(&view, QPoint(0, 0)), done->size());
        EXPECT_TRUE(view.rect().contains(switchInView));
        EXPECT_TRUE(view.rect().contains(doneInView));
        // QRect::bottom() is the last row inside the rectangle, so a strict comparison means the
        // two share no row.
        EXPECT_LT(switchInView.bottom(), doneInView.top());
        // The visible region leaves out what an ancestor clips away. A switch partly scrolled out
        // of sight would have a smaller bounding rectangle than its own.
        EXPECT_EQ(toggle->visibleRegion().boundingRect(), toggle->rect()) << "the switch is clipped";

        // Its lit track is drawn where it stands.
        const QImage image = view.grab().toImage();
        // Asks for the same appearance the widgets are painted in, so the test holds in light and
        // dark alike.
        const QColor track = BarSwitch::look(true, BarPainting::appearance()).track;
        int lit = 0;
        for (int y = switchInView.top(); y <= switchInView.bottom(); ++y) {
            for (int x = switchInView.left(); x <= switchInView.right(); ++x) {
                const QColor seen = image.pixelColor(x, y);
                // Adds one when the differences of the three channels sum to less than 12. The
                // comparison binds more loosely than the additions, so it applies to the whole
                // sum. A pixel off by 3, 4 and 4 counts, one off by 4 in each channel does not.
                lit += std::abs(seen.red() - track.red()) + std::abs(seen.green() - track.green())
                        + std::abs(seen.blue() - track.blue())
                    < 12;
            }
        }
        const QSizeF trackSize = BarSwitch::trackSize;
        // A quarter of the track's area is enough, since blended edges and anything drawn over the
        // track do not match its colour.
        EXPECT_GE(lit, static_cast<int>(trackSize.width() * trackSize.height() / 4)) << "the switch is not drawn";
    }
}

// Every module's title stands on one line of its tile, shrunk at most to 85 % where it needs it,
// whole: each tile's circle sits at the same height, none lifted by a second line.
TEST_F(BarDoneStepTest, EveryTitleKeepsToOneLineAndEveryCircleToOneRow)
{
    const auto all = allCases<BarModuleID>();
    // Set by the first tile and kept across the batches, so the tiles are compared over all views
    // and not just within one.
    std::optional<int> circleTop;
    for (std::size_t first = 0; first < all.size(); first += BarDoneStep::shownTiles) {
        std::set<BarModuleID> picks;
        // The minimum ends a last batch that is not full. With 23 modules and ten to a batch, the
        // third would hold indices 20 to 22.
        for (std::size_t index = first; index < std::min(all.size(), first + BarDoneStep::shownTiles); ++index)
            picks.insert(all[index]);
        setFlow(picks, BarWelcomeStep::done);
        BarWelcomeStepView view(BarWelcomeStep::done, true, 652.0,
            { welcome.get(), [this](BarWelcomeStep) { return new BarDoneStep(*welcome); }, [](QSize) { } });
        view.show();
        QApplication::processEvents();
        for (const auto *tile : test::childrenOfType<BarDoneTile>(view)) {
            const std::string title = tile->accessibleName().toStdString();
            const auto *circle = test::childOfType<BarToggleCircle>(*tile);
            ASSERT_NE(circle, nullptr);
            // Takes this tile's height only while no height is stored; afterwards it keeps the
            // first one.
            circleTop = circleTop.value_or(circle->y());
            EXPECT_EQ(circle->y(), *circleTop) << title;
            const QFont font = tile->titleFont(tile->width());
            // The title is measured in the font the tile chose for its width, against the width
            // left between the paddings on both sides.
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(tile->accessibleName()),
                tile->width() - 2 * BarDoneTile::horizontalPadding)
                << title << " is cut";
            // The allowance of 0.01 absorbs rounding when the scaled point size is stored in the
            // font.
            EXPECT_GE(font.pointSizeF(),
                BarPainting::systemFont(BarDoneTile::titlePoints).pointSizeF() * BarDoneTile::titleMinimumScale - 0.01)
                << title;
        }
    }
}

// ---- Placement ----

// A window manager may keep no room for the strip, and the strip shows only once the welcome has
// put items in it: the welcome stands wholly below it all the same, at every step's size.
TEST(BarWelcomePlacementTest, TheWelcomeStandsWhollyBelowTheStripWhetherItShowsOrNot)
{
    struct Screen
    {
        const char *name;
        QRect points;
        double scale;
    };
    for (const Screen &screen : { Screen { "1440 x 900 at 1.5", QRect(0, 0, 960, 600), 1.5 },
             Screen { "1920 x 1080", QRect(0, 0, 1920, 1080), 1.0 } }) {
        const QRect belowStrip = screen.points.adjusted(0, BarStrip::itemHeight, 0, 0);
        // Both kinds of window manager are covered: one that offers the whole screen and one that
        // already keeps the strip's height free.
        for (const QRect &windowRoom : { screen.points, belowStrip }) {
            // The last size is taller than the 600 points of the first screen, so the case where
            // the content has to give way to the room is included.
            for (const QSize content : { QSize(560, 420), QSize(560, 520), QSize(840, 700) }) {
                const QRect room = BarWelcomeWindowController::room(screen.points, windowRoom);
                // Placement works in the welcome's own screen space. The room is converted into it
                // and the resulting frame back to Qt's before anything is compared.
                const QRectF frame = WelcomeScreenSpace::toQt(
                    HouseWelcomePlacement::place(QSizeF(content), WelcomeScreenSpace::fromQt(QRectF(room))));
                // Both edges are rounded to device pixels first, so at a scale of 1.5 a fraction
                // of a point that cannot be seen does not fail the test.
                EXPECT_GE(std::lround(frame.top() * screen.scale), std::lround(BarStrip::itemHeight * screen.scale))
                    << screen.name << ", content " << content.height() << " high, room from " << windowRoom.top();
                // QRect::bottom() is one less than the true edge while QRectF::bottom() is the
                // edge itself. For a screen 600 high, 599 + 1 gives the limit of 600.
                EXPECT_LE(frame.bottom(), screen.points.bottom() + 1) << screen.name;
            }
        }
    }
}

// ---- Step view and dots ----

TEST(BarWelcomeStepSizeTest, SizesForScreenHeights)
{
    struct Case
    {
        std::optional<double> visibleHeight;
        BarWelcomeStep step;
        BarWelcomeStepSize size;
    };
    // The height is the smaller of the step's own and what the screen leaves: at 500 there are
    // 452, so hello drops from 520 to 452. The width does not give way. The last flag is true for
    // the modules step alone, whose height does not follow its content.
    const std::vector<Case> cases {
        { 700, BarWelcomeStep::hello, { 560, 520, false } },
        { 700, BarWelcomeStep::modules, { 720, 648, true } },
        { 700, BarWelcomeStep::permissions, { 540, 460, false } },
        { 700, BarWelcomeStep::done, { 560, 500, false } },
        { 500, BarWelcomeStep::hello, { 560, 452, false } },
        { 500, BarWelcomeStep::modules, { 720, 452, true } },
        { 500, BarWelcomeStep::permissions, { 540, 452, false } },
        { 500, BarWelcomeStep::done, { 560, 452, false } },
        { std::nullopt, BarWelcomeStep::modules, { 720, 648, true } },
        { std::nullopt, BarWelcomeStep::done, { 560, 500, false } },
    };
    for (const auto &[visibleHeight, step, size] : cases) {
        // A height given in the table goes through the placement's margins first, whereas a
        // missing one uses the view's fallback directly.
        const double available = visibleHeight
            ? HouseWelcomePlacement::room(QRectF(0, 0, 1440, *visibleHeight)).height()
            : BarWelcomeStepView::availableHeight(std::nullopt, nullptr);
        EXPECT_EQ(BarWelcomeStepView::stepSize(step, available), size)
            << visibleHeight.value_or(0) << " " << name(step);
    }
    // With neither a height nor a widget to ask, a fixed 795 is used. A given height is returned
    // unchanged, even when it is smaller than any step.
    EXPECT_EQ(BarWelcomeStepView::availableHeight(std::nullopt, nullptr), 795);
    EXPECT_EQ(BarWelcomeStepView::availableHeight(300.0, nullptr), 300);
}

TEST(BarWelcomeDotsTest, CapsulesAndLabel)
{
    // The current capsule is 18 wide, the others 6, with gaps of 6. The second therefore starts at
    // 18 + 6 = 24 and the third at 24 + 6 + 6 = 36.
    const auto first = BarWelcomeDots::capsules(3, 0, light());
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].rect, QRectF(0, 0, 18, 6));
    EXPECT_EQ(first[1].rect, QRectF(24, 0, 6, 6));
    EXPECT_EQ(first[2].rect, QRectF(36, 0, 6, 6));
    EXPECT_EQ(first[0].color, BarPalette::primaryText().color(light()));
    EXPECT_EQ(first[1].color, BarPalette::dotAhead().color(light()));

    // From the last step, the capsules behind have the "done" colour instead of the "ahead"
    // colour, and only the current one is wide.
    const auto last = BarWelcomeDots::capsules(4, 3, dark());
    EXPECT_EQ(last[0].color, BarPalette::dotDone().color(dark()));
    EXPECT_EQ(last[2].color, BarPalette::dotDone().color(dark()));
    EXPECT_EQ(last[3].color, BarPalette::primaryText().color(dark()));
    EXPECT_EQ(last[3].rect.width(), 18);

    // Half-way between two steps both capsules are half wide.
    const auto moving = BarWelcomeDots::capsules(3, 0.5, light());
    // A fractional index shares the extra width of 12 between its two neighbours: 6 + 12 × 0.5 =
    // 12 each.
    EXPECT_EQ(moving[0].rect.width(), 12);
    EXPECT_EQ(moving[1].rect.width(), 12);

    // The index counts from zero, the spoken label from one.
    EXPECT_EQ(BarWelcomeDots::label(0, 3).toStdString(), "Step 1 of 3");
    EXPECT_EQ(BarWelcomeDots::label(1, 4).toStdString(), "Step 2 of 4");
}

using BarWelcomeStepViewTest = WelcomeTest;

TEST_F(BarWelcomeStepViewTest, DotsFollowTheStepListAndStep)
{
    // CPU needs no permission, so the permissions step is left out and three steps remain. Adding
    // calendar below brings it back as the third of four.
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::hello);
    BarWelcomeDots dots(*welcome);
    EXPECT_EQ(dots.count(), 3u);
    EXPECT_EQ(dots.accessibleName().toStdString(), "Step 1 of 3");

    setFlow({ BarModuleID::cpu, BarModuleID::calendar }, BarWelcomeStep::permissions);
    EXPECT_EQ(dots.count(), 4u);
    EXPECT_EQ(dots.index(), 2u);
    EXPECT_EQ(dots.accessibleName().toStdString(), "Step 3 of 4");
    // One wide capsule of 18, three narrow ones of 6 and three gaps of 6, 54 in all.
    EXPECT_EQ(dots.sizeHint(), QSize(18 + 3 * 6 + 3 * 6, 6));
}

TEST_F(BarWelcomeStepViewTest, GrowsWithItsContentAndOnlyTheCurrentStepReports)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::done);
    std::vector<QSize> reported;
    TallContent *content = nullptr;
    BarWelcomeStepView view(BarWelcomeStep::done, true, 652.0,
        { welcome.get(),
            [&](BarWelcomeStep) {
                // Kept so that the test can resize the content later; the pointer is valid only
                // once the view has made its content.
                content = new TallContent(300);
                return content;
            },
            [&](QSize size) { reported.push_back(size); } });
    view.show();
    // The content asks for 300, less than the step's 500, so the minimum wins. Showing the view
    // must not report the same size again.
    EXPECT_EQ(reported, (std::vector { QSize(560, 500) }));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 560, 500));
    EXPECT_EQ(view.dots()->geometry().top(), 20);
    // Centred, written without a division: twice the left edge plus the width makes up the full
    // 560.
    EXPECT_EQ(view.dots()->x() * 2 + view.dots()->width(), 560);

    // 610 lies between the minimum of 500 and the available 652, so the view takes it as it is.
    content->setHeight(610);
    QApplication::sendPostedEvents();
    EXPECT_EQ(reported.back(), QSize(560, 610));

    // Once the flow has left the step, its view no longer sizes the window.
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::modules);
    content->setHeight(640);
    QApplication::sendPostedEvents();
    EXPECT_EQ(reported.size(), 2u);
    // The view still measures itself and goes on to 640; only the report is held back, which is
    // why the count above stays at two.
    EXPECT_EQ(view.measured(), QSize(560, 640));
}

TEST_F(BarWelcomeStepViewTest, TheModulesStepHasAFixedHeight)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::modules);
    std::vector<QSize> reported;
    BarWelcomeStepView view(BarWelcomeStep::modules, true, 452.0,
        { welcome.get(), [](BarWelcomeStep) { return new TallContent(900); },
            [&](QSize size) { reported.push_back(size); } });
    // Neither show() nor an event has run, so the size is reported during construction. The
    // content's 900 is ignored, and the planned 648 is cut to the available 452.
    EXPECT_EQ(reported, (std::vector { QSize(720, 452) }));
}

// ---- Root, card and window ----

class BarWelcomeRootTest : public WelcomeTest
{
protected:
    // Set the flow before calling this, because the root starts on the step the flow holds at that
    // moment. The flag is captured by value, so it stays valid after this returns.
    std::unique_ptr<BarWelcomeRoot> makeRoot(bool reduceMotion)
    {
        auto root = std::make_unique<BarWelcomeRoot>(*welcome, [reduceMotion] { return reduceMotion; },
            [this](BarWelcomeStep step) {
                return new BarWelcomeStepView(step, true, std::nullopt,
                    { welcome.get(), [](BarWelcomeStep) { return new TallContent(300); },
                        [this](QSize size) { reported.push_back(size); } });
            });
        // The fixed width is what the expected positions rest on: a modules step of 720 centred in
        // 800 stands at x = 40.
        root->resize(800, 700);
        root->show();
        return root;
    }

    std::vector<QSize> reported;
};

TEST_F(BarWelcomeRootTest, StepsSlideInFromTheSideTheyComeFrom)
{
    struct Case
    {
        BarWelcomeStep from;
        BarWelcomeStep to;
        bool reduceMotion;
        int startOffset;
    };
    // Moving forward starts 8 to the right of the final place, moving back 8 to the left, and with
    // reduced motion there is no offset. The starting x is 48, 32 and 40 in turn.
    const std::vector<Case> cases {
        { BarWelcomeStep::hello, BarWelcomeStep::modules, false, 8 },
        { BarWelcomeStep::done, BarWelcomeStep::modules, false, -8 },
        { BarWelcomeStep::hello, BarWelcomeStep::modules, true, 0 },
    };
    for (const auto &[from, to, reduceMotion, startOffset] : cases) {
        setFlow({ BarModuleID::cpu }, from);
        auto root = makeRoot(reduceMotion);
        auto *outgoing = root->current();
        // Changes a copy of the current flow, so the step is the only thing that differs when it
        // is published.
        BarWelcomeFlow flow = welcome->flow().value();
        flow.go(to);
        welcome->flow().set(flow);

        auto *incoming = root->current();
        // Stops here if the view was not replaced, since the checks below compare the old view
        // with the new one.
        ASSERT_NE(incoming, outgoing);
        EXPECT_EQ(incoming->step(), to);
        EXPECT_EQ(incoming->x(), (800 - 720) / 2 + startOffset) << name(from) << " to " << name(to);
        EXPECT_EQ(incoming->y(), 0);
        // The old step stays as its picture on top, the new one under a cover, both drawn whole.
        ASSERT_EQ(root->leavingSteps().size(), 1u);
        const auto *picture = root->leavingSteps().front();
        EXPECT_FALSE(outgoing->isVisible());
        EXPECT_EQ(picture->geometry(), outgoing->geometry());
        // With the picture fully opaque and the cover closed, the first frame looks just like the
        // old step, so nothing flashes before time moves.
        EXPECT_EQ(picture->opacity(), 1);
        const auto *cover = test::childOfType<BarArrivingCover>(*incoming);
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->coverage(), 1);
        EXPECT_EQ(cover->size(), incoming->size());
        EXPECT_EQ(root->currentAppearance(), 0);

        // Moves virtual time past the end of the transition, so the test does not wait. The
        // picture and the cover have to be removed by then, not merely invisible.
        advance(1);
        EXPECT_TRUE(root->leavingSteps().empty());
        EXPECT_EQ(test::childOfType<BarArrivingCover>(*incoming), nullptr);
        EXPECT_EQ(root->currentAppearance(), 1);
        EXPECT_EQ(incoming->x(), (800 - 720) / 2);
        EXPECT_EQ(reported.back(), QSize(720, 648));
    }
}

TEST_F(BarWelcomeRootTest, ChangesOfPicksKeepTheStepView)
{
    setFlow({ BarModuleID::cpu }, BarWelcomeStep::modules);
    auto root = makeRoot(false);
    auto *shown = root->current();
    // Publishes a new flow with the same step. Rebuilding the view for it would lose the view's
    // state and start a slide while the user is picking.
    setFlow({ BarModuleID::cpu, BarModuleID::memory }, BarWelcomeStep::modules);
    EXPECT_EQ(root->current(), shown);
    EXPECT_TRUE(root->leavingSteps().empty());
}

// The window's menu sits in the title band beside the window buttons, where the dots are centred:
// on every step, however narrow, the dots keep clear of each of its titles.
TEST_F(BarWelcomeRootTest, TheDotsKeepClearOfTheWindowsMenu)
{
    for (const BarWelcomeStep step :
        { BarWelcomeStep::hello, BarWelcomeStep::modules, BarWelcomeStep::permissions, BarWelcomeStep::done }) {
        // With calendar picked, the permissions step belongs to the list, so there are four dots
        // and the row is at its widest.
        setFlow({ BarModuleID::cpu, BarModuleID::calendar }, step);
        BarWelcomeWindow window(QString::fromUtf8(BarWelcomeWindow::welcomeTitle));
        auto *root = new BarWelcomeRoot(*welcome, [] { return true; }, [this](BarWelcomeStep shown) {
            // The size callback is empty, because the window is sized by hand below.
            return new BarWelcomeStepView(shown, true, std::nullopt,
                { welcome.get(), [](BarWelcomeStep) { return new TallContent(300); }, {} });
        });
        window.setContentView(new HouseWelcomeStage({ root, new BarWelcomeCard, WelcomeGlassMaterial::popover,
            nullptr, BarWelcomeWindow::cornerPoints, BarWelcomeWindow::accessorySize }));
        FrontAppMenu menu({ [] { }, [] { }, [] { }, [] { }, [] { }, [] { } });
        window.setMenu(menu.showIn(&window));
        // The width is what each step asks for, from 540 to 720. An available height of 800 has no
        // influence on it.
        window.resize(static_cast<int>(BarWelcomeStepView::stepSize(step, 800).width), 520);
        window.show();
        QApplication::processEvents();
        const BarWelcomeDots *dots = root->current()->dots();
        // The dots and the menu titles live in different widgets, so both are brought into window
        // coordinates before being compared.
        const QRect dotsInWindow(dots->mapTo(&window, QPoint()), dots->size());
        QMenuBar *bar = window.menu();
        // An empty menu bar would let the loop below pass without comparing anything.
        ASSERT_FALSE(bar->actions().isEmpty());
        for (QAction *title : bar->actions()) {
            const QRect titleInWindow(bar->mapTo(&window, bar->actionGeometry(title).topLeft()), bar->actionGeometry(title).size());
            EXPECT_FALSE(dotsInWindow.intersects(titleInWindow))
                << name(step) << ": the dots " << dotsInWindow.x() << "-" << dotsInWindow.right() << " lie on \""
                << title->text().toStdString() << "\" at " << titleInWindow.x() << "-" << titleInWindow.right();
        }
        EXPECT_LE(dotsInWindow.right(), window.width()) << name(step);
    }
}

TEST(BarWelcomeCardTest, PaperAndRimInBothAppearances)
{
    EXPECT_EQ(BarPalette::paper().color(light()), QColor(0xFB, 0xFB, 0xFD));
    EXPECT_EQ(BarPalette::paper().color(dark()), QColor(0x1F, 0x1F, 0x22));
    // The rim is a thin black on light paper and a thin white on dark paper, so it stands out from
    // either.
    EXPECT_EQ(BarWelcomeCard::rim(light()), QColor::fromRgbF(0, 0, 0, 0.1f));
    EXPECT_EQ(BarWelcomeCard::rim(dark()), QColor::fromRgbF(1, 1, 1, 0.12f));
}

// Window, stage and card each hold their own corner radius. If one were changed alone, the card's
// corners would no longer follow the window's, so each is compared with the same 22.
TEST(BarWelcomeWindowTest, CornersOfWindowStageAndCardAgree)
{
    BarWelcomeWindow window(QString::fromUtf8(BarWelcomeWindow::welcomeTitle));
    auto *card = new BarWelcomeCard;
    auto *stage = new HouseWelcomeStage({ new QWidget, card, WelcomeGlassMaterial::popover, nullptr,
        BarWelcomeWindow::cornerPoints, BarWelcomeWindow::accessorySize });
    window.setContentView(stage);
    EXPECT_EQ(window.cornerRadius(), 22);
    EXPECT_EQ(stage->cornerRadius(), 22);
    EXPECT_EQ(BarWelcomeCard::cornerRadius, 22);
    EXPECT_EQ(window.windowTitle().toStdString(), "Welcome to Tarnwick Pennant");
    EXPECT_EQ(window.size(), HouseWelcomeWindow::initialSize);
    // The card lets mouse events pass through, so it cannot take clicks meant for the widgets
    // around it.
    EXPECT_TRUE(card->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// ---- Permissions step ----

TEST(BarPermissionsStepTextTest, HeadlinesAndExplanations)
{
    using P = BarPermission;
    struct Case
    {
        std::vector<P> permissions;
        std::string headline;
        std::string explanation;
    };
    // The wording follows the number of permissions: one is named in the headline, two are only
    // counted. The explanation then changes from "it shows" to "both show".
    const std::vector<Case> cases {
        { { P::calendar }, "One permission, for Calendar",
            "You picked Calendar. No calendar service runs on this desktop, so it shows that it has no access." },
        { { P::reminders }, "One permission, for Reminders",
            "You picked Reminders. No calendar service runs on this desktop, so it shows that it has no access." },
        { { P::calendar, P::reminders }, "Two permissions",
            "You picked Calendar and Reminders. No calendar service runs on this desktop, so both show that they "
            "have no access." },
    };
    for (const auto &[permissions, headline, explanation] : cases) {
        EXPECT_EQ(BarPermissionsStep::headline(permissions), headline);
        EXPECT_EQ(BarPermissionsStep::explanation(permissions, false), explanation);
    }
    // The second argument says whether a calendar service is there. With one, the text promises
    // access instead of announcing that there is none.
    EXPECT_EQ(BarPermissionsStep::explanation({ P::calendar }, true),
        "You picked Calendar. Nothing asks: this desktop keeps calendars and task lists in its calendar service, "
        "open to your programs, so it shows as allowed.");
}

TEST(BarPermissionsStepTextTest, ControlForEveryState)
{
    using C = BarPermissionControl;
    struct Case
    {
        bool picked;
        AgendaAccess access;
        C control;
    };
    // The pick decides first: an unpicked module needs nothing, even when access is granted or
    // denied. For a picked one, unknown and not yet asked both offer the button, and denied is
    // shown as a missing service.
    const std::vector<Case> cases {
        { true, AgendaAccess::unknown, C::allow },
        { true, AgendaAccess::notAsked, C::allow },
        { true, AgendaAccess::denied, C::noService },
        { true, AgendaAccess::granted, C::allowed },
        { false, AgendaAccess::notAsked, C::notNeeded },
        { false, AgendaAccess::denied, C::notNeeded },
        { false, AgendaAccess::granted, C::notNeeded },
    };
    for (const auto &[picked, access, control] : cases)
        EXPECT_EQ(BarPermissionsStep::control(picked, access), control)
            << picked << " " << static_cast<int>(access);
    // The flag tells whether the module is picked. When it is not, the purpose gives way to a line
    // saying that nothing is asked.
    EXPECT_EQ(BarPermissionsStep::subtitle(BarPermission::calendar, true),
        "For today\u2019s events and tomorrow\u2019s first three.");
    EXPECT_EQ(BarPermissionsStep::subtitle(BarPermission::reminders, true), "For what\u2019s due today.");
    EXPECT_EQ(BarPermissionsStep::subtitle(BarPermission::reminders, false), "Not picked, so nothing to ask.");
}

class BarPermissionsStepTest : public WelcomeTest
{
protected:
    std::unique_ptr<BarPermissionsStep> makeStep(const std::set<BarModuleID> &picked)
    {
        // The flow comes first, so the step is built with these picks already in place.
        setFlow(picked, BarWelcomeStep::permissions);
        BarPermissionsStep::Services services { [this] { return systemCalendar; } };
        return std::make_unique<BarPermissionsStep>(*welcome, *agenda, *reminders, services);
    }

    std::shared_ptr<CalendarAgenda> makeAgenda()
    {
        // Called from the initializer of the agenda member, so the status is in place before the
        // agenda exists. The UTC calendar keeps the result independent of the machine's time zone.
        surroundings.store->status = EventAuthorizationStatus::notDetermined;
        return CalendarAgenda::make(surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
    }

    // Follows the order of the rows, calendar first and reminders second; the expected vectors
    // rely on it.
    static std::vector<BarPermissionControl> controls(const BarPermissionsStep &step)
    {
        std::vector<BarPermissionControl> found;
        for (const auto *row : step.rows())
            found.push_back(row->control());
        return found;
    }

    static bool dimmed(const BarPermissionRow &row)
    {
        // The cast gives null both for a row without an effect and for one with another kind of
        // effect, and either counts as not dimmed.
        const auto *effect = dynamic_cast<const QGraphicsOpacityEffect *>(row.graphicsEffect());
        return effect && effect->opacity() == BarPermissionRow::dimmedOpacity;
    }

    // Has to stay above the agenda, because members are initialized in order of declaration and
    // makeAgenda uses it.
    test::FakeAgendaSurroundings surroundings;
    std::shared_ptr<CalendarAgenda> agenda = makeAgenda();
    std::shared_ptr<StatusReminderStore> reminderStore = std::make_shared<StatusReminderStore>();
    std::shared_ptr<BarRemindersAccess> reminders
        = BarRemindersAccess::make(reminderStore, [] { });
    AgendaAccess systemCalendar = AgendaAccess::notAsked;
};

TEST_F(BarPermissionsStepTest, TheIconsAndTheCardsShadowsFadeOutBelowThem)
{
    auto step = makeStep({ BarModuleID::calendar });
    // The extra 40 leaves rows below the card to draw and measure its shadow in; the check reaches
    // 22 below the last row.
    step->resize(560, step->sizeHint().height() + 40);
    step->show();
    QApplication::processEvents();
    const QImage image = step->grab().toImage();
    const auto *icon = test::childOfType<BarCalendarIcon>(*step);
    ASSERT_NE(icon, nullptr);
    const QRect iconFrame(icon->mapTo(step.get(), QPoint(0, 0)), icon->size());
    // Column 20, near the left edge, serves as the ground for both shadows. The icon's may reach
    // 26 rows and change by 6 levels a row, the card's 22 rows and 4 levels.
    expectSoftShadowBelow(image, iconFrame.center().x(), iconFrame.bottom(), 20, 26, 6, "the calendar icon");
    // The second row is the last one in the card, so its bottom edge is taken as the card's.
    const auto *reminders = step->rows()[1];
    const QRect lastRow(reminders->mapTo(step.get(), QPoint(0, 0)), reminders->size());
    expectSoftShadowBelow(image, lastRow.center().x(), lastRow.bottom(), 20, 22, 4, "the card");
}

TEST_F(BarPermissionsStepTest, OnlyCalendarPicked)
{
    auto step = makeStep({ BarModuleID::calendar });
    EXPECT_TRUE(shows(*step, "One permission, for Calendar"));
    EXPECT_TRUE(shows(*step, "Not picked, so nothing to ask."));
    EXPECT_TRUE(shows(*step, "Not needed"));
    // The unpicked row stays in place, dimmed and without a button, rather than being left out.
    EXPECT_EQ(controls(*step), (std::vector { BarPermissionControl::allow, BarPermissionControl::notNeeded }));
    EXPECT_FALSE(dimmed(*step->rows()[0]));
    EXPECT_TRUE(dimmed(*step->rows()[1]));
    EXPECT_NE(test::childOfType<BarCalendarIcon>(*step), nullptr);
    // The icon at the top belongs to the picked module. Here it is the calendar's, while the test
    // for reminders alone expects the reverse.
    EXPECT_EQ(test::childOfType<BarSquare>(*step), nullptr);
    EXPECT_EQ(buttonTitles(*step), (std::vector<std::string> { "Back", "Later", "Continue" }));
}

TEST_F(BarPermissionsStepTest, OnlyRemindersPicked)
{
    auto step = makeStep({ BarModuleID::reminders });
    EXPECT_TRUE(shows(*step, "One permission, for Reminders"));
    EXPECT_EQ(test::childOfType<BarCalendarIcon>(*step), nullptr);
    EXPECT_NE(test::childOfType<BarSquare>(*step), nullptr);
    EXPECT_EQ(controls(*step), (std::vector { BarPermissionControl::notNeeded, BarPermissionControl::allow }));
    EXPECT_TRUE(dimmed(*step->rows()[0]));
    EXPECT_FALSE(dimmed(*step->rows()[1]));
}

TEST_F(BarPermissionsStepTest, BothPickedAndEveryStateOfCalendar)
{
    auto step = makeStep({ BarModuleID::calendar, BarModuleID::reminders });
    EXPECT_TRUE(shows(*step, "Two permissions"));
    EXPECT_NE(test::childOfType<BarCalendarIcon>(*step), nullptr);
    EXPECT_FALSE(dimmed(*step->rows()[0]));
    EXPECT_FALSE(dimmed(*step->rows()[1]));
    EXPECT_EQ(controls(*step), (std::vector { BarPermissionControl::allow, BarPermissionControl::allow }));

    // The calendar service is gone: the row says so and offers nothing to press.
    surroundings.store->status = EventAuthorizationStatus::notDetermined;
    surroundings.store->statusAfterRequest = EventAuthorizationStatus::denied;
    // The first button found is the one in the calendar row, as the result below shows: only that
    // row changes.
    test::childOfType<BarAllowButton>(*step)->click();
    // The request passes between the reader's loop and the main loop. Each round empties one and
    // then the other, so an answer that needs several hops still arrives before the checks.
    for (int round = 0; round < 3; ++round) {
        surroundings.readerLoop.runUntilIdle();
        loop.runUntilIdle();
    }
    EXPECT_EQ(controls(*step), (std::vector { BarPermissionControl::noService, BarPermissionControl::allow }));
    EXPECT_TRUE(shows(*step, "No calendar service"));
    // Only the reminders row still has its button; the calendar's was removed, not just disabled.
    EXPECT_EQ(test::childrenOfType<BarAllowButton>(*step).size(), 1u);
}

TEST_F(BarPermissionsStepTest, RemindersAllowedAndLaterOnlyWhileSomethingIsNotGranted)
{
    auto step = makeStep({ BarModuleID::reminders });
    EXPECT_EQ(controls(*step), (std::vector { BarPermissionControl::notNeeded, BarPermissionControl::allow }));
    EXPECT_EQ(buttonTitles(*step), (std::vector<std::string> { "Back", "Later", "Continue" }));

    // The fake store grants full access at once, inside the click. The loop then has to run so
    // that the step hears of the change.
    test::childOfType<BarAllowButton>(*step)->click();
    loop.runUntilIdle();
    EXPECT_EQ(controls(*step), (std::vector { BarPermissionControl::notNeeded, BarPermissionControl::allowed }));
    // "Later" goes away although calendar has no access, since calendar is not picked and so has
    // nothing outstanding.
    EXPECT_EQ(buttonTitles(*step), (std::vector<std::string> { "Back", "Continue" }));
    EXPECT_EQ(test::childrenOfType<BarAllowedLabel>(*step).size(), 1u);
}

// Putting the question off moves to the next step without a request, so permission is no condition
// for finishing.
TEST_F(BarPermissionsStepTest, LaterMovesOnToDone)
{
    auto step = makeStep({ BarModuleID::reminders });
    clickButton(*step, "Later");
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::done);
}

TEST_F(BarPermissionsStepTest, RendersAtItsStepSize)
{
    std::vector<QSize> reported;
    setFlow({ BarModuleID::calendar }, BarWelcomeStep::permissions);
    BarWelcomeStepView view(BarWelcomeStep::permissions, true, 652.0,
        { welcome.get(),
            [this](BarWelcomeStep) {
                return new BarPermissionsStep(*welcome, *agenda, *reminders,
                    { [] { return AgendaAccess::notAsked; } });
            },
            [&](QSize size) { reported.push_back(size); } });
    view.show();
    QApplication::processEvents();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().width(), 540);
    EXPECT_GE(reported.back().height(), 460);
    const auto *icon = test::childOfType<BarCalendarIcon>(view);
    ASSERT_NE(icon, nullptr);
    // The icon's centre lies at half the step's width: 540 / 2 = 270.
    EXPECT_EQ(icon->mapTo(&view, QPoint(0, 0)).x() + icon->width() / 2, 270);
    EXPECT_TRUE(shows(view, "Calendar access"));
    EXPECT_TRUE(shows(view, "Reminders access"));
}

// ---- Small screens ----

// The least screen the welcome is made for, in points, as the README says.
constexpr QSize smallestScreen { 800, 500 };

// Builds on the permissions fixture for its agenda and reminders, which the real permissions step
// needs.
class BarWelcomeSmallScreenTest : public BarPermissionsStepTest
{
protected:
    // The modules step draws its previews from the welcome's live figures.
    BarWelcomeSmallScreenTest()
    {
        // Replaces the welcome made by the base constructor. setFlow and the step views read the
        // member when they run, so they use this one, and the base fixture's counters for login
        // writes and closing no longer take part.
        welcome = BarWelcome::make(test::welcomeServices([this]() -> BarModuleRegistry & { return *registry; }));
    }

    QWidget *makeStepView(BarWelcomeStep step)
    {
        switch (step) {
        case BarWelcomeStep::hello:
            return new BarHelloStep(*registry, clock().now());
        case BarWelcomeStep::modules:
            return new BarModulesStep(*welcome, [] { return QImage(); }, clock());
        case BarWelcomeStep::permissions:
            return new BarPermissionsStep(*welcome, *agenda, *reminders, { [] { return AgendaAccess::notAsked; } });
        case BarWelcomeStep::done:
            return new BarDoneStep(*welcome);
        }
        // Reached only by a value outside the enumerators, since each of the four cases returns.
        return nullptr;
    }
};

// On a screen of 960 × 600 points (1440 × 900 at 1.5) and on the smallest, every step fits the
// room below the strip, and its buttons stand wholly inside it, drawn: a step taller than the
// room scrolls its content above them.
TEST_F(BarWelcomeSmallScreenTest, EveryStepShowsItsButtonsWhollyInsideTheRoom)
{
    // Eleven picks, one more than the done step shows as tiles, with calendar and reminders among
    // them so that both permissions are asked for.
    const std::set<BarModuleID> picks { BarModuleID::cpu, BarModuleID::memory, BarModuleID::disk,
        BarModuleID::network, BarModuleID::calendar, BarModuleID::clocks, BarModuleID::timers,
        BarModuleID::reminders, BarModuleID::stopwatch, BarModuleID::appearance, BarModuleID::notes };
    for (const QSize screen : { QSize(960, 600), smallestScreen }) {
        // The same rectangle is given as screen and as window space, so nothing is kept free for
        // the strip beforehand.
        const QRect room = BarWelcomeWindowController::room(QRect(QPoint(), screen), QRect(QPoint(), screen));
        const double available = HouseWelcomePlacement::room(QRectF(room)).height();
        for (const auto step : { BarWelcomeStep::hello, BarWelcomeStep::modules, BarWelcomeStep::permissions,
                 BarWelcomeStep::done }) {
            SCOPED_TRACE(std::to_string(screen.width()) + " x " + std::to_string(screen.height()) + ", step "
                + std::to_string(static_cast<int>(step)));
            setFlow(picks, step);
            BarWelcomeStepView view(step, true, available,
                { welcome.get(), [this](BarWelcomeStep made) { return makeStepView(made); }, [](QSize) { } });
            view.show();
            QApplication::processEvents();
            EXPECT_LE(view.height(), available);
            EXPECT_LE(view.width(), HouseWelcomePlacement::room(QRectF(room)).width());
            const QImage image = view.grab().toImage();
            const double ratio = image.devicePixelRatio();
            int primaries = 0;
            for (const auto *button : test::childrenOfType<BarWelcomeButton>(view)) {
                // Hidden buttons are passed over, as their position says nothing about what the
                // user sees.
                if (!button->isVisibleTo(&view))
                    continue;
                const QRect frame(button->mapTo(&view, QPoint(0, 0)), button->size());
                EXPECT_TRUE(view.rect().contains(frame)) << button->text().toStdString() << " at "
                                                         << frame.y() << ", " << frame.bottom() << " in "
                                                         << view.height();
                // Buttons outside the view are skipped, having failed the check above already,
                // because their pixel could lie beyond the image.
                if (button->kind() != BarWelcomeButton::Kind::primary || !view.rect().contains(frame))
                    continue;
                ++primaries;
                // The capsule's fill, inside its rounded end and clear of the title.
                const QPoint fill(static_cast<int>((frame.left() + 8) * ratio), static_cast<int>(frame.center().y() * ratio));
                // The sample point was multiplied by the pixel ratio, since the image counts
                // device pixels. Comparing names leaves the alpha channel out and compares only
                // red, green and blue.
                EXPECT_EQ(image.pixelColor(fill).name(), BarPalette::accent().color(BarPainting::appearance()).name())
                    << button->text().toStdString();
            }
            // Exactly one main button per step. A count of zero also reveals a view in which the
            // colour check never ran.
            EXPECT_EQ(primaries, 1);
        }
    }
}

} // namespace
} // namespace tarnwick
