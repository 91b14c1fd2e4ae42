/*
 * Tests how clicks on a menu bar item open and close its panel. The rules are plain values that
 * are given a time and answer with a step, so tables cover them without a button.
 * MenuBarItemClicks applies those steps to a button and to the owner's callbacks, and it is driven
 * here by a fake button, a settable clock and a settable mouse state. Input comes either as plain
 * clicks or as sessions that begin and end, depending on a flag fixed when the object is made.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Interface/MenuBarItemClicks.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Step = MenuBarClickRules::Step;

// Builds a state directly, without going through the calls that would lead to it. A missing
// closedAt means that no click has closed the panel yet.
MenuBarClickRules rules(bool open, std::optional<double> closedAt)
{
    MenuBarClickRules made;
    made.isOpen = open;
    made.closedByClickAt = closedAt;
    return made;
}

struct ClickCase
{
    const char *name;
    MenuBarClickRules rules;
    double now;
    Step click;
    Step sessionStart;
};

class MenuBarClickRulesTest : public testing::TestWithParam<ClickCase>
{
};

// Asks the same state both questions. They differ in how they refuse: a click that must not open
// is ignored, while a session that has already begun has to be ended.
TEST_P(MenuBarClickRulesTest, answersClicksAndSessionStarts)
{
    const ClickCase &row = GetParam();
    EXPECT_EQ(row.rules.stepForClick(row.now), row.click);
    EXPECT_EQ(row.rules.stepForSessionStart(row.now), row.sessionStart);
}

// The two closing times around the guard are 9.8 and 9.6 at time 10: 0.2 after the close a click
// is still swallowed, 0.4 after it the panel opens again. An open panel closes whatever time is
// stored.
INSTANTIATE_TEST_SUITE_P(Table, MenuBarClickRulesTest,
    testing::Values(ClickCase { "open", rules(true, std::nullopt), 10, Step::close, Step::endSession },
        ClickCase { "openAfterClickClose", rules(true, 9.9), 10, Step::close, Step::endSession },
        ClickCase { "neverClosed", rules(false, std::nullopt), 10, Step::open, Step::open },
        ClickCase { "justClosed", rules(false, 9.8), 10, Step::none, Step::endSession },
        ClickCase { "guardEnded", rules(false, 9.6), 10, Step::open, Step::open },
        ClickCase { "longAgo", rules(false, 1), 10, Step::open, Step::open }),
    [](const auto &info) { return std::string(info.param.name); });

// Only all three together keep the panel: it is open, the pointer is inside it and the button is
// down. A closed panel needs no step.
TEST(MenuBarClickRules, sessionEndClosesUnlessPressingInsideThePanel)
{
    struct Row
    {
        bool open;
        bool inPanel;
        bool mouseDown;
        Step expected;
    };
    const std::vector<Row> table {
        { true, false, false, Step::close },
        { true, true, false, Step::close },
        { true, false, true, Step::close },
        { true, true, true, Step::none },
        { false, false, false, Step::none },
    };
    for (const Row &row : table) {
        EXPECT_EQ(rules(row.open, std::nullopt).stepForSessionEnd(row.inPanel, row.mouseDown),
            row.expected)
            << row.open << row.inPanel << row.mouseDown;
    }
}

TEST(MenuBarClickRules, markClosedRemembersOnlyAClickClose)
{
    // A panel that is already closed gives false and stores no time, even for a click. Otherwise a
    // late second report would start the guard anew.
    MenuBarClickRules closed;
    EXPECT_FALSE(closed.markClosed(true, 5));
    EXPECT_EQ(closed, MenuBarClickRules {});

    MenuBarClickRules byClick = rules(true, std::nullopt);
    EXPECT_TRUE(byClick.markClosed(true, 5));
    EXPECT_EQ(byClick, rules(false, 5.0));

    // A close without a click keeps the older time of 2.0 instead of clearing it or replacing it
    // with 5.
    MenuBarClickRules quietly = rules(true, 2.0);
    EXPECT_TRUE(quietly.markClosed(false, 5));
    EXPECT_EQ(quietly, rules(false, 2.0));
}

// Keeps the action, the mask and the session handlers as they are set, so a test can see when they
// are taken away again.
class FakeButton final : public MenuBarButton
{
public:
    void setAction(std::function<void()> newAction) override { action = std::move(newAction); }
    int highlightMask() const override { return mask; }
    void setHighlightMask(int newMask) override { mask = newMask; }
    // Each call is kept, also one that repeats the last value, so tests can count when the
    // highlight was set.
    void highlight(bool on) override { highlights.push_back(on); }
    void setSessionHandlers(SessionHandlers handlers) override { sessions = std::move(handlers); }
    void cancelSession() override { ++cancels; }

    void click() const
    {
        // An empty action means that clicks are off. Calling it would throw, so the click is
        // dropped.
        if (action)
            action();
    }

    std::function<void()> action;
    int mask = 1;
    std::vector<bool> highlights;
    SessionHandlers sessions;
    int cancels = 0;
};

// One item's click handling over a fake button, with the owner's panel as a flag.
class MenuBarItemClicksTest : public test::VirtualTimeTest
{
protected:
    // Starts from the button's own system and replaces the mouse and the clock with fixture
    // fields. These are read at each call, so a test can change them between steps.
    void make(bool usesSessions = false)
    {
        MenuBarItemClicks::System system = MenuBarItemClicks::systemFor(button);
        system.usesSessions = usesSessions;
        system.mouseIsDown = [this] { return mouseDown; };
        system.now = [this] { return now; };
        clicks = MenuBarItemClicks::make(button,
            {
                .open = [this] {
                    ++opens;
                    // The return value tells the click handling whether a panel came up. With
                    // opensPanel false the item has to stay closed.
                    panelOpen = opensPanel;
                    return opensPanel;
                },
                .close = [this] {
                    ++closes;
                    panelOpen = false;
                },
                .pointerIsInPanel = [this] { return pointerInPanel; },
            },
            system);
        clicks->setLog([this](const std::string &line) { log.push_back(line); });
    }

    std::shared_ptr<FakeButton> button = std::make_shared<FakeButton>();
    std::shared_ptr<MenuBarItemClicks> clicks;
    double now = 100;
    bool mouseDown = false;
    bool pointerInPanel = false;
    bool opensPanel = true;
    bool panelOpen = false;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> log;
};

TEST_F(MenuBarItemClicksTest, theMouseUpOfAClickThatClosedThePanelDoesNotReopenIt)
{
    make();
    button->click();
    ASSERT_TRUE(clicks->isOpen());

    mouseDown = true; // a mouse-down outside the panel closes it
    clicks->panelDidClose();
    mouseDown = false;
    now += 0.2;
    button->click();
    EXPECT_FALSE(clicks->isOpen());
    EXPECT_EQ(opens, 1);

    now += 0.3;
    button->click();
    EXPECT_TRUE(clicks->isOpen());
    EXPECT_EQ(opens, 2);
}

// The same close with the button up leaves no guard, so a click only 0.1 later opens the panel
// again.
TEST_F(MenuBarItemClicksTest, aCloseWithoutAMouseButtonDownDoesNotGuard)
{
    make();
    button->click();
    clicks->panelDidClose();
    now += 0.1;
    button->click();
    EXPECT_TRUE(clicks->isOpen());
}

TEST_F(MenuBarItemClicksTest, aClickOnAnOpenItemClosesItAndTheHighlightFollowsOnTheNextTurn)
{
    make();
    button->click();
    // Runs the highlight that opening put off to the next turn. Without it that call would land
    // among the ones counted below.
    advance(0);
    button->highlights.clear();

    button->click();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(clicks->isOpen());
    // The highlight is set at once and again on the next turn, hence the second false after
    // advance(0).
    EXPECT_EQ(button->highlights, std::vector<bool> { false });
    advance(0);
    EXPECT_EQ(button->highlights, (std::vector<bool> { false, false }));
}

TEST_F(MenuBarItemClicksTest, turningClicksOffClosesThePanelAndRestoresTheMaskWhenBack)
{
    make();
    // Changed after make(), so the 7 that comes back below cannot have been saved when the object
    // was made.
    button->mask = 7;
    button->click();
    clicks->setTakesClicks(false);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(button->action);
    EXPECT_EQ(button->mask, 0);

    // A repeated off must not save the mask again. By now it is 0, and that would be restored in
    // place of 7.
    clicks->setTakesClicks(false);
    EXPECT_EQ(button->mask, 0);
    clicks->setTakesClicks(true);
    EXPECT_TRUE(button->action);
    EXPECT_EQ(button->mask, 7);
    // The saved mask survives another round.
    clicks->setTakesClicks(false);
    clicks->setTakesClicks(true);
    EXPECT_EQ(button->mask, 7);
}

TEST_F(MenuBarItemClicksTest, aPanelThatDoesNotOpenIsLoggedAndLeavesTheItemClosed)
{
    make();
    opensPanel = false;
    button->click();
    EXPECT_FALSE(clicks->isOpen());
    EXPECT_EQ(log, std::vector<std::string> { "the panel didn't open" });
}

// A panel the owner opened counts as open, so dismiss() closes it through the callback. With
// nothing open, dismiss() does not call the owner.
TEST_F(MenuBarItemClicksTest, theOwnerReportsPanelsItOpenedAndClosed)
{
    make();
    clicks->panelDidOpen();
    EXPECT_TRUE(clicks->isOpen());
    clicks->dismiss();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(clicks->isOpen());
    clicks->dismiss();
    EXPECT_EQ(closes, 1);
}

// With sessions in use the button gets session handlers and no action, so one press is not handled
// twice.
TEST_F(MenuBarItemClicksTest, sessionsOpenCloseAndKeepAPanelThatIsBeingPressed)
{
    make(true);
    ASSERT_TRUE(button->sessions.began);
    EXPECT_FALSE(button->action);

    button->sessions.began();
    EXPECT_TRUE(clicks->isOpen());

    pointerInPanel = true;
    mouseDown = true;
    button->sessions.ended();
    EXPECT_TRUE(clicks->isOpen());
    EXPECT_EQ(log.back(), "session ended, open true, in panel true, mouse down true");

    // The mouse is still down, but outside the panel, so the session's end closes it this time.
    pointerInPanel = false;
    button->sessions.ended();
    EXPECT_FALSE(clicks->isOpen());
    EXPECT_EQ(closes, 1);
}

TEST_F(MenuBarItemClicksTest, aSessionStartingWhileOpenOrJustClosedIsCancelled)
{
    make(true);
    button->sessions.began();
    // A session starting on an open panel acts like the second click: it closes the panel and is
    // cancelled.
    button->sessions.began();
    EXPECT_FALSE(clicks->isOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_GE(button->cancels, 1);

    button->sessions.began();
    mouseDown = true;
    clicks->panelDidClose();
    // Read again here, so that the check below counts only the cancel of the last session start.
    const int cancels = button->cancels;
    // At 100.2 the close at 100 is still inside the guard, so the new session is cancelled and the
    // panel stays closed.
    now += 0.2;
    button->sessions.began();
    EXPECT_EQ(log.back(), "session began, open false, just closed true");
    EXPECT_FALSE(clicks->isOpen());
    EXPECT_EQ(button->cancels, cancels + 1);

    clicks->setTakesClicks(false);
    EXPECT_FALSE(button->sessions.began);
}

// The open state does not depend on the button. advance(0) is needed to run the highlight put off
// to the next turn, which must cope with the button having gone.
TEST_F(MenuBarItemClicksTest, nothingHappensToAButtonThatIsGone)
{
    make();
    button.reset();
    clicks->setTakesClicks(false);
    clicks->panelDidOpen();
    advance(0);
    EXPECT_TRUE(clicks->isOpen());
}

} // namespace
} // namespace tarnwick
