/*
 * Checks the welcome screens as a screen reader and a keyboard user meet them. A test puts a step
 * and a set of picks into the shared flow, builds the step's real widgets in a window, and
 * flattens the window's accessibility tree into a list of nodes. That list is compared with a
 * table of roles, names and marks, and searched for names that should not be there. The Tab walk
 * is checked against an order worked out separately from the controls' places on screen. The flow
 * must be set before the view is built, and the window shown and its events processed before
 * anything is measured.
 */
#include "BarWalkSupport.h"

#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Panels/BarCalendarIcon.h>
#include <TarnwickBar/Welcome/BarDoneStep.h>
#include <TarnwickBar/Welcome/BarHelloStep.h>
#include <TarnwickBar/Welcome/BarModulesStep.h>
#include <TarnwickBar/Welcome/BarPermissionsStep.h>
#include <TarnwickBar/Welcome/BarStarterChips.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBar/Welcome/BarWelcomeGrid.h>
#include <TarnwickBar/Welcome/BarWelcomeHero.h>
#include <TarnwickBar/Welcome/BarWelcomeMenuBar.h>
#include <TarnwickBar/Welcome/BarWelcomePage.h>
#include <TarnwickBar/Welcome/BarWelcomeStepView.h>
#include <TarnwickBar/Welcome/BarWelcomeWindow.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <Kit/FakeEventStore.h>
#include <QtSupport/AccessibleTree.h>
#include <QtSupport/Children.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace tarnwick {
namespace welcomeReading {

// Friday 14 March 2025, 09:41:00 UTC.
constexpr Date friday { 1741945260 };

// A reminders store that answers with one status.
class OneStatusReminderStore final : public ReminderStore
{
public:
    EventAuthorizationStatus authorizationStatus() const override { return EventAuthorizationStatus::notDetermined; }
    // Refuses at once, inside the call, so no test has to wait for an answer.
    void requestFullAccess(std::function<void(bool)> completion) override { completion(false); }
    void fetchIncompleteReminders(Date, std::function<void(std::optional<Reminders>)> completion) override
    {
        // An empty list, not nullopt: the fetch worked and found nothing.
        completion(Reminders {});
    }
    std::optional<EventStoreReminder> reminder(const std::string &) override { return std::nullopt; }
    bool save(const EventStoreReminder &) override { return false; }
    Subscription observeChanges(std::function<void()>) override { return {}; }
};

// What a node must show besides its role and name.
enum class Mark { focusable, selected, notSelected, checkable, disabled };

// One row of a test's table. With no marks given, a node with the role and name is enough.
struct Expected
{
    QAccessible::Role role;
    QString name;
    std::vector<Mark> marks = {};
};

// A node of the screen with the object behind it.
struct ReadNode
{
    // Both pointers are borrowed. Qt drops a node when its object is destroyed, so a list is good
    // only while the window's widgets stay as they were when it was read.
    QAccessibleInterface *node;
    QObject *object;
};

// Goes depth first, a parent before its children. An invisible or invalid node ends the branch, so
// whatever lies under a hidden view is left out as well, and a null child is simply passed over.
void collect(QAccessibleInterface *node, std::vector<ReadNode> &nodes)
{
    if (!node || !node->isValid() || node->state().invisible)
        return;
    nodes.push_back({ node, node->object() });
    for (int index = 0; index < node->childCount(); ++index)
        collect(node->child(index), nodes);
}

std::vector<ReadNode> readNodes(QWidget &window)
{
    std::vector<ReadNode> nodes;
    collect(QAccessible::queryAccessibleInterface(&window), nodes);
    return nodes;
}

// Compares objects, not names, so it can also show that a view without a name is missing from the
// tree.
bool isShownBy(const std::vector<ReadNode> &nodes, const QObject *object)
{
    return std::ranges::any_of(nodes, [object](const ReadNode &read) { return read.object == object; });
}

void expectMark(const QAccessible::State &state, Mark mark, const QString &name)
{
    switch (mark) {
    case Mark::focusable:
        EXPECT_TRUE(state.focusable) << name.toStdString();
        break;
    // Both marks ask for the same abilities and differ in the value alone: notSelected still needs
    // a selectable, checkable node, with selected and checked both false.
    case Mark::selected:
    case Mark::notSelected:
        EXPECT_TRUE(state.selectable) << name.toStdString();
        EXPECT_EQ(state.selected, mark == Mark::selected) << name.toStdString();
        // Orca hears a choice by its checked state: a radio's or a check box's follows it.
        EXPECT_TRUE(state.checkable) << name.toStdString();
        EXPECT_EQ(state.checked, mark == Mark::selected) << name.toStdString();
        break;
    case Mark::checkable:
        // Asks just whether the node can be checked; whether it is checked now is left open.
        EXPECT_TRUE(state.checkable) << name.toStdString();
        break;
    case Mark::disabled:
        EXPECT_TRUE(state.disabled) << name.toStdString();
        break;
    }
}

// Looks up each row by exact role and name and takes the first match. It tests neither the order
// of the nodes nor that there are no others, so a name that must be absent needs its own check
// through namesRead or isShownBy.
void expectRead(QWidget &window, const std::vector<Expected> &table)
{
    const auto nodes = readNodes(window);
    for (const Expected &row : table) {
        const auto found = std::ranges::find_if(nodes, [&row](const ReadNode &read) {
            return read.node->role() == row.role && read.node->text(QAccessible::Name) == row.name;
        });
        if (found == nodes.end()) {
            // Goes on to the next row after a miss, so one run lists all missing nodes. The role
            // is printed in hexadecimal, the way Qt's own list of roles writes it.
            ADD_FAILURE() << "no node " << std::hex << row.role << " named \"" << row.name.toStdString() << "\"";
            continue;
        }
        for (const Mark mark : row.marks)
            expectMark(found->node->state(), mark, row.name);
    }
}

// Names of all visible nodes whatever their role, empty ones included, in tree order. Tests count
// in it to prove that a name is never read on its own.
std::vector<QString> namesRead(QWidget &window)
{
    std::vector<QString> names;
    for (const auto &read : readNodes(window))
        names.push_back(read.node->text(QAccessible::Name));
    return names;
}

// Most titles are known by their type. The modules step uses a plain text label for its title, so
// that one is known by its text, taken from the step itself to follow a change of wording.
bool isWelcomeHeader(const QWidget *widget)
{
    if (dynamic_cast<const BarWelcomeTitle *>(widget))
        return true;
    const auto *label = dynamic_cast<const BarTextLabel *>(widget);
    return label && label->text() == BarModulesStep::title();
}

// What a screen reader user could not use or find: controls without names, and step titles that
// do not read as headings.
std::vector<std::string> readerFaults(QWidget &window)
{
    std::vector<std::string> faults = test::unnamedControls(window);
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!isWelcomeHeader(widget) || !widget->isVisible())
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        // A title with no node at all counts as a fault too, as a reader could not reach it.
        if (!node || node->role() != QAccessible::Heading)
            faults.push_back("header without the heading role: " + KitAccessibility::nameOf(widget).toStdString());
    }
    return faults;
}

// The controls a mouse can use, in reading order: top to bottom, a row left to right. The window
// buttons are left out: like the desktop's own, they are no Tab stops.
std::vector<QWidget *> controlsInReadingOrder(QWidget &window)
{
    std::vector<QWidget *> controls;
    for (auto *button : window.findChildren<QAbstractButton *>()) {
        // Hidden and disabled buttons take no Tab focus, so counting them would make the walk seem
        // to miss a stop.
        if (button->isVisible() && button->isEnabled())
            controls.push_back(button);
    }
    // Inside a scroll area a control stands where the area stands, then where it is in the area's
    // content, whether scrolled into view or not.
    const auto place = [&window](const QWidget *widget) {
        // Climbs from the control to the nearest scroll area. Inside one, the first point is the
        // area's top left corner and the second the control's centre in the content; outside, the
        // first is the control's centre in the window and the second stays at zero.
        for (const QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
            if (const auto *area = dynamic_cast<const QScrollArea *>(above); area && area->widget()) {
                return std::pair { QPointF(area->mapTo(&window, QPoint(0, 0))),
                    QPointF(widget->mapTo(area->widget(), widget->rect().center())) };
            }
        }
        return std::pair { QPointF(widget->mapTo(&window, widget->rect().center())), QPointF() };
    };
    // Compares two points as -1, 0 or 1. Heights up to 10 apart count as one row, where the left
    // one comes first: (100, 46) goes before (300, 40). At (100, 60) the difference is 20, so the
    // height decides and (300, 40) goes first. This needs rows that lie further apart than 10 and
    // controls within a row that are closer than that.
    const auto before = [](QPointF first, QPointF second) {
        constexpr double sameRow = 10;
        if (std::abs(first.y() - second.y()) > sameRow)
            return first.y() < second.y() ? -1 : 1;
        return first.x() < second.x() ? -1 : (first.x() > second.x() ? 1 : 0);
    };
    // Stable, so controls at equal places keep the order in which they were found.
    std::ranges::stable_sort(controls, [&](const QWidget *a, const QWidget *b) {
        const auto [outerA, innerA] = place(a);
        const auto [outerB, innerB] = place(b);
        // The outer place decides first, which keeps the controls of one scroll area together. The
        // place in the content is asked only when the outer places tie.
        if (const int outer = before(outerA, outerB); outer != 0)
            return outer < 0;
        return before(innerA, innerB) < 0;
    });
    return controls;
}

// Presses Shift+Tab count times and notes where the focus is after each press. The walk begins at
// the present focus, so the caller must have put the keyboard where it should start.
std::vector<QWidget *> backtabStops(QWidget &window, std::size_t count)
{
    std::vector<QWidget *> stops;
    for (std::size_t press = 0; press < count; ++press) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        // Qt delivers Shift+Tab as its own key, Backtab, with the Shift modifier. The event is
        // sent, not posted, so the focus has moved by the time it is read.
        QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        QApplication::sendEvent(target, &backtab);
        stops.push_back(QApplication::focusWidget());
    }
    return stops;
}

// The walks are compared by name so that a failure can be read. A press that left nothing focused
// shows up as "(none)".
std::vector<std::string> namesOf(const std::vector<QWidget *> &widgets)
{
    std::vector<std::string> names;
    for (auto *widget : widgets)
        names.push_back(widget ? KitAccessibility::nameOf(widget).toStdString() : "(none)");
    return names;
}

class WelcomeScreens : public test::VirtualTimeTest
{
protected:
    WelcomeScreens()
    {
        // The services reach the registry through a function that looks at the member when called,
        // so they hold no copy of the pointer.
        welcome = BarWelcome::make(test::welcomeServices([this]() -> BarModuleRegistry & { return *registry; }));
    }

    // The welcome window showing one step, with `picked` as the picks.
    void setFlow(BarWelcomeStep step, const std::set<BarModuleID> &picked)
    {
        // The picks go in before the step because they decide which steps there are: CPU alone
        // gives three, while a calendar pick adds the permissions and gives four. The flow is
        // changed as a local value and set once, so the step and the picks arrive together.
        BarWelcomeFlow flow(registry->settings(), registry->availability());
        flow.picked = picked;
        flow.go(step);
        welcome->flow().set(flow);
    }

    // The caller keeps the window. As a local of the test it goes before the fixture's members,
    // which its widgets refer to.
    std::unique_ptr<BarWelcomeWindow> show(BarWelcomeStep step, const std::set<BarModuleID> &picked)
    {
        setFlow(step, picked);
        auto window = std::make_unique<BarWelcomeWindow>(QString::fromUtf8(BarWelcomeWindow::welcomeTitle));
        auto *view = new BarWelcomeStepView(step, false, 652.0,
            { welcome.get(), [this](BarWelcomeStep shown) { return makeStep(shown); }, {} });
        window->setContentView(view);
        // Size, show and event processing come in this order so that the layout has settled: the
        // tree reading skips what is not visible, and the reading order depends on real positions.
        window->resize(view->sizeHint());
        window->show();
        QApplication::processEvents();
        return window;
    }

    // Makes the real widget for a step, without a parent; the view that asked for it has to take
    // it in. The line after the switch is reached only by a value outside the four steps.
    QWidget *makeStep(BarWelcomeStep step)
    {
        switch (step) {
        case BarWelcomeStep::hello:
            // A fixed day and a UTC calendar keep this screen the same wherever and whenever the
            // test runs.
            return new BarHelloStep(*registry, friday, IcuCalendar::gregorian("UTC"));
        case BarWelcomeStep::modules:
            return new BarModulesStep(*welcome, [] { return QImage(); }, clock());
        case BarWelcomeStep::permissions:
            return new BarPermissionsStep(*welcome, *agenda, *reminders,
                BarPermissionsStep::Services { [] { return AgendaAccess::notAsked; } });
        case BarWelcomeStep::done:
            return new BarDoneStep(*welcome);
        }
        return nullptr;
    }

    // Tab from the window's start until it comes round finds every control once, in reading
    // order, and Shift+Tab walks them back.
    void expectTabWalk(QWidget &window)
    {
        // The expected order comes from geometry and the actual one from pressing Tab, so neither
        // can hide a mistake in the other.
        const auto controls = controlsInReadingOrder(window);
        const auto stops = test::tabStops(window);
        // The window may have given the first control the focus as it showed: Tab goes round.
        auto round = stops;
        // Turns the round until it starts at the first control in reading order: stops of B, C, A
        // become A, B, C. If that control is no stop at all, the round stays as it is and the
        // comparison below fails with both lists.
        if (const auto first = std::ranges::find(round, controls.empty() ? nullptr : controls.front());
            first != round.end())
            std::rotate(round.begin(), first, round.end());
        EXPECT_EQ(namesOf(round), namesOf(controls));
        // With no stops there is nothing to walk back; if there were controls, the comparison
        // above has already failed.
        if (stops.empty())
            return;
        // Tab came round to the first stop: Shift+Tab goes from there to the last and on back.
        const std::vector<QWidget *> back(stops.rbegin(), stops.rend());
        // For stops A, B, C with the keyboard on A, three presses must give C, B, A. Nothing may
        // move the focus between the Tab walk and this call.
        EXPECT_EQ(namesOf(backtabStops(window, stops.size())), namesOf(back));
    }

    // Declared before welcome, whose services call back into it, so it is destroyed later than
    // welcome.
    std::shared_ptr<BarModuleRegistry> registry
        = BarModuleRegistry::create(std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    std::shared_ptr<BarWelcome> welcome;
    // Calendar access never asked: the step offers "Allow…" and "Later".
    std::shared_ptr<CalendarAgenda> makeAgenda()
    {
        // The status is set before the agenda is made, so that the agenda meets an unasked store
        // from its start.
        surroundings.store->status = EventAuthorizationStatus::notDetermined;
        return CalendarAgenda::make(surroundings.environment(clock(), IcuCalendar::gregorian("UTC")), {});
    }

    // Must stay above agenda: members are initialised in order of declaration, and agenda's
    // initialiser calls makeAgenda, which uses this one.
    test::FakeAgendaSurroundings surroundings;
    std::shared_ptr<CalendarAgenda> agenda = makeAgenda();
    std::shared_ptr<BarRemindersAccess> reminders
        = BarRemindersAccess::make(std::make_shared<OneStatusReminderStore>(), [] { });
};

const QString welcomeTitle = QString::fromUtf8(BarWelcomeWindow::welcomeTitle);

TEST_F(WelcomeScreens, HelloReadsItsPictureTitleTextsAndContinue)
{
    // CPU needs no permission, so the flow has three steps and the counter reads "Step 1 of 3".
    const auto window = show(BarWelcomeStep::hello, { BarModuleID::cpu });
    const auto *text = test::childOfType<BarWelcomeText>(*window);
    const auto *title = test::childOfType<BarWelcomeTitle>(*window);
    ASSERT_TRUE(text && title);
    // The title and the text are taken from the widgets, so these rows test that they are read
    // with the right role, not how they are worded.
    std::vector<Expected> table {
        { QAccessible::Window, welcomeTitle },
        { QAccessible::Button, "Close" },
        { QAccessible::StaticText, "Step 1 of 3" },
        { QAccessible::Graphic, BarWelcomeHero::accessibilityLabel() },
        { QAccessible::Heading, title->text() },
        { QAccessible::StaticText, text->text() },
        { QAccessible::Button, "Continue", { Mark::focusable } },
    };
    for (const auto *chip : test::childrenOfType<BarHelloChip>(*window))
        table.push_back({ QAccessible::StaticText, chip->text() });
    expectRead(*window, table);
    EXPECT_EQ(readerFaults(*window), std::vector<std::string> {});
    expectTabWalk(*window);
}

TEST_F(WelcomeScreens, ModulesReadsSelectedSetsTabsTilesAndLooks)
{
    // Picks exactly the set behind the essentials chip, which is why that chip and no other must
    // read as selected further down.
    const auto essentials = modules(BarWelcomeStarter::essentials, registry->availability());
    const auto window = show(BarWelcomeStep::modules, { essentials.begin(), essentials.end() });
    const auto *step = test::childOfType<BarModulesStep>(*window);
    ASSERT_NE(step, nullptr);
    const BarWelcomeFlow &flow = welcome->flow().value();
    std::vector<Expected> table {
        { QAccessible::Heading, BarModulesStep::title() },
        { QAccessible::Grouping, "How the items look" },
        { QAccessible::RadioButton, "Symbols", { Mark::selected, Mark::focusable } },
        { QAccessible::RadioButton, "Labelled", { Mark::notSelected, Mark::focusable } },
        { QAccessible::StaticText, BarModulesStep::leadText() },
        { QAccessible::Graphic, BarWelcomeModulesBar::accessibilityLabel(flow.resultConfigs()) },
        { QAccessible::StaticText, "Start from" },
        { QAccessible::StaticText, BarModulesStep::privacyText(BarModuleGroup::system) },
        { QAccessible::StaticText, BarModulesStep::countAccessibilityLabel(essentials.size()) },
        { QAccessible::Button, "Back", { Mark::focusable } },
        { QAccessible::Button, "Continue", { Mark::focusable } },
    };
    for (const auto *chip : step->chips()) {
        table.push_back({ QAccessible::RadioButton, BarStarterChip::accessibilityLabel(chip->starter(), chip->count()),
            { chip->starter() == BarWelcomeStarter::essentials ? Mark::selected : Mark::notSelected } });
    }
    // Each tab's name carries a count for its group, so the expected names are built from the same
    // flow the screen shows.
    const auto counts = BarModulesStep::counts(flow);
    for (const auto *tab : step->tabs()->tabs()) {
        table.push_back({ QAccessible::RadioButton, BarWelcomeTab::accessibilityLabel(tab->group(), counts.at(tab->group())),
            { tab->group() == BarModuleGroup::system ? Mark::selected : Mark::notSelected } });
    }
    for (auto *tile : step->grid()->tiles()) {
        const bool picked = flow.picked.contains(tile->id());
        table.push_back({ QAccessible::CheckBox, BarWelcomeTile::accessibilityLabel(tile->id()),
            { picked ? Mark::selected : Mark::notSelected } });
        // The summary is in the name: the tooltip does not read it a second time.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->text(QAccessible::Description), QString());
    }
    expectRead(*window, table);
    // A tile is one node: its title alone is nowhere.
    const auto names = namesRead(*window);
    // Counts whole names, so a tile's longer label that contains CPU does not match; a title read
    // on its own would.
    EXPECT_EQ(std::ranges::count(names, QStringLiteral("CPU")), 0);
    EXPECT_EQ(readerFaults(*window), std::vector<std::string> {});
    expectTabWalk(*window);
}

TEST_F(WelcomeScreens, ModulesKeepsTheReadingOrderAfterAnotherTabsTilesCameIn)
{
    const auto window = show(BarWelcomeStep::modules, { BarModuleID::cpu });
    welcome->selectTab(BarModuleGroup::everyday);
    // The new tiles come in over time on the virtual clock. The order is read once that time has
    // passed.
    advance(2);
    const auto *step = test::childOfType<BarModulesStep>(*window);
    ASSERT_NE(step, nullptr);
    // Proves that the grid has changed over to the everyday group; otherwise the walk below could
    // pass on the tiles of the first tab.
    ASSERT_EQ(step->grid()->tiles().front()->id(), welcome->flow().value().modules(BarModuleGroup::everyday).front());
    EXPECT_EQ(readerFaults(*window), std::vector<std::string> {});
    expectTabWalk(*window);
}

TEST_F(WelcomeScreens, PermissionsNamesEachRowsControlAndHidesTheIcon)
{
    // With the calendar as the single pick, the calendar row offers its button while the reminders
    // row just says that it is not needed.
    const auto window = show(BarWelcomeStep::permissions, { BarModuleID::calendar });
    const auto *text = test::childOfType<BarWelcomeText>(*window);
    ASSERT_NE(text, nullptr);
    // Names are matched character for character, so the curly apostrophes and the one-character
    // ellipsis matter here.
    expectRead(*window,
        {
            { QAccessible::Heading, "One permission, for Calendar" },
            { QAccessible::StaticText, text->text() },
            { QAccessible::StaticText, "Calendar access" },
            { QAccessible::StaticText, "For today\u2019s events and tomorrow\u2019s first three." },
            { QAccessible::Button, "Calendar access, Allow\u2026", { Mark::focusable } },
            { QAccessible::StaticText, "Reminders access" },
            { QAccessible::StaticText, "Reminders access, Not needed" },
            { QAccessible::Button, "Back", { Mark::focusable } },
            { QAccessible::Button, "Later", { Mark::focusable } },
            { QAccessible::Button, "Continue", { Mark::focusable } },
        });
    const auto nodes = readNodes(*window);
    const auto *icon = test::childOfType<BarCalendarIcon>(*window);
    // The icon has to exist as a widget before its absence from the tree means anything.
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(isShownBy(nodes, icon));
    EXPECT_EQ(readerFaults(*window), std::vector<std::string> {});
    expectTabWalk(*window);
}

TEST_F(WelcomeScreens, DoneReadsEachTipAsOneSentenceAndTheSwitchByItsLabel)
{
    // The calendar pick brings in the permissions step, so this last screen reads "Step 4 of 4"
    // and not 3 of 3.
    const auto window = show(BarWelcomeStep::done, { BarModuleID::cpu, BarModuleID::memory, BarModuleID::calendar });
    const auto *text = test::childOfType<BarWelcomeText>(*window);
    ASSERT_NE(text, nullptr);
    expectRead(*window,
        {
            { QAccessible::StaticText, "Step 4 of 4" },
            { QAccessible::Heading, "Look up at your menu bar" },
            { QAccessible::StaticText, text->text() },
            { QAccessible::StaticText, "CPU" },
            { QAccessible::StaticText, "Open at login" },
            { QAccessible::CheckBox, "Open Tarnwick Pennant at login", { Mark::checkable, Mark::focusable } },
            { QAccessible::StaticText, "Ctrl drag an item to move it" },
            { QAccessible::StaticText, "Ctrl+, Settings from any panel" },
            { QAccessible::Button, "Back", { Mark::focusable } },
            { QAccessible::Button, "Done", { Mark::focusable } },
        });
    const auto names = namesRead(*window);
    // The key names may be read only as part of their tip's sentence. A node named just "Ctrl" or
    // "," would be a key cap read by itself.
    EXPECT_EQ(std::ranges::count(names, QStringLiteral("Ctrl")), 0);
    EXPECT_EQ(std::ranges::count(names, QStringLiteral(",")), 0);
    EXPECT_EQ(readerFaults(*window), std::vector<std::string> {});
    expectTabWalk(*window);
}

TEST_F(WelcomeScreens, ReturnPressesTheFocusedButtonAndTheDefaultOneWhereNoButtonHasTheKeyboard)
{
    const auto window = show(BarWelcomeStep::modules, { BarModuleID::cpu });
    const auto *step = test::childOfType<BarModulesStep>(*window);
    ASSERT_NE(step, nullptr);
    // Back must be a stop the keyboard can reach by Tab, or giving it the focus by hand would test
    // a state no user gets to.
    const auto stops = test::tabStops(*window);
    ASSERT_NE(std::ranges::find(stops, step->backButton()), stops.end());

    // Return on the focused Back goes back, although Continue is the window's default button.
    step->backButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(step->backButton(), Qt::Key_Return);
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::hello);

    // Back has moved the flow to hello, so it is set to modules again. The window holds a single
    // step view made for modules, so step still points to the widget on screen.
    setFlow(BarWelcomeStep::modules, { BarModuleID::cpu });
    step->backButton()->clearFocus();
    // With the focus cleared the key goes to the window itself, which has to find the default
    // button. That is Continue, and with CPU alone it leads straight to done, past the
    // permissions.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(welcome->flow().value().step, BarWelcomeStep::done);
}

// Orca says a check box's change when its checked state changes on the node it is on, and says
// the state the event carries: each change the tile tells carries its new pick, and the keyboard
// stays on it.
TEST_F(WelcomeScreens, SpaceOnATileTellsItsNewPickAndKeepsTheKeyboard)
{
    const auto window = show(BarWelcomeStep::modules, { BarModuleID::cpu, BarModuleID::memory });
    const auto *step = test::childOfType<BarModulesStep>(*window);
    ASSERT_NE(step, nullptr);
    // Looks the tile up anew each time it is called, so no pointer is carried from one pick to the
    // next.
    const auto cpuTile = [step]() -> BarWelcomeTile * {
        for (auto *tile : step->grid()->tiles()) {
            if (tile->id() == BarModuleID::cpu)
                return tile;
        }
        return nullptr;
    };
    ASSERT_NE(cpuTile(), nullptr);
    cpuTile()->setFocus(Qt::TabFocusReason);
    // The values are the picks expected after each press: CPU starts picked, so the first Space
    // takes it out and the second puts it back.
    for (const bool picked : { false, true }) {
        auto *tile = cpuTile();
        ASSERT_NE(tile, nullptr);
        // Made after the focus was set and anew for each press, so it hears just what this press
        // causes.
        test::AccessibleEventLog log;
        QTest::keyClick(tile, Qt::Key_Space);
        EXPECT_EQ(welcome->flow().value().picked.contains(BarModuleID::cpu), picked);
        int told = 0;
        for (const auto &entry : log.heard()) {
            // Other events, and state changes that leave the checked state alone, may come in any
            // number and are not judged.
            if (entry.kind != QAccessible::StateChanged || !entry.changed.checked)
                continue;
            EXPECT_EQ(entry.object, tile) << "a checked change told of another view";
            // In a Qt accessibility event a child index of -1 means the node itself and not one of
            // its parts.
            EXPECT_EQ(entry.part, -1);
            // Uses the state noted when the event was sent. The state read now would be right even
            // if the event had gone out before the pick changed.
            EXPECT_EQ(static_cast<bool>(entry.stateThen.checked), picked) << "told " << told;
            ++told;
        }
        // More than one telling is allowed, as long as each passed the checks above; silence is
        // not.
        EXPECT_GE(told, 1);
        EXPECT_EQ(QApplication::focusWidget(), tile);
    }
}

TEST_F(WelcomeScreens, TheKeyboardGoesOnInTheStepThatCameIn)
{
    // The root is built over this flow, so it starts on the modules step.
    setFlow(BarWelcomeStep::modules, { BarModuleID::cpu });
    BarWelcomeWindow window(welcomeTitle);
    auto *root = new BarWelcomeRoot(*welcome, [] { return true; }, [this](BarWelcomeStep shown) {
        return new BarWelcomeStepView(shown, true, 652.0,
            { welcome.get(), [this](BarWelcomeStep step) { return makeStep(step); }, {} });
    });
    window.setContentView(root);
    window.resize(720, 652);
    ASSERT_FALSE(test::tabStops(window).empty());
    auto *modules = test::childOfType<BarModulesStep>(window);
    ASSERT_NE(modules, nullptr);
    // The Tab walk above has moved the keyboard about, so it is put on Continue by hand.
    modules->continueButton()->setFocus(Qt::TabFocusReason);
    // Starts after the focus is on Continue, so the first focus event in it belongs to what the
    // key press does.
    test::AccessibleEventLog log;
    QTest::keyClick(modules->continueButton(), Qt::Key_Return);

    ASSERT_EQ(welcome->flow().value().step, BarWelcomeStep::done);
    // The window is named for the step that came, as a wizard is, and says so before the keyboard
    // lands on the step's control.
    EXPECT_EQ(KitAccessibility::nameOf(&window), "Look up at your menu bar");
    // Positions in the log stand for the order of events, and a negative one means the event was
    // not heard. Named at 2 and landed at 5 passes; named at 5 and landed at 2 fails.
    const int named = log.firstIndex(QAccessible::NameChanged, &window);
    const int landed = log.firstIndex(QAccessible::Focus, QApplication::focusWidget());
    ASSERT_GE(named, 0);
    EXPECT_TRUE(landed < 0 || named < landed) << "named at " << named << ", focus at " << landed;
    // The step's widgets are looked up again, because the root has put another step in; the
    // earlier modules pointer is not used after the key press.
    const auto *done = test::childOfType<BarDoneStep>(window);
    ASSERT_NE(done, nullptr);
    // On the default button, so that Return goes on through the flow.
    const auto *focused = dynamic_cast<BarWelcomeButton *>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    // The focused button must belong to the new step, so a button left over from the one going out
    // does not pass.
    EXPECT_TRUE(done->isAncestorOf(focused));
    EXPECT_EQ(focused->text(), "Done");
}

} // namespace welcomeReading
} // namespace tarnwick
