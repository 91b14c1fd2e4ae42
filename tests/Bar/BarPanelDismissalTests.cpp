/*
 * Exercises the rules by which a bar panel is closed from outside its own controls, first by
 * calling the dismissal directly and then by sending real Qt events through BarLivePanelEvents.
 * The first fixture plugs in an event source that only counts, so input arrives just when a test
 * calls a method. The second uses two real windows and a scripted login session. In both,
 * callbacks record what the dismissal asked for. A close also ends the watch, so tests that need
 * several closes start the watch again or make a new dismissal.
 */
#include <TarnwickBar/Panels/BarPanelDismissal.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tarnwick {
namespace {

// Ignores the dismissal handed to start, so no input can reach it from here. The counters show
// whether repeated starts and stops are passed on.
class FakeEvents : public BarPanelDismissal::Events
{
public:
    void start(BarPanelDismissal &) override { ++starts; }
    void stop() override { ++stops; }

    int starts = 0;
    int stops = 0;
};

// Holds a single handler and lets a test play the part of the system by reporting changes itself.
class FakeSession : public LoginSession
{
public:
    bool isLocked() override { return false; }
    std::optional<Date> loginTime() override { return std::nullopt; }
    // A second call replaces the first handler. The clean-up given to the Subscription empties the
    // slot, which is how isObserved can tell that the watch was dropped. It captures a bare this,
    // so the session has to outlive the subscription.
    Subscription observe(Handler handler) override
    {
        m_handler = std::move(handler);
        return Subscription([this] { m_handler = {}; });
    }
    void report(LoginSessionChange change)
    {
        if (m_handler)
            m_handler(change);
    }
    bool isObserved() const { return static_cast<bool>(m_handler); }

private:
    Handler m_handler;
};

// An arbitrary id for this program; the activation test needs only that 0 and 17 differ from it.
constexpr pid_t ownProcess = 4242;

class BarPanelDismissalTest : public testing::Test
{
protected:
    // The callbacks read and write the fixture's fields when they are called, so a test may change
    // pointerIsOurs after the watch has started.
    std::shared_ptr<BarPanelDismissal> make(std::shared_ptr<BarPanelDismissal::Events> source)
    {
        return BarPanelDismissal::make(
            {
                .pointerIsOurs = [this] { return pointerIsOurs; },
                .ownProcess = ownProcess,
                .close = [this] {
                    ++closes;
                    // Reads through the fixture's member, so the result of make must be stored in
                    // dismissal before anything can close it.
                    watchingAtClose = dismissal->isWatching();
                    stopsAtClose = events->stops;
                },
                .otherKey = [this](int, bool commandOnly,
                                const std::optional<std::string> &characters) {
                    // A dash stands for a key without characters. A comma with commandOnly set is
                    // logged as ",+cmd", and without it as ",".
                    otherKeys.push_back(characters.value_or("-") + (commandOnly ? "+cmd" : ""));
                    // True means the controller handled the key, which the dismissal should turn
                    // into swallow.
                    return commandOnly && (characters == "," || characters == "q");
                },
            },
            std::move(source));
    }

    void SetUp() override
    {
        dismissal = make(events);
        dismissal->start();
    }

    // Shared by each dismissal a test makes, so the counts add up across table rows.
    std::shared_ptr<FakeEvents> events = std::make_shared<FakeEvents>();
    std::shared_ptr<BarPanelDismissal> dismissal;
    bool pointerIsOurs = false;
    int closes = 0;
    // Empty until the first close, which keeps "never closed" apart from "closed while not
    // watching". The -1 below serves the same end.
    std::optional<bool> watchingAtClose;
    int stopsAtClose = -1;
    std::vector<std::string> otherKeys;
};

TEST_F(BarPanelDismissalTest, startsItsEventsOnceAndStopsThemOnce)
{
    // SetUp has already started the watch, so this is the second start and must not reach the
    // events.
    dismissal->start();
    EXPECT_EQ(events->starts, 1);
    dismissal->stop();
    dismissal->stop();
    EXPECT_EQ(events->stops, 1);
    EXPECT_FALSE(dismissal->isWatching());
}

TEST_F(BarPanelDismissalTest, keysCloseOnEscapeAndGoToTheControllerOtherwise)
{
    using Delivery = BarPanelDismissal::Delivery;
    struct Row
    {
        const char *name;
        int key;
        // True for Ctrl alone; the Ctrl-Alt-comma row has it false, and so the key is let through.
        bool commandOnly;
        std::optional<std::string> characters;
        Delivery delivery;
        int closes;
        // Empty in both Escape rows: Escape must not be offered to the controller at all.
        std::vector<std::string> otherKeys;
    };
    const std::vector<Row> table {
        { "Escape", Qt::Key_Escape, false, std::nullopt, Delivery::swallow, 1, {} },
        { "Escape with Ctrl", Qt::Key_Escape, true, std::nullopt, Delivery::swallow, 1, {} },
        { "Ctrl-comma, handled", Qt::Key_Comma, true, ",", Delivery::swallow, 0, { ",+cmd" } },
        { "Ctrl-Q, handled", Qt::Key_Q, true, "q", Delivery::swallow, 0, { "q+cmd" } },
        { "Ctrl-Alt-comma", Qt::Key_Comma, false, ",", Delivery::letThrough, 0, { "," } },
        { "Q alone", Qt::Key_Q, false, "q", Delivery::letThrough, 0, { "q" } },
        { "an arrow", Qt::Key_Down, false, std::nullopt, Delivery::letThrough, 0, { "-" } },
    };
    for (const Row &row : table) {
        closes = 0;
        otherKeys.clear();
        // A row that closes leaves its dismissal stopped, so each row gets a new one.
        dismissal = make(events);
        dismissal->start();
        EXPECT_EQ(dismissal->localKeyDown(row.key, row.commandOnly, row.characters), row.delivery)
            << row.name;
        EXPECT_EQ(closes, row.closes) << row.name;
        EXPECT_EQ(otherKeys, row.otherKeys) << row.name;
        EXPECT_EQ(dismissal->isWatching(), row.closes == 0) << row.name;
    }
}

TEST_F(BarPanelDismissalTest, keysPassUntouchedOnceTheWatchStopped)
{
    dismissal->stop();
    EXPECT_EQ(dismissal->localKeyDown(Qt::Key_Escape, false, std::nullopt),
        BarPanelDismissal::Delivery::letThrough);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(otherKeys.empty());
}

TEST_F(BarPanelDismissalTest, theWatchIsStoppedBeforeThePanelIsClosed)
{
    dismissal->localKeyDown(Qt::Key_Escape, false, std::nullopt);
    // Compares an optional with false, so the test also fails if close was never called.
    EXPECT_EQ(watchingAtClose, false);
    EXPECT_EQ(stopsAtClose, 1);
}

TEST_F(BarPanelDismissalTest, pressesCloseOnlyOutsideThePanelAndTheItems)
{
    struct Row
    {
        const char *name;
        bool inPanelWindow;
        bool pointerIsOurs;
        int closes;
    };
    const std::vector<Row> table {
        { "in the panel's window, even its empty room", true, false, 0 },
        { "on one of the status items", false, true, 0 },
        { "on another window of this program", false, false, 1 },
    };
    // The first row has pointerIsOurs false, so being in the panel's window is enough by itself to
    // keep the panel open.
    for (const Row &row : table) {
        closes = 0;
        dismissal = make(events);
        dismissal->start();
        pointerIsOurs = row.pointerIsOurs;
        dismissal->localMouseDown(row.inPanelWindow);
        EXPECT_EQ(closes, row.closes) << row.name;
    }
}

TEST_F(BarPanelDismissalTest, anotherApplicationClosesThePanelAndThisOneDoesNot)
{
    dismissal->applicationActivated(ownProcess);
    EXPECT_EQ(closes, 0);
    // Process id 0 is not ownProcess and counts as another application. That close ends the watch,
    // so the activation of 17 after it adds nothing.
    dismissal->applicationActivated(0);
    EXPECT_EQ(closes, 1);
    dismissal->applicationActivated(17);
    EXPECT_EQ(closes, 1);
}

TEST_F(BarPanelDismissalTest, anInterruptedSessionClosesOnce)
{
    dismissal->sessionInterrupted();
    dismissal->sessionInterrupted();
    EXPECT_EQ(closes, 1);
}

TEST(BarLivePanelEvents, tellsCtrlAloneFromOtherModifiers)
{
    EXPECT_TRUE(BarLivePanelEvents::isCommandOnly(Qt::ControlModifier));
    // The keypad flag is ignored, while Shift or Alt beside Ctrl makes the answer false.
    EXPECT_TRUE(BarLivePanelEvents::isCommandOnly(Qt::ControlModifier | Qt::KeypadModifier));
    EXPECT_FALSE(BarLivePanelEvents::isCommandOnly(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(BarLivePanelEvents::isCommandOnly(Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(BarLivePanelEvents::isCommandOnly(Qt::NoModifier));
}

TEST(BarLivePanelEvents, readsTheCharactersAKeyTypesWithoutModifiers)
{
    EXPECT_EQ(BarLivePanelEvents::charactersIgnoringModifiers(Qt::Key_Comma), ",");
    // Lower case, to match the "q" that a controller compares with.
    EXPECT_EQ(BarLivePanelEvents::charactersIgnoringModifiers(Qt::Key_Q), "q");
    EXPECT_EQ(BarLivePanelEvents::charactersIgnoringModifiers(Qt::Key_Escape), std::nullopt);
    EXPECT_EQ(BarLivePanelEvents::charactersIgnoringModifiers(Qt::Key_F1), std::nullopt);
}

class BarLivePanelEventsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        panel.resize(200, 200);
        // Showing the widget creates its native window; before that windowHandle would return null
        // and send would have no receiver.
        panel.show();
        other.resize(100, 100);
        other.show();
        dismissal = BarPanelDismissal::make(
            {
                .pointerIsOurs = [] { return false; },
                .ownProcess = getpid(),
                .close = [this] { ++closes; },
                .otherKey = [](int, bool, const std::optional<std::string> &) { return false; },
            },
            events);
        dismissal->start();
    }

    // Targets the QWindow rather than the widget. Delivery is synchronous, so closes can be
    // checked as soon as this returns.
    bool send(QWidget &window, QEvent &event)
    {
        return QCoreApplication::sendEvent(window.windowHandle(), &event);
    }

    QWidget panel;
    QWidget other;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    // Built from panel and session, so it must stay declared after both of them.
    std::shared_ptr<BarLivePanelEvents> events
        = std::make_shared<BarLivePanelEvents>(&panel, session);
    std::shared_ptr<BarPanelDismissal> dismissal;
    int closes = 0;
};

TEST_F(BarLivePanelEventsTest, escapeInThisProgramClosesAndIsSwallowed)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(send(panel, escape));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(events->isInstalled());
}

TEST_F(BarLivePanelEventsTest, aPressInAnotherWindowClosesAndAPressInThePanelDoesNot)
{
    const QPointF point(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, point, point, Qt::RightButton, Qt::RightButton,
        Qt::NoModifier);
    // The panel goes first: the press in the other window closes and ends the watch, after which a
    // press would prove nothing.
    send(panel, press);
    EXPECT_EQ(closes, 0);
    send(other, press);
    EXPECT_EQ(closes, 1);
}

TEST_F(BarLivePanelEventsTest, theSessionClosesOnSleepSwitchingAwayAndLocking)
{
    using Kind = LoginSessionChange::Kind;
    struct Row
    {
        LoginSessionChange change;
        int closes;
    };
    // Sleep and locked interrupt when their value is true, but active does so when it is false,
    // which means the session was switched away.
    const std::vector<Row> table {
        { { Kind::sleep, false }, 0 },
        { { Kind::active, true }, 0 },
        { { Kind::locked, false }, 0 },
        { { Kind::sleep, true }, 1 },
        { { Kind::active, false }, 1 },
        { { Kind::locked, true }, 1 },
    };
    for (const Row &row : table) {
        closes = 0;
        // Has no effect in the first row, where SetUp's watch still runs. Later rows need it
        // because the stop below, or a close, ended the watch.
        dismissal->start();
        session->report(row.change);
        EXPECT_EQ(closes, row.closes)
            << int(row.change.kind) << " " << row.change.value;
        dismissal->stop();
    }
}

TEST_F(BarLivePanelEventsTest, stoppingRemovesEveryWatch)
{
    dismissal->stop();
    // Checks the session's side of the watch; the Escape sent next checks the event side.
    EXPECT_FALSE(session->isObserved());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    send(panel, escape);
    EXPECT_EQ(closes, 0);
}

} // namespace
} // namespace tarnwick
