// The strip and the panels as a screen reader reads them and as the keyboard walks them: each
// screen with its data, a table of the kinds of view it shows with the role, name and state each
// must have, a walk for controls without a name and headers that are not headings, and a walk of
// Tab that must meet every control once.

#include "BarSettingsPagesSupport.h"
#include "BarWalkSupport.h"

#include <Kit/FakeEventStore.h>
#include <Kit/NowPlayingTestSupport.h>
#include <QtSupport/AccessibleTree.h>
#include <QtSupport/Children.h>
#include <TarnwickBar/Bar/BarStatusItem.h>
#include <TarnwickBar/Controls/BarSpokenWords.h>
#include <TarnwickBar/Everyday/BarTimersPanel.h>
#include <TarnwickBar/Panels/BarCalendarPanel.h>
#include <TarnwickBar/Panels/BarContainersPanel.h>
#include <TarnwickBar/Panels/BarNowPlayingPanel.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRoot.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Panels/BarCalendarListModel.h>
#include <TarnwickBarCore/Panels/BarContainersPanelModel.h>
#include <TarnwickBarCore/Panels/BarNotesPanelModel.h>
#include <TarnwickBarCore/Panels/BarTimersPanelModel.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using test::AccessibleNode;

// What one kind of view must be to a screen reader: the node named `name`, else the first whose
// name starts with it.
struct Expected
{
    // Used only in failure messages, to tell which line of a table went wrong.
    const char *kind;
    QString name;
    QAccessible::Role role;
    // The defaults are checked as well: a line that leaves out these two fields demands a node
    // that cannot be pressed and is not selected. A footer that turned into a button would fail on
    // both role and press.
    bool pressable = false;
    bool selected = false;
};

// The prefix lets a table name just the stable part of a sentence: "Stop " finds "Stop 5 min
// timer". The pointer returned points into `nodes`, so it holds only as long as that vector lives
// unchanged.
const AccessibleNode *nodeStarting(const std::vector<AccessibleNode> &nodes, const QString &name)
{
    // An exact match goes first, so a short name such as "Timers" is not taken by an earlier node
    // that merely begins with the same letters.
    if (const AccessibleNode *named = test::nodeNamed(nodes, name))
        return named;
    const auto found = std::ranges::find_if(nodes, [&](const AccessibleNode &node) { return node.name.startsWith(name); });
    return found == nodes.end() ? nullptr : &*found;
}

void expectNodes(QWidget &screen, const std::vector<Expected> &table)
{
    // The tree is read once, before the rows are checked, so the whole table is judged against one
    // moment. The screen has to be in its final state when this is called.
    const auto nodes = test::accessibleNodes(screen);
    for (const Expected &row : table) {
        const AccessibleNode *node = nodeStarting(nodes, row.name);
        if (!node) {
            // A missing node is a failure of its own, and the loop goes on, so one run reports the
            // whole table instead of ending at the first gap.
            ADD_FAILURE() << row.kind << ": no node named " << row.name.toStdString();
            continue;
        }
        EXPECT_EQ(node->role, row.role) << row.kind;
        EXPECT_EQ(node->pressable, row.pressable) << row.kind;
        // selected is a one-bit field of QAccessible::State, turned into a bool so that it
        // compares with the table's bool.
        EXPECT_EQ(bool(node->state.selected), row.selected) << row.kind;
    }
}

// Whether a screen reader meets `view` anywhere in the screen's tree.
bool exposes(QAccessibleInterface *node, const QWidget *view)
{
    // Also ends the recursion for a child that has no interface or whose object is gone.
    if (!node || !node->isValid())
        return false;
    // Compares objects, not names: a view left out of the tree is not found even when another node
    // speaks its text.
    if (node->object() == view)
        return true;
    for (int index = 0; index < node->childCount(); ++index) {
        if (exposes(node->child(index), view))
            return true;
    }
    return false;
}

// Starts the search at the screen's own interface, which Qt makes on demand. With no interface the
// search answers false.
bool exposes(QWidget &screen, const QWidget *view)
{
    return exposes(QAccessible::queryAccessibleInterface(&screen), view);
}

// Puts each fault on its own indented line below the failure message. No faults give an empty
// text.
std::string describe(const std::vector<std::string> &faults)
{
    std::string all;
    for (const auto &fault : faults)
        all += "\n  " + fault;
    return all;
}

// What a screen reader user cannot use or find: a control without a name, a panel title or
// heading that is not read as a heading.
std::vector<std::string> faultsOf(QWidget &screen)
{
    // The list begins with the controls that have no name, and the headers not read as headings
    // are added to it. An empty result means that neither kind was found.
    auto faults = test::unnamedControls(screen);
    std::vector<const BarPanelText *> headers;
    for (const auto *title : test::childrenOfType<BarPanelTitle>(screen))
        headers.push_back(&title->title());
    for (const auto *heading : test::childrenOfType<BarPanelHeading>(screen))
        headers.push_back(&heading->title());
    for (const BarPanelText *header : headers) {
        // The const_cast is there because queryAccessibleInterface takes a pointer to a non-const
        // object, while the lists hold const ones.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(const_cast<BarPanelText *>(header));
        if (!node || node->role() != QAccessible::Heading)
            faults.push_back("\"" + header->text().toStdString() + "\" is not a heading");
    }
    // Stores the number in the test's report, so it can be read from a passing run too. The
    // controls are counted afresh because `faults` by now may also hold headers.
    testing::Test::RecordProperty("unnamedControls", static_cast<int>(test::unnamedControls(screen).size()));
    return faults;
}

// Every control a pointer can use on the screen: its buttons, rows, links and text fields; and the
// rows the keyboard stops on to read them (a running timer's).
std::vector<QWidget *> controlsOf(QWidget &screen)
{
    std::vector<QWidget *> controls;
    for (QWidget *view : screen.findChildren<QWidget *>()) {
        // A BarRowText counts only when Tab can reach it, as plain rows of text have nothing to
        // operate. The test is on a bit, so a policy such as Qt::StrongFocus, which includes Tab,
        // counts as well.
        const bool control = dynamic_cast<BarPanelPressable *>(view) || qobject_cast<QAbstractButton *>(view)
            || qobject_cast<QPlainTextEdit *>(view) || (dynamic_cast<BarRowText *>(view) && (view->focusPolicy() & Qt::TabFocus));
        // isVisibleTo asks whether the view would show if the screen did. That makes it work for a
        // panel not shown yet, where isVisible() would be false for every view and the list would
        // come out empty.
        if (control && view->isVisibleTo(&screen) && view->isEnabled())
            controls.push_back(view);
    }
    return controls;
}

// Holds the walk of Tab against the controls in both directions: no control may be missed or met
// twice, and no stop may be something else. It says nothing about the order of the stops.
void expectTabMeetsEveryControlOnce(QWidget &screen)
{
    const auto controls = controlsOf(screen);
    // With no controls the loop below would check nothing, so an empty screen has to fail here.
    ASSERT_FALSE(controls.empty());
    const auto stops = test::tabStops(screen);
    testing::Test::RecordProperty("tabStops", static_cast<int>(stops.size()));
    for (QWidget *control : controls) {
        // A count of 0 means the keyboard cannot reach the control, and 2 or more means that the
        // walk passes it again before coming round.
        EXPECT_EQ(std::ranges::count(stops, control), 1)
            << "Tab meets " << QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).toStdString()
            << " " << std::ranges::count(stops, control) << " times";
    }
    // Once each control is met exactly once, equal sizes rule out further stops. Four controls and
    // five stops would mean one stop that is no control.
    EXPECT_EQ(stops.size(), controls.size()) << "Tab stops on views that are no control";
}

// MARK: - Strip

BarItemContent labelled(std::string label)
{
    // The half-filled ring is just something to draw, as these tests look at the label alone.
    return { { BarItemContent::Ring { 0.5 } }, std::move(label) };
}

// A strip with three items of different kinds. A click on an item adds its module to `opened`,
// which lets a test see both which item answered and how often.
class StripAccessibilityTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        strip.setGeometry(0, 0, 600, BarStrip::itemHeight);
        for (const auto &[id, label] : { std::pair { BarModuleID::cpu, "CPU 12%" },
                 std::pair { BarModuleID::calendar, "Calendar, Standup in 5 minutes" },
                 std::pair { BarModuleID::timers, "Timers" } }) {
            auto item = BarStatusItem::make(id, "bar." + std::string(toString(id)) + ".1", strip);
            // The handler writes into the fixture through `this`, so it may run only while the
            // fixture exists.
            item->onClick = [this](BarStatusItem &clicked) { opened.push_back(clicked.id()); };
            item->show(labelled(label), false, 2);
            items.push_back(item);
        }
        strip.show();
    }

    // Declared before the items made on it, so the fixture's own references to the items are
    // released before the strip is destroyed.
    BarStrip strip;
    // In the order SetUp makes them: the figure at 0, the calendar at 1 and the timers at 2. The
    // renaming test picks the calendar by that index.
    std::vector<std::shared_ptr<BarStatusItem>> items;
    std::vector<BarModuleID> opened;
};

TEST_F(StripAccessibilityTest, EachItemIsAButtonNamedByItsSentenceThatAScreenReaderPresses)
{
    expectNodes(strip, {
                           { "strip window", BarStrip::windowName, QAccessible::Window },
                           { "figure item", "CPU 12%", QAccessible::Button, true },
                           { "family item", "Calendar, Standup in 5 minutes", QAccessible::Button, true },
                           { "titled item", "Timers", QAccessible::Button, true },
                       });
    const auto faults = faultsOf(strip);
    EXPECT_TRUE(faults.empty()) << describe(faults);

    QAccessibleInterface *calendar = nullptr;
    // A std::function, because the lambda has to call itself for the children. The walk does not
    // stop at a match, so with several matching nodes the last one met is kept.
    const std::function<void(QAccessibleInterface *)> find = [&](QAccessibleInterface *node) {
        if (node->text(QAccessible::Name).startsWith("Calendar"))
            calendar = node;
        for (int index = 0; index < node->childCount(); ++index)
            find(node->child(index));
    };
    find(QAccessible::queryAccessibleInterface(&strip));
    ASSERT_NE(calendar, nullptr);
    // A node that offers no actions returns null here, and the next line would dereference it.
    ASSERT_NE(calendar->actionInterface(), nullptr);
    calendar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Comparing the whole vector shows that the press arrived once and that no other item answered
    // it.
    EXPECT_EQ(opened, std::vector { BarModuleID::calendar }) << "the press is the click";
}

TEST_F(StripAccessibilityTest, ANewSentenceRenamesTheItemAlsoWhileItsPanelIsOpen)
{
    auto &calendar = *items[1];
    // Marks the panel as open before the new sentence arrives. The order matters, as the test is
    // about a change that comes during that time.
    calendar.clicks().panelDidOpen();
    calendar.show(labelled("Calendar, Standup now"), false, 2);
    const auto nodes = test::accessibleNodes(strip);
    EXPECT_NE(test::nodeNamed(nodes, "Calendar, Standup now"), nullptr);
    // The old sentence has to be gone from the tree, so the item was renamed and not joined by a
    // second node.
    EXPECT_EQ(test::nodeNamed(nodes, "Calendar, Standup in 5 minutes"), nullptr);
    EXPECT_EQ(calendar.button()->toolTip(), "Calendar, Standup in 5 minutes") << "the tooltip waits for the panel to close";
}

TEST_F(StripAccessibilityTest, TheStripNeverTakesTheKeyboard)
{
    const auto nodes = test::accessibleNodes(strip);
    // Looks at every node of the strip, its window included, and not just at the three buttons.
    EXPECT_TRUE(std::ranges::none_of(nodes, [](const AccessibleNode &node) { return node.state.focusable; }));
}

// MARK: - Family panels

// A family over a fake calendar service and in-process shared documents.
class FamilyPanelAccessibilityTest : public test::NowPlayingMonitorTest
{
protected:
    // The notification centre is set on SharedDocuments itself and not on an object of this
    // fixture, so it would outlast the test. TearDown takes it away again.
    void SetUp() override { SharedDocuments::setNotifications(centre); }
    void TearDown() override { SharedDocuments::setNotifications(nullptr); }

    // Builds a family on the given clock and agenda. Calendar tests pass the system clock and
    // timer tests the virtual one, while the activity, the monitor and the access check come from
    // the fixture.
    std::shared_ptr<BarFamily> makeFamily(const Clock &familyClock, std::shared_ptr<CalendarAgenda> agenda)
    {
        BarFamily::Environment environment;
        // The environment takes the clock's address, so the clock passed in has to live as long as
        // the family does.
        environment.clock = &familyClock;
        environment.activity = &activity;
        environment.agenda = std::move(agenda);
        // Reads the access from the fake store at the time of the call, so a change to the store
        // is seen without making the family again.
        environment.currentAccess = [this] { return currentAgendaAccess(*surroundings.store); };
        environment.monitor = monitor;
        environment.ring = [] { };
        environment.ringer = "app.hollowmarsh.bar";
        return BarFamily::make(std::move(environment));
    }

    // Brings the family and its panels to rest. Call it after each change whose effect a test
    // wants to read.
    void settle()
    {
        // The two loops can hand work to each other: what the main loop gives the reader loop
        // waits for the next round, and its answer comes back in that same round. One pass would
        // leave such answers undelivered.
        for (int round = 0; round < 4; ++round) {
            surroundings.readerLoop.runUntilIdle();
            loop.runUntilIdle();
        }
        // Comes last, so that the Qt events posted by the work above are handled as well.
        QApplication::processEvents();
    }

    std::shared_ptr<DistributedNotifications> centre = std::make_shared<DistributedNotifications>(nullptr);
    test::FakeAgendaSurroundings surroundings;
    // A member of the base fixture, so it is ready when the derived fixtures call makeFamily from
    // their own member initialisers.
    std::shared_ptr<NowPlayingMonitor> monitor = makeMonitor();
    BarPanelActions actions { {} };
};

// The calendar panel reads the wall clock: its events are laid around the real now.
class CalendarPanelAccessibilityTest : public FamilyPanelAccessibilityTest
{
protected:
    void SetUp() override
    {
        FamilyPanelAccessibilityTest::SetUp();
        const Date now = Clock::system().now();
        // The stand-up began 10 minutes ago and lasts an hour, so it has 50 minutes left and reads
        // as under way. The review starts 24 hours from now and lands under tomorrow. Both are
        // stored before the calendar is asked for, so the first reading finds them.
        surroundings.store->stored = { event("standup", "Standup", now.adding(-10 * 60)),
            event("review", "Review", now.adding(24 * 3600)) };
        family->setWanted({ BarModuleID::calendar });
        settle();
    }

    static EventStoreEvent event(std::string id, std::string title, Date start)
    {
        EventStoreEvent made;
        made.calendarItemIdentifier = std::move(id);
        made.title = std::move(title);
        made.startDate = start;
        made.endDate = start.adding(3600);
        return made;
    }

    // The agenda works in UTC, which has no clock changes, so 24 hours ahead is the same time on
    // the next day. It is declared before the family because the family's initialiser uses it.
    std::shared_ptr<CalendarAgenda> agenda
        = CalendarAgenda::make(surroundings.environment(Clock::system(), IcuCalendar::gregorian("UTC")), {});
    std::shared_ptr<BarFamily> family = makeFamily(Clock::system(), agenda);
};

TEST_F(CalendarPanelAccessibilityTest, TitlesAreHeadingsAndEachEventRowIsAButtonNamedByItsEvent)
{
    // Makes sure that both events got through the agenda to the family. Otherwise a missing row
    // below would look like a fault of the panel.
    ASSERT_EQ(family->state().events.size(), 2u);
    BarCalendarPanel panel(family, agenda, actions);
    panel.show();
    QApplication::processEvents();
    expectNodes(panel, {
                           { "title", "Today", QAccessible::Heading },
                           { "heading", fromUTF8(BarCalendarListModel::tomorrowHeading), QAccessible::Heading },
                           { "event under way", "Standup, Now", QAccessible::Button, true },
                           { "footer", fromUTF8(BarCalendarPanel::footer), QAccessible::StaticText },
                       });
    const auto faults = faultsOf(panel);
    EXPECT_TRUE(faults.empty()) << describe(faults);
    for (const auto *row : test::childrenOfType<BarPanelRow>(panel))
        EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<BarPanelRow *>(row))->childCount(), 0)
            << "a row reads as one element";
}

TEST_F(CalendarPanelAccessibilityTest, TabMeetsEveryEventRowAndLinkOnce)
{
    BarCalendarPanel panel(family, agenda, actions);
    expectTabMeetsEveryControlOnce(panel);
}

class TimersPanelAccessibilityTest : public FamilyPanelAccessibilityTest
{
protected:
    void SetUp() override
    {
        FamilyPanelAccessibilityTest::SetUp();
        family->setWanted({ BarModuleID::timers });
        // Each test of this fixture begins with one five-minute timer running, which is why the
        // counts of timers below start from 1.
        family->startTimer(5, std::nullopt);
        settle();
    }

    // Unlike the calendar fixture, this one runs on the virtual clock: time stands still until a
    // test calls advance, so the seconds left can be compared exactly.
    std::shared_ptr<CalendarAgenda> agenda
        = CalendarAgenda::make(surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
    std::shared_ptr<BarFamily> family = makeFamily(clock(), agenda);
};

TEST_F(TimersPanelAccessibilityTest, PresetsAndStopButtonsAreNamedButtonsAndTheRingsAreHidden)
{
    BarTimersPanel panel(family, [] { return std::vector<std::int64_t> { 1, 5, 90 }; }, clock());
    panel.show();
    settle();
    ASSERT_EQ(panel.model().rows.size(), 1u);
    expectNodes(panel, {
                           { "title", fromUTF8(BarTimersPanelModel::title), QAccessible::Heading },
                           { "heading", fromUTF8(BarTimersPanelModel::presetsHeading), QAccessible::Heading },
                           { "preset", "Start a 90-minute timer", QAccessible::Button, true },
                           { "stop", "Stop ", QAccessible::Button, true },
                           { "footer", fromUTF8(BarTimersPanelModel::footer), QAccessible::StaticText },
                       });
    const auto faults = faultsOf(panel);
    EXPECT_TRUE(faults.empty()) << describe(faults);
    // The ring has to exist as a view and yet be absent from the accessible tree. Checking the
    // count first keeps the second check from passing on a panel without rings.
    const auto rings = test::childrenOfType<BarTimerRing>(panel);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_FALSE(exposes(panel, rings.front()));

    // The keyboard's press is the click: Return on a focused preset starts its timer.
    auto presets = test::childrenOfType<BarPanelButton>(panel);
    // One button for each of 1, 5 and 90, so back() is the 90-minute preset.
    ASSERT_EQ(presets.size(), 3u);
    test::tabStops(panel);
    auto *preset = const_cast<BarPanelButton *>(presets.back());
    preset->setFocus(Qt::TabFocusReason);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key to the preset directly and returns after it has been handled.
    // settle then lets the family take the new timer in.
    QApplication::sendEvent(preset, &enter);
    settle();
    // The timer from SetUp and the one just started.
    EXPECT_EQ(family->state().timers.size(), 2u);
}

TEST_F(TimersPanelAccessibilityTest, TabMeetsEveryPresetAndStopButtonOnce)
{
    BarTimersPanel panel(family, [] { return std::vector<std::int64_t> { 1, 5, 90 }; }, clock());
    expectTabMeetsEveryControlOnce(panel);
}

// A running timer's row is read whole where the keyboard stops on it, before its Stop button,
// the presets under them: top to bottom, then left to right.
TEST_F(TimersPanelAccessibilityTest, EachTimersRowIsAStopReadWithItsEndAndTimeLeftBeforeItsStopButton)
{
    BarTimersPanel panel(family, [] { return std::vector<std::int64_t> { 1, 5 }; }, clock());
    panel.show();
    settle();
    auto stops = test::tabStops(panel);
    // Tab comes round: the walk is read from the row on.
    const auto row = std::ranges::find_if(stops, [](QWidget *stop) { return dynamic_cast<BarRowText *>(stop) != nullptr; });
    ASSERT_NE(row, stops.end()) << "the row is no Tab stop";
    // Turns the ring of stops without changing their order: Stop, 1, 5, row becomes row, Stop, 1,
    // 5. The checks below can then use fixed places wherever the walk began.
    std::ranges::rotate(stops, row);
    std::vector<QString> names;
    for (QWidget *stop : stops)
        names.push_back(KitAccessibility::nameOf(stop));
    ASSERT_EQ(names.size(), 4u) << "the row, its Stop button and two presets";
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("5 min timer, Ends at "))) << names[0].toStdString();
    // The virtual clock has not moved since SetUp started the timer, so the full five minutes are
    // left.
    EXPECT_TRUE(names[0].endsWith(QStringLiteral(", 5:00 left"))) << names[0].toStdString();
    EXPECT_EQ(names[1], QStringLiteral("Stop 5 min timer"));
    EXPECT_EQ(names[2], QStringLiteral("Start a 1-minute timer"));
    EXPECT_EQ(names[3], QStringLiteral("Start a 5-minute timer"));

    advance(1);
    settle();
    EXPECT_TRUE(KitAccessibility::nameOf(stops[0]).endsWith(QStringLiteral(", 4:59 left")))
        << "the row reads the time left of the moment";

    // Qt gives a widget the keyboard focus only in the active window, so without this line the row
    // would not really hold the keyboard.
    QApplication::setActiveWindow(&panel);
    stops[0]->setFocus(Qt::TabFocusReason);
    // Two seconds have passed by now and 4:58 is left, yet the name has to stay at 4:59 while the
    // row has the focus.
    advance(1);
    settle();
    EXPECT_TRUE(KitAccessibility::nameOf(stops[0]).endsWith(QStringLiteral(", 4:59 left")))
        << "the row with the keyboard is not read out again each second";
    // Moving to the Stop button frees the row. After the third second the name goes from 4:59
    // straight to 4:57, so it takes the present time and does not catch up step by step.
    stops[1]->setFocus(Qt::TabFocusReason);
    advance(1);
    settle();
    EXPECT_TRUE(KitAccessibility::nameOf(stops[0]).endsWith(QStringLiteral(", 4:57 left")))
        << "the keyboard gone, the row reads the time left of the moment again";
}

// Starting a timer from the keyboard, its finish, and stopping it are heard where the keyboard
// is, and the keyboard stays in the panel as the rows are made again.
TEST_F(TimersPanelAccessibilityTest, StartAndFinishAreSaidAndTheKeyboardStaysInThePanel)
{
    std::vector<QString> said;
    // From here on spoken sentences are added to `said`. The recorder holds a reference to that
    // local vector, so it has to be removed before the test ends.
    BarSpokenWords::record([&said](QWidget *, const QString &sentence) { said.push_back(sentence); });
    BarTimersPanel panel(family, [] { return std::vector<std::int64_t> { 1 }; }, clock());
    panel.show();
    settle();
    QApplication::setActiveWindow(&panel);
    auto *preset = test::childrenOfType<BarPanelButton>(panel).front();
    const_cast<BarPanelButton *>(preset)->setFocus(Qt::TabFocusReason);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(const_cast<BarPanelButton *>(preset), &enter);
    settle();
    ASSERT_EQ(family->state().timers.size(), 2u);
    // Exactly one sentence: the timer from SetUp was started before the recorder was set and is
    // not in the list.
    EXPECT_EQ(said, std::vector<QString> { QStringLiteral("1 min timer started") });
    // Compares the widget itself, so the preset must still be the same object after the rows have
    // been made again.
    EXPECT_EQ(QApplication::focusWidget(), preset) << "the keyboard stays on the preset pressed";

    said.clear();
    // One second past the new timer's minute. The five-minute timer still has 3:59 left, so just
    // one finish may be said.
    advance(61);
    settle();
    EXPECT_EQ(said, std::vector<QString> { QStringLiteral("1 min timer finished") });

    // Stop on the first row: the keyboard goes to what stands there now, never to nothing.
    auto rowStops = test::childrenOfType<BarRoundButton>(panel);
    // Both timers still have their Stop button: a finished timer keeps its row until it is
    // stopped.
    ASSERT_EQ(rowStops.size(), 2u);
    auto *stop = const_cast<BarRoundButton *>(rowStops.front());
    stop->setFocus(Qt::TabFocusReason);
    QApplication::sendEvent(stop, &enter);
    settle();
    EXPECT_EQ(family->state().timers.size(), 1u);
    // Read after settle, when the pressed button's row has been taken away. Focus left on a
    // removed view would be lost, and Tab would no longer continue from inside the panel.
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(panel.isAncestorOf(focused));
    // Takes the recorder away while `said` still exists.
    BarSpokenWords::record({});
}

// MARK: - Panels of the root

class RootPanelAccessibilityTest : public test::SettingsPageTest
{
protected:
    void SetUp() override { makeController(test::everyModule()); }

    // Makes a panel the way the root does, from the controller's registry and sampler and the demo
    // data. The caller owns the result, and the panel uses the fixture's controller, so it must
    // not outlive the fixture.
    std::unique_ptr<BarPanelRoot> makeRoot(BarModuleID id)
    {
        const BarPanelOwners owners { controller->sharedRegistry(), controller->sampler(), everyday,
            [this](std::function<void()> handler) { return controller->subscribeToChanges(std::move(handler)); } };
        std::unique_ptr<BarPanelRoot> root(BarPanelRoot::make({ id, [](QSizeF) { }, owners, BarPanelActions({}), true }));
        // Gives the panel the size it asks for before it is shown, so its views are laid out at
        // their proper size.
        root->resize(root->sizeHint());
        return root;
    }

    std::shared_ptr<BarEveryday> everyday = test::demoEveryday(clock());
};

TEST_F(RootPanelAccessibilityTest, TheNotesPanelNamesItsEditorAndItsMenuButton)
{
    const auto root = makeRoot(BarModuleID::notes);
    root->show();
    QApplication::processEvents();
    expectNodes(*root, {
                           { "title", fromUTF8(BarNotesPanelModel::title), QAccessible::Heading },
                           { "editor", fromUTF8(BarNotesPanelModel::editorLabel), QAccessible::EditableText },
                           { "round button", fromUTF8(BarNotesPanelModel::menuHelp), QAccessible::Button, true },
                       });
    const auto faults = faultsOf(*root);
    EXPECT_TRUE(faults.empty()) << describe(faults);
}

TEST_F(RootPanelAccessibilityTest, TabLeavesTheNoteForTheMenuButtonAndComesRound)
{
    // QPlainTextEdit by default types a tab character when Tab is pressed. An editor that did so
    // here would hold the keyboard, and the walk would not reach the menu button.
    const auto root = makeRoot(BarModuleID::notes);
    expectTabMeetsEveryControlOnce(*root);
}

TEST_F(RootPanelAccessibilityTest, EachContainerRowReadsAsOneElement)
{
    EngineContainer web;
    web.id = "0a1b2c3d4e5f";
    web.name = "web";
    web.image = "nginx:1.27";
    web.state = EngineContainer::State::running;
    web.status = "Up 3 hours";
    // Copies the first container and changes its id, name and image. State and status stay the
    // same, so the two rows can be told apart by name only.
    EngineContainer database = web;
    database.id = "1a1b2c3d4e5f";
    database.name = "database";
    database.image = "postgres:16";
    BarSnapshot snapshot;
    snapshot.docker = ContainerSocketScan::running({ web, database });
    // Hands the sampler a finished snapshot, so the rows come from these two containers and not
    // from a running engine.
    controller->sampler().present(snapshot);
    BarContainersPanel panel(controller->sampler());
    panel.show();
    QApplication::processEvents();
    expectNodes(panel, {
                           { "title", fromUTF8(BarContainersPanelModel::title), QAccessible::Heading },
                           { "container row", "web, Up 3 hours", QAccessible::StaticText },
                           { "another container row", "database, Up 3 hours", QAccessible::StaticText },
                           { "footer", fromUTF8(BarContainersPanelModel::footer), QAccessible::StaticText },
                       });
    const auto faults = faultsOf(panel);
    EXPECT_TRUE(faults.empty()) << describe(faults);
    for (const auto *icon : test::childrenOfType<BarRowIcon>(panel))
        EXPECT_FALSE(exposes(panel, icon));
    const auto texts = test::childrenOfType<BarRowText>(panel);
    // One text view per container exists in the panel, and still it must not be in the tree.
    // Otherwise the row would be read once as a whole and once more through its text.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(exposes(panel, texts.front())) << "the row speaks for its texts";
}

// MARK: - Press motion

TEST_F(RootPanelAccessibilityTest, ThePlayButtonDimsInsteadOfShrinkingWhileMotionIsReducedAtThatPress)
{
    BarPlayPauseButton button("play.fill", [] { });
    button.show();
    // Sends one mouse event at the middle of the button. The fifth argument is the set of buttons
    // held after the event: the left one for a press, none for a release.
    const auto press = [&button](QEvent::Type type) {
        const QPointF centre = QRectF(button.rect()).center();
        QMouseEvent event(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    // The setting is shared by the whole process, so the value found here is kept and put back at
    // the end for the tests that follow.
    const bool before = KitMotion::reducesMotion();
    KitMotion::setReducesMotion(true);
    press(QEvent::MouseButtonPress);
    // Lets a second of virtual time go by, so the look is read after the change has run its course
    // and not halfway.
    advance(1);
    // A look is a scale followed by an opacity. With reduced motion the scale stays at 1 and the
    // opacity changes; the later press does the opposite, with pressedScale and an opacity of 1.
    EXPECT_EQ(button.pressLook(), (BarTilePress::Look { 1, BarTilePress::reducedMotionOpacity }));
    press(QEvent::MouseButtonRelease);
    advance(1);
    EXPECT_EQ(button.pressLook(), BarTilePress::Look {});

    // Turned back on while the panel is open: the next press shrinks.
    KitMotion::setReducesMotion(false);
    // Uses the same button as before, so the setting has to be read at the press and not kept from
    // when the button was made.
    press(QEvent::MouseButtonPress);
    advance(1);
    EXPECT_EQ(button.pressLook(), (BarTilePress::Look { BarTilePress::pressedScale, 1 }));
    press(QEvent::MouseButtonRelease);
    KitMotion::setReducesMotion(before);
}

} // namespace
} // namespace tarnwick
