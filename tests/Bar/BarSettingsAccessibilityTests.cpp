/*
 * Opens the pages of the settings window and checks what a screen reader is told, where Tab goes
 * and which sentences are spoken. The fixture's open() builds the controller, window and view and
 * lets the loop settle. A test then flattens the accessibility tree with heardIn() and looks nodes
 * up by role and name, or sends keys to the widget that has the focus. Focus tests have to make
 * the window active first, and work set off by a key may need the loop to run before its result
 * can be seen.
 */
#include "BarSettingsPagesSupport.h"

#include <QtSupport/AccessibleTree.h>

#include <TarnwickBar/App/BarUpdater.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Controls/BarSpokenWords.h>
#include <TarnwickBar/Settings/BarAboutPage.h>
#include <TarnwickBar/Settings/BarGeneralPage.h>
#include <TarnwickBar/Settings/BarModulePage.h>
#include <TarnwickBar/Settings/BarModulesPage.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarPrivacyPage.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarSettingsView.h>
#include <TarnwickBar/Settings/BarSettingsWindow.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <iostream>
#include <map>

namespace tarnwick {
namespace {

// What a screen reader is told about one node.
struct Heard
{
    QAccessible::Role role;
    QString name;
    QString value;
    QAccessible::State state;
};

// Walks the tree depth first, a parent before its children, so the list keeps the tree's order. An
// invisible or invalid node ends its branch: its children are not listed either.
void listen(QAccessibleInterface *node, std::vector<Heard> &heard)
{
    if (!node || !node->isValid() || node->state().invisible)
        return;
    heard.push_back({ node->role(), node->text(QAccessible::Name), node->text(QAccessible::Value), node->state() });
    for (int index = 0; index < node->childCount(); ++index)
        listen(node->child(index), heard);
}

// A copy of the tree at this moment. After a page changes or another is opened, it has to be taken
// again.
std::vector<Heard> heardIn(QWidget &window)
{
    std::vector<Heard> heard;
    listen(QAccessible::queryAccessibleInterface(&window), heard);
    return heard;
}

// How a node must read. `selected` and `checked` are checked only when given.
struct Expected
{
    QAccessible::Role role;
    QString name;
    // Also demands that the node can be selected, so a plain text cannot pass as an unselected
    // choice.
    std::optional<bool> selected = std::nullopt;
    std::optional<bool> checked = std::nullopt;
    // Part of the search, unlike the two above: a node with the right name and another value
    // counts as not found.
    std::optional<QString> value = std::nullopt;
};

// Judges the first node in tree order that matches. A failed ASSERT leaves just this function, so
// a caller's loop goes on to its next expected node.
void expectHeard(const std::vector<Heard> &heard, const Expected &expected, const std::string &page)
{
    // The role is needed beside the name: "General" is both the page's heading and a radio button
    // of the sidebar.
    const auto found = std::ranges::find_if(heard, [&](const Heard &node) {
        return node.role == expected.role && node.name == expected.name
            && (!expected.value || node.value == *expected.value);
    });
    ASSERT_NE(found, heard.end()) << page << ": no node of role 0x" << std::hex << expected.role << " named \""
                                  << expected.name.toStdString() << "\""
                                  << (expected.value ? " valued \"" + expected.value->toStdString() + "\"" : "");
    const std::string what = page + ": " + expected.name.toStdString();
    if (expected.selected) {
        EXPECT_TRUE(found->state.selectable) << what;
        EXPECT_EQ(bool(found->state.selected), *expected.selected) << what;
        // Orca hears a choice by a radio's checked state, which follows the selected one.
        EXPECT_EQ(bool(found->state.checked), *expected.selected) << what;
    }
    if (expected.checked) {
        EXPECT_TRUE(found->state.checkable) << what;
        EXPECT_EQ(bool(found->state.checked), *expected.checked) << what;
    }
}

// A view a mouse can use: each must be a Tab stop of its window.
bool isControl(QWidget &widget)
{
    // Tab passes over a disabled widget, and a window is no stop of its own.
    if (widget.isWindow() || !widget.isEnabled())
        return false;
    if (qobject_cast<QAbstractButton *>(&widget) || qobject_cast<QComboBox *>(&widget)
        || qobject_cast<QLineEdit *>(&widget) || dynamic_cast<BarSegments *>(&widget))
        return true;
    // Any other widget counts if its accessible node can be pressed, which takes in views that
    // draw themselves and are no Qt button.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&widget);
    return node && test::isPressable(node);
}

// Whether a widget, or one of the views it sits in, is left out of the tree.
bool isSilenced(const QWidget &widget)
{
    // Goes up through the parents because hiding a holder from the tree hides what it contains.
    // This is the accessibility flag, not whether the widget is on screen.
    for (const QWidget *view = &widget; view; view = view->parentWidget()) {
        if (KitAccessibility::isHidden(view))
            return true;
    }
    return false;
}

std::vector<QWidget *> controlsOf(QWidget &window)
{
    std::vector<QWidget *> found;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // isVisibleTo() asks whether the widget would show along with the window, so controls
        // scrolled out of sight are still counted.
        if (widget->isVisibleTo(&window) && !isSilenced(*widget) && isControl(*widget))
            found.push_back(widget);
    }
    return found;
}

// Holds one settings window at a time. Opening another page builds a new controller, window and
// view, while the router and the defaults stay the same for the whole test.
class BarSettingsAccessibilityTest : public test::SettingsPageTest
{
protected:
    // The controller and updater come before the view because makePage() uses both. A second call
    // replaces the window, so pointers to widgets of the earlier one are no longer valid.
    void open(const BarSettingsPage &page, const std::set<BarModuleID> &on = { BarModuleID::cpu, BarModuleID::memory })
    {
        makeController(on);
        updater = BarUpdater::make({ "/opt/Pennant.app", true, true, "1.4", "140" }, defaults, clock(), {});
        window = std::make_unique<BarSettingsWindow>(defaults, [] { });
        // Adding it to the layout makes the window its parent, so the window deletes it and `view`
        // is a plain pointer that does not own it.
        view = new BarSettingsView(router, controller->sharedRegistry(),
            [this](const BarSettingsPage &shown) { return makePage(shown); });
        window->layout()->addWidget(view);
        window->resize(BarSettingsWindow::contentSize);
        router.go(page);
        window->show();
        // Lets work that was put off while opening finish, so the tests see a settled page.
        loop.runUntilIdle();
    }

    QWidget *makePage(const BarSettingsPage &page)
    {
        // A page is either a module or a section. Modules are dealt with here, so the std::get
        // below finds a section.
        if (const auto *module = std::get_if<BarModuleID>(&page))
            return new BarModulePage(*module, *controller);
        switch (std::get<BarSettingsSection>(page)) {
        case BarSettingsSection::general:
            return new BarGeneralPage(*controller, [] { return BarGeneralPage::LoginStatus::notRegistered; }, {});
        case BarSettingsSection::modules:
            return new BarModulesPage(*controller, router, clock());
        case BarSettingsSection::privacy:
            return new BarPrivacyPage(privacySources(), {});
        case BarSettingsSection::about:
            return new BarAboutPage(*updater, "1.4", {});
        }
        // Reached if a section matches no case. The switch has no default, so compilers can warn
        // when a new section is not handled.
        return nullptr;
    }

    // Fixed answers, so the page's words are known in advance: granted reads "Allowed", not asked
    // reads "Not asked" and a denied location reads "Off".
    BarPrivacyPage::Sources privacySources()
    {
        BarPrivacyPage::Sources sources;
        sources.registry = &controller->registry();
        sources.calendarAccess = [] { return AgendaAccess::granted; };
        sources.currentCalendarAccess = [] { return AgendaAccess::granted; };
        sources.remindersAccess = [] { return AgendaAccess::notAsked; };
        sources.calendarService = [] { return CalendarServiceState::absent; };
        sources.remindersService = [] { return CalendarServiceState::absent; };
        sources.locationStatus = [] { return LocationAuthorization::denied; };
        sources.appearanceDenied = [] { return false; };
        // Hands out no subscriptions and drops the callback, so nothing prompts the page to change
        // while it is being read.
        sources.observe = [](std::function<void()>) { return std::vector<Subscription> {}; };
        return sources;
    }

    // The Tab stops from the window's first, each checked to be in view once it has the focus.
    std::vector<QWidget *> tabThrough()
    {
        std::vector<QWidget *> stops;
        // Without an active window QApplication::focusWidget() is null, and there would be nothing
        // to send Tab to.
        QApplication::setActiveWindow(window.get());
        view->sidebar()->searchField()->field()->setFocus(Qt::TabFocusReason);
        QWidget *first = QApplication::focusWidget();
        if (!first)
            return stops;
        stops.push_back(first);
        // The limit ends the walk if the focus never comes back to the first stop. The stops
        // repeated until then show up as more than one visit in the test that counts them.
        for (int press = 0; press < 300; ++press) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &tab);
            QWidget *focused = QApplication::focusWidget();
            // Back at the first stop the round is complete, so it is not added a second time.
            if (!focused || focused == first)
                break;
            stops.push_back(focused);
            expectInView(*focused);
        }
        return stops;
    }

    void expectInView(QWidget &focused)
    {
        QScrollArea *scroll = view->scrollArea();
        // The sidebar and the page bar do not scroll, so their stops need no check.
        if (!scroll->widget()->isAncestorOf(&focused))
            return;
        // In the viewport's coordinates, where a control scrolled off the top has a negative y.
        // Being partly in view is enough.
        const QRect shown(focused.mapTo(scroll->viewport(), QPoint(0, 0)), focused.size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(shown))
            << KitAccessibility::nameOf(&focused).toStdString() << " has the focus out of view";
    }

    static std::string describe(QWidget *widget)
    {
        return std::string(widget->metaObject()->className()) + " \"" + KitAccessibility::nameOf(widget).toStdString()
            + "\"";
    }

    // Members are destroyed in reverse order, so the window goes before the router, the defaults
    // and the updater that its pages refer to.
    BarSettingsRouter router;
    UserDefaults defaults;
    std::shared_ptr<BarUpdater> updater;
    std::unique_ptr<BarSettingsWindow> window;
    BarSettingsView *view = nullptr;
};

struct PageCase
{
    // Used in failure messages and in the printed counts, so that a failure in a loop over the
    // pages says which page it was.
    std::string name;
    BarSettingsPage page;
};

// Built once and returned by reference, so the tests can loop over it directly.
const std::vector<PageCase> &pageCases()
{
    static const std::vector<PageCase> cases {
        { "General", BarSettingsSection::general },
        { "Modules", BarSettingsSection::modules },
        { "CPU page", BarModuleID::cpu },
        { "Privacy", BarSettingsSection::privacy },
        { "About", BarSettingsSection::about },
        { "Weather page", BarModuleID::weather },
        { "Clocks page", BarModuleID::clocks },
        { "Countdown page", BarModuleID::countdown },
        { "To-dos page", BarModuleID::todos },
        { "Timers page", BarModuleID::timers },
    };
    return cases;
}

TEST_F(BarSettingsAccessibilityTest, NoPageHasANamelessControlOrAHeadingThatIsNotOne)
{
    for (const auto &page : pageCases()) {
        open(page.page);
        const auto unnamed = test::unnamedControls(*window);
        std::cout << page.name << ": " << unnamed.size() << " unnamed actionable nodes\n";
        // Reports every unnamed control instead of stopping at the first, so one run lists them
        // all.
        for (const auto &fault : unnamed)
            ADD_FAILURE() << page.name << ": unnamed control " << fault;
        for (const auto *heading : test::childrenOfType<BarHeading>(*view)) {
            const auto *title = test::childOfType<BarTextLabel>(*heading);
            ASSERT_NE(title, nullptr);
            // Qt asks for a QObject that is not const here, while the search returns const
            // widgets. Nothing is changed through it.
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(const_cast<BarTextLabel *>(title));
            EXPECT_EQ(node->role(), QAccessible::Heading) << page.name << ": " << title->text().toStdString();
        }
        const auto heard = heardIn(*window);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view->pageBar()->title())->role(), QAccessible::Heading);
        // A focused node without a name would leave a screen reader silent when the page opens.
        EXPECT_FALSE(std::ranges::any_of(heard, [](const Heard &node) { return node.name.isEmpty() && node.state.focused; }))
            << page.name;
    }
}

TEST_F(BarSettingsAccessibilityTest, TabReachesEveryControlOfEachPageOnceInReadingOrder)
{
    for (const auto &page : pageCases()) {
        open(page.page);
        const auto stops = tabThrough();
        std::cout << page.name << ": " << stops.size() << " Tab stops\n";
        // Looking up a control that Tab missed adds it with 0, so the check for exactly 1 below
        // catches controls left out as well as those visited twice.
        std::map<QWidget *, int> visits;
        for (QWidget *stop : stops) {
            ++visits[stop];
            EXPECT_EQ(qobject_cast<QAbstractScrollArea *>(stop), nullptr) << page.name << ": a scroll area takes the focus";
            EXPECT_FALSE(KitAccessibility::nameOf(stop).isEmpty()) << page.name << ": nameless stop " << describe(stop);
        }
        for (QWidget *control : controlsOf(*window))
            EXPECT_EQ(visits[control], 1) << page.name << ": " << describe(control);
        // Down the page in reading order: each stop lies below the one before it, or beside it to
        // its right.
        QWidget *pageHolder = view->scrollArea()->widget();
        QWidget *previous = nullptr;
        for (QWidget *stop : stops) {
            // Stops outside the page are skipped before `previous` is set, so the order is
            // compared between controls of the page alone.
            if (!pageHolder->isAncestorOf(stop))
                continue;
            if (previous) {
                // Both frames are in the coordinates of the scrolled page, so it makes no
                // difference that the page scrolls as the focus moves.
                const QRect frame(stop->mapTo(pageHolder, QPoint(0, 0)), stop->size());
                const QRect before(previous->mapTo(pageHolder, QPoint(0, 0)), previous->size());
                // A control laid over another (a tile's switch) is read after it.
                const bool within = before.contains(frame);
                // Beside means that the two overlap in height. With one control from y 100 to 119,
                // a stop that starts at 110 is beside it and must have its centre further right;
                // one that starts at 130 is below it and passes.
                const bool beside = frame.top() < before.bottom() && before.top() < frame.bottom();
                EXPECT_TRUE(within || (beside ? frame.center().x() > before.center().x() : frame.top() > before.top()))
                    << page.name << ": " << describe(stop) << " at " << frame.x() << "," << frame.y() << " "
                    << frame.width() << "x" << frame.height() << " comes after " << describe(previous) << " at "
                    << before.x() << "," << before.y() << " " << before.width() << "x" << before.height();
            }
            previous = stop;
        }
    }
}

TEST_F(BarSettingsAccessibilityTest, WindowAndSidebarSayWhereTheUserIs)
{
    open(BarSettingsSection::general);
    const auto heard = heardIn(*window);
    // The third value is whether the node is selected. General is the open page, so its sidebar
    // entry must be selected and the one for Modules must not.
    const Expected expected[] = {
        { QAccessible::Window, QStringLiteral("Tarnwick Pennant Settings") },
        { QAccessible::Heading, QStringLiteral("General") },
        { QAccessible::RadioButton, QStringLiteral("General"), true },
        { QAccessible::RadioButton, QStringLiteral("Modules"), false },
        { QAccessible::Heading, QStringLiteral("In your menu bar") },
        { QAccessible::EditableText, QStringLiteral("Search") },
        { QAccessible::Button, QStringLiteral("Back") },
        { QAccessible::Button, QStringLiteral("Forward") },
    };
    for (const auto &node : expected)
        expectHeard(heard, node, "window");
}

TEST_F(BarSettingsAccessibilityTest, GeneralPageNamesEachControlByItsRow)
{
    open(BarSettingsSection::general);
    const auto heard = heardIn(*window);
    // In a switch's entry the third value is skipped with nullopt and the fourth is its checked
    // state. The login switch is off because makePage() reports the login item as not registered;
    // the other states are those of a page nobody has changed.
    const Expected expected[] = {
        { QAccessible::StaticText, QStringLiteral("Your Tarnwick Pennant items in a light and a dark menu bar") },
        { QAccessible::CheckBox, QStringLiteral("Open at login"), std::nullopt, false },
        { QAccessible::Heading, QStringLiteral("Appearance") },
        { QAccessible::RadioButton, QStringLiteral("System"), true },
        { QAccessible::RadioButton, QStringLiteral("Dark"), false },
        { QAccessible::Heading, QStringLiteral("Figures") },
        { QAccessible::ComboBox, QStringLiteral("Update figures every"), std::nullopt, std::nullopt,
            QStringLiteral("2 seconds") },
        { QAccessible::Grouping, QStringLiteral("Network speeds") },
        { QAccessible::RadioButton, QStringLiteral("Bytes"), true },
        { QAccessible::RadioButton, QStringLiteral("Bits"), false },
        { QAccessible::Grouping, QStringLiteral("Item style") },
        { QAccessible::RadioButton, QStringLiteral("Symbols"), true },
        { QAccessible::RadioButton, QStringLiteral("Labelled"), false },
        { QAccessible::Button, QStringLiteral("Show Again…") },
        { QAccessible::StaticText, QStringLiteral("Its items leave the menu bar until you open it again.") },
    };
    for (const auto &node : expected)
        expectHeard(heard, node, "General");
    // Orca reads a closed pop-up's value as its text.
    const auto *popUp = test::childOfType<BarPopUp>(*window);
    ASSERT_NE(popUp, nullptr);
    // A pop-up that offers no text interface gives null here, so that is checked before the text
    // is read.
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(const_cast<BarPopUp *>(popUp))->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("2 seconds"));
}

// Whether a view between the ring and its window cuts part of it away.
bool isCut(const QWidget &ring)
{
    // A widget's geometry is in its parent's coordinates. Each turn compares it with the holder's
    // own rectangle, then shifts it by the holder's position for the next parent up. A ring at
    // -3,-3 around a switch that fills its holder is cut at the first step.
    QRect shown = ring.geometry();
    for (const QWidget *holder = ring.parentWidget(); holder; holder = holder->parentWidget()) {
        if (!holder->rect().contains(shown))
            return true;
        // Stops before the shift, as a window's position is on the screen and has no meaning
        // inside the window.
        if (holder->isWindow())
            break;
        shown.translate(holder->pos());
    }
    return false;
}

// Every control Tab reaches is ringed whole, the switches of the rows too: the login switch sits
// in a holder no larger than itself.
TEST_F(BarSettingsAccessibilityTest, TabDrawsTheFocusRingAroundTheOpenAtLoginSwitch)
{
    open(BarSettingsSection::general);
    auto *page = const_cast<BarGeneralPage *>(test::childOfType<BarGeneralPage>(*window));
    ASSERT_NE(page, nullptr);
    const auto stops = tabThrough();
    // Checked first, so that a missing ring is not mistaken for a switch that Tab cannot reach.
    ASSERT_NE(std::ranges::find(stops, page->loginSwitch()), stops.end());
    // The walk has gone on past the switch, so the focus is put back, with Tab as the reason, as a
    // ring for the keyboard depends on it.
    page->loginSwitch()->setFocus(Qt::TabFocusReason);
    const auto rings = window->findChildren<QFocusFrame *>();
    // One ring has to meet all the conditions: it belongs to the switch, is visible, is not cut by
    // a holder, and encloses the whole switch in the coordinates of the ring's parent.
    const bool ringed = std::ranges::any_of(rings, [page](QFocusFrame *ring) {
        return ring->widget() == page->loginSwitch() && ring->isVisible() && !isCut(*ring)
            && ring->geometry().contains(QRect(page->loginSwitch()->mapTo(ring->parentWidget(), QPoint(0, 0)), page->loginSwitch()->size()));
    });
    EXPECT_TRUE(ringed) << rings.size() << " rings";
}

TEST_F(BarSettingsAccessibilityTest, ModulesPageReadsTheCardTilesAndSwitches)
{
    // With CPU alone switched on, the page has one tile to read as on and others, such as the
    // disk's, to read as off.
    open(BarSettingsSection::modules, { BarModuleID::cpu });
    const auto heard = heardIn(*window);
    // Taken from the module's own record, so the test follows a changed title.
    const QString cpu = QString::fromStdString(std::string(info(BarModuleID::cpu).title));
    const QString disk = QString::fromStdString(std::string(info(BarModuleID::disk).title));
    const Expected expected[] = {
        { QAccessible::StaticText, QStringLiteral("Your menu bar now, with ") + cpu },
        { QAccessible::Heading, QStringLiteral("Developer") },
        { QAccessible::Button, cpu + QStringLiteral(" settings") },
        { QAccessible::CheckBox, cpu, std::nullopt, true, QStringLiteral("On") },
        { QAccessible::CheckBox, disk, std::nullopt, false, QStringLiteral("Off") },
    };
    for (const auto &node : expected)
        expectHeard(heard, node, "Modules");
    // The switch's help text is not its name read again, and the tile's chip says nothing.
    EXPECT_FALSE(std::ranges::any_of(heard, [](const Heard &node) { return node.role == QAccessible::Client && !node.name.isEmpty(); }));
}

TEST_F(BarSettingsAccessibilityTest, ModulePageReadsItsSwitchPreviewAndStyleTiles)
{
    open(BarModuleID::cpu, { BarModuleID::cpu });
    const auto heard = heardIn(*window);
    const QString cpu = QString::fromStdString(std::string(info(BarModuleID::cpu).title));
    const Expected expected[] = {
        { QAccessible::Heading, cpu },
        { QAccessible::CheckBox, cpu + QStringLiteral(" in the menu bar"), std::nullopt, true },
        { QAccessible::StaticText, QStringLiteral("The ") + cpu + QStringLiteral(" item now, in a light and a dark menu bar") },
        { QAccessible::Heading, QStringLiteral("Show as") },
        { QAccessible::RadioButton, QStringLiteral("Graph: The last minute"), false },
    };
    for (const auto &node : expected)
        expectHeard(heard, node, "CPU page");
    // Style tiles are named "title: description", as in "Graph: The last minute". The colon tells
    // them from the sidebar's radio buttons. The count holds whichever style is selected.
    const auto selectedTiles = std::ranges::count_if(heard, [](const Heard &node) {
        return node.role == QAccessible::RadioButton && node.name.contains(QStringLiteral(": ")) && node.state.selected;
    });
    EXPECT_EQ(selectedTiles, 1);
}

TEST_F(BarSettingsAccessibilityTest, PrivacyValuesCarryTheirRowTitles)
{
    open(BarSettingsSection::privacy);
    const auto heard = heardIn(*window);
    // The row's title is the node's name and the setting is its value, so both are heard together.
    // The words come from the fixed answers of privacySources().
    const Expected expected[] = {
        { QAccessible::Heading, QStringLiteral("What goes online") },
        { QAccessible::StaticText, QStringLiteral("Weather"), std::nullopt, std::nullopt, QStringLiteral("Off") },
        { QAccessible::StaticText, QStringLiteral("Calendar"), std::nullopt, std::nullopt, QStringLiteral("Allowed") },
        { QAccessible::StaticText, QStringLiteral("Reminders"), std::nullopt, std::nullopt, QStringLiteral("Not asked") },
        { QAccessible::StaticText, QStringLiteral("Your location"), std::nullopt, std::nullopt, QStringLiteral("Off") },
        { QAccessible::StaticText, QStringLiteral("Updates"), std::nullopt, std::nullopt, QStringLiteral("Never") },
    };
    for (const auto &node : expected)
        expectHeard(heard, node, "Privacy");
    // No node may have one of these words as its whole name, since a listener could not tell which
    // row it belongs to.
    for (const QString &bare : { QStringLiteral("Allowed"), QStringLiteral("Off"), QStringLiteral("Not asked"), QStringLiteral("Never") })
        EXPECT_FALSE(std::ranges::any_of(heard, [&](const Heard &node) { return node.name == bare; }))
            << bare.toStdString() << " is read without its row";
}

TEST_F(BarSettingsAccessibilityTest, AboutPageReadsItsButtonSwitchAndLinks)
{
    open(BarSettingsSection::about);
    const auto heard = heardIn(*window);
    // The switch gives no checked state here, so the test accepts it on or off.
    const Expected expected[] = {
        { QAccessible::Heading, QStringLiteral("Updates") },
        { QAccessible::Button, QStringLiteral("Check for Updates") },
        { QAccessible::CheckBox, QStringLiteral("Check automatically") },
        { QAccessible::Link, QStringLiteral("Open-source licences") },
    };
    for (const auto &node : expected)
        expectHeard(heard, node, "About");
    // Counts links of any name, so a link added to the page or lost from it fails here even though
    // one alone is named above.
    const auto links = std::ranges::count_if(heard, [](const Heard &node) { return node.role == QAccessible::Link; });
    EXPECT_EQ(links, 2);
}

// Uses a plain window with the control alone in it, so open() is not called, and the local
// `window` hides the fixture's.
TEST_F(BarSettingsAccessibilityTest, SegmentsAreOneTabStopWhoseArrowsMoveAndWhoseKeysChoose)
{
    // The control reads its choice from here and writes it back through the two callbacks.
    // `writes` keeps each choice in order, which shows when a key chose something as well as what
    // it chose.
    std::optional<std::size_t> chosen = 0;
    std::vector<std::size_t> writes;
    QWidget window;
    auto *segments = new BarSegments({ "Bytes", "Bits", "Nibbles" },
        { [&] { return chosen; },
            [&](std::optional<std::size_t> index) {
                chosen = index;
                writes.push_back(*index);
            } },
        QStringLiteral("Network speeds"), {}, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    segments->setFocus(Qt::TabFocusReason);

    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(segments);
    // The control is one widget, but its node has a child for each segment, so every segment can
    // be named and pressed by itself.
    ASSERT_EQ(node->childCount(), 3);
    EXPECT_EQ(node->role(), QAccessible::Grouping);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Network speeds"));
    EXPECT_EQ(node->child(1)->text(QAccessible::Name), QStringLiteral("Bits"));
    EXPECT_TRUE(node->child(0)->state().selected);
    // The keyboard starts on the chosen segment.
    EXPECT_TRUE(node->child(0)->state().focused);

    const auto key = [&](Qt::Key pressed) {
        QKeyEvent event(QEvent::KeyPress, pressed, Qt::NoModifier);
        QApplication::sendEvent(segments, &event);
    };
    // Three presses from segment 0 go to 1, then 2, then stay at 2: the arrows stop at the end and
    // do not wrap round to 0.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_TRUE(writes.empty()) << "arrows only move the keyboard";
    EXPECT_TRUE(node->child(2)->state().focused);
    // Return writes 2, where the keyboard is. Left moves it to 1 and Space writes that, which
    // gives 2, 1.
    key(Qt::Key_Return);
    key(Qt::Key_Left);
    key(Qt::Key_Space);
    EXPECT_EQ(writes, (std::vector<std::size_t> { 2, 1 }));
    EXPECT_TRUE(node->child(1)->state().selected);
    EXPECT_FALSE(node->child(2)->state().selected);

    // A screen reader's press chooses a segment the keyboard is not on.
    node->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, std::optional<std::size_t>(0));
}

// The sentences the program has a screen reader say, in order, while the test runs.
class SaidSentences
{
public:
    // The tests make this after open(), so sentences spoken while the page opens are not counted.
    SaidSentences()
    {
        BarSpokenWords::record([this](QWidget *focused, const QString &sentence) {
            m_said.push_back(sentence);
            m_where.push_back(focused);
        });
    }
    // The recorder holds a pointer to this object, so it is taken out before the object goes. For
    // the same reason there are no copies: sentences would still go to the first one.
    ~SaidSentences() { BarSpokenWords::record({}); }
    SaidSentences(const SaidSentences &) = delete;
    SaidSentences &operator=(const SaidSentences &) = delete;

    const std::vector<QString> &said() const { return m_said; }
    // Where each was said: the view that had the keyboard.
    const std::vector<QWidget *> &where() const { return m_where; }
    // Empties both lists together, as the entry of one belongs to the entry of the other with the
    // same index.
    void clear()
    {
        m_said.clear();
        m_where.clear();
    }

private:
    std::vector<QString> m_said;
    std::vector<QWidget *> m_where;
};

// Goes to whichever widget has the focus at this moment, so one must have it. The key is handled
// before this returns, but work it puts off waits for the loop.
void pressKey(Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
}

// Move left and right keep the keyboard on the arrow pressed (or, at the end of the items, on the
// other arrow) and say the new place; the old arrows go.
TEST_F(BarSettingsAccessibilityTest, MovingAnItemKeepsTheKeyboardOnItsArrowAndSaysTheNewPlace)
{
    open(BarModuleID::memory, { BarModuleID::cpu, BarModuleID::memory, BarModuleID::overview });
    auto *place = test::childOfType<BarModulePlace>(*window);
    ASSERT_NE(place, nullptr);
    const auto order = [this] { return controller->registry().shownModules(); };
    // Keeps the list in a local, as both iterators have to come from the same vector. Counted
    // among the items shown, from 0 at the left.
    const auto indexOfMemory = [&order] {
        const auto shown = order();
        return std::ranges::find(shown, BarModuleID::memory, &BarModuleConfig::id) - shown.begin();
    };
    const auto before = indexOfMemory();
    // Memory needs an item to its left, or the first press would have nothing to do.
    ASSERT_GT(before, 0);
    SaidSentences sentences;
    QApplication::setActiveWindow(window.get());
    place->leftArrow()->setFocus(Qt::TabFocusReason);

    pressKey(Qt::Key_Return);
    loop.runUntilIdle();
    EXPECT_EQ(indexOfMemory(), before - 1);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "the keyboard was lost";
    // The arrow is asked for again after the move, so this compares with the one now on the page,
    // not with the one that was pressed.
    EXPECT_EQ(focused, place->leftArrow()) << KitAccessibility::nameOf(focused).toStdString();
    ASSERT_EQ(sentences.said().size(), 1u);
    // The spoken sentence is the same text the row shows, so eye and ear get the same place.
    EXPECT_EQ(sentences.said()[0].toStdString(), place->model().placeRow->detail);
    EXPECT_EQ(sentences.where()[0], focused);

    // Moved to the left end, the left arrow goes grey: the keyboard goes to the right one.
    for (int presses = before - 1; presses > 0 && place->leftArrow()->isEnabled()
         && QApplication::focusWidget() == place->leftArrow();
         --presses) {
        // The first press has used one place already. If memory began at 2 it is now at 1, and
        // this runs once. The loop also ends as soon as the arrow is disabled or loses the
        // keyboard, so no press goes to another control.
        pressKey(Qt::Key_Return);
        loop.runUntilIdle();
    }
    EXPECT_EQ(indexOfMemory(), 0);
    EXPECT_EQ(QApplication::focusWidget(), place->rightArrow());
    // Looks at the last sentence, as each move before it said its own place.
    EXPECT_TRUE(sentences.said().back().startsWith(QStringLiteral("First of "))) << sentences.said().back().toStdString();
}

// A pop-up is named by its row's title, never by its value; the arrows that choose a value with
// the list closed have it said.
TEST_F(BarSettingsAccessibilityTest, PopUpsAreNamedByTheirRowAndSayTheValueTheArrowsChoose)
{
    open(BarModuleID::calendar, { BarModuleID::calendar });
    // The figure is chosen only for a style that shows one.
    controller->registry().update([](BarSettings &settings) { settings.setStyle(BarItemStyle::value, BarModuleID::calendar); });
    // Leaves the calendar page and comes back, so that it is made again with the style set above.
    router.go(BarSettingsSection::general);
    router.go(BarModuleID::calendar);
    loop.runUntilIdle();
    expectHeard(heardIn(*window), { QAccessible::ComboBox, QStringLiteral("The figure shows") }, "Calendar page");

    open(BarSettingsSection::general);
    auto *popUp = test::childOfType<BarPopUp>(*window);
    ASSERT_NE(popUp, nullptr);
    // Fixes the starting value: one press of Down from "2 seconds" has to give the next entry, "5
    // seconds".
    ASSERT_EQ(popUp->currentText(), QStringLiteral("2 seconds"));
    SaidSentences sentences;
    QApplication::setActiveWindow(window.get());
    const_cast<BarPopUp *>(popUp)->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(popUp->currentText(), QStringLiteral("5 seconds"));
    EXPECT_EQ(sentences.said(), std::vector<QString> { QStringLiteral("5 seconds") });
    // The arrow does more than change the text shown: the choice is already in the settings.
    EXPECT_EQ(controller->registry().settings().sampling, BarSamplingRate::relaxed);
}

// Nothing found is said as typed, where the keyboard is.
TEST_F(BarSettingsAccessibilityTest, SearchSaysWhenNothingMatches)
{
    open(BarSettingsSection::general);
    SaidSentences sentences;
    QApplication::setActiveWindow(window.get());
    QLineEdit *field = view->sidebar()->searchField()->field();
    field->setFocus(Qt::TabFocusReason);
    // Types letter by letter, and the list may be searched again after each one.
    QTest::keyClicks(field, QStringLiteral("zqx"));
    loop.runUntilIdle();
    ASSERT_NE(view->sidebar()->nothingText(), nullptr);
    ASSERT_FALSE(sentences.said().empty());
    // The last sentence is compared because "z" and "zq" may have had their own before the word
    // was complete.
    EXPECT_EQ(sentences.said().back(), QStringLiteral("Nothing has \u201Czqx\u201D"));
    EXPECT_TRUE(std::ranges::all_of(sentences.where(), [field](QWidget *where) { return where == field; }));
}

// Return on a search's result opens its page with the keyboard on the page's first control.
TEST_F(BarSettingsAccessibilityTest, ReturnOnASearchOpensTheResultWithTheKeyboardOnItsPage)
{
    open(BarSettingsSection::general);
    QApplication::setActiveWindow(window.get());
    QLineEdit *field = view->sidebar()->searchField()->field();
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("memory"));
    loop.runUntilIdle();
    // The field still has the keyboard, so Return goes to the search and not to an entry of the
    // list.
    pressKey(Qt::Key_Return);
    loop.runUntilIdle();
    EXPECT_EQ(router.page(), BarSettingsPage(BarModuleID::memory));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, field) << "the keyboard stayed in the search field";
    // Leaving the field is not enough: the focus could have gone to the sidebar's list, so that is
    // ruled out too.
    EXPECT_FALSE(view->sidebar()->isAncestorOf(focused)) << "the keyboard is not on the page";
}

// Back and Forward say the page they open, where the keyboard is after it opens.
TEST_F(BarSettingsAccessibilityTest, BackAndForwardSayThePageTheyOpen)
{
    open(BarSettingsSection::general);
    // Gives Back somewhere to go: the history is now General, then Privacy.
    router.go(BarSettingsSection::privacy);
    loop.runUntilIdle();
    SaidSentences sentences;
    QApplication::setActiveWindow(window.get());
    view->pageBar()->backButton()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Return);
    loop.runUntilIdle();
    EXPECT_EQ(router.page(), BarSettingsPage(BarSettingsSection::general));
    // An ASSERT, because the next line takes the first entry of the matching list and needs it to
    // be there.
    ASSERT_EQ(sentences.said(), std::vector<QString> { QStringLiteral("General") });
    EXPECT_EQ(sentences.where()[0], QApplication::focusWidget());

    // Drops what Back said, so the next check sees the sentence of Forward alone. Forward has a
    // page to open because Back has just left Privacy.
    sentences.clear();
    view->pageBar()->forwardButton()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Return);
    loop.runUntilIdle();
    EXPECT_EQ(sentences.said(), std::vector<QString> { QStringLiteral("Privacy") });
}

// Entering a group's first control, a screen reader names the group: its heading.
TEST_F(BarSettingsAccessibilityTest, GroupsAreNamedByTheHeadingAboveThem)
{
    const std::vector<std::pair<BarSettingsPage, QString>> cases {
        { BarSettingsSection::general, QStringLiteral("Appearance") },
        { BarModuleID::timers, QStringLiteral("Timers to start in the panel") },
    };
    for (const auto &[page, heading] : cases) {
        // The timers module is on for both cases. The heading's text must also be the name of a
        // grouping node, as a heading alone is not announced with the controls below it.
        open(page, { BarModuleID::timers });
        expectHeard(heardIn(*window), { QAccessible::Grouping, heading }, heading.toStdString());
    }
}

} // namespace
} // namespace tarnwick
