/*
 * Exercises the countdown module through the engine that a BarEveryday hub runs, the options form
 * and the panel. The fixture builds the hub over a test clock and a UTC calendar, and want(true)
 * is the call that brings up the engine the tests need. A test then acts through the engine, the
 * form or a second document on the same file, and compares the hub's state, the stored file and
 * what the views show. AddCase feeds the form with adds that succeed and adds that are turned
 * down.
 */
#include <TarnwickBarCore/Everyday/BarCountdownEngine.h>
#include <TarnwickBar/Everyday/BarCountdownOptions.h>
#include <TarnwickBar/Everyday/BarCountdownPanel.h>
#include <TarnwickBar/Everyday/BarEverydayEngines.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <Core/SharedCountdowns.h>
#include <Kit/SharedDocumentTestSupport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QCheckBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <QtSupport/Mouse.h>
#include <QtSupport/Children.h>

namespace tarnwick {
namespace {

using test::countdown;
using test::day;
using test::noon;
using test::utcCalendar;

// Keeps the order of the list, so a comparison of titles checks the sequence as well as the
// content.
std::vector<std::string> titles(const std::vector<SharedCountdown> &countdowns)
{
    std::vector<std::string> result;
    for (const auto &each : countdowns)
        result.push_back(each.title);
    return result;
}

// The hub with its real countdown engine over a private shared folder, and a second document
// over the same file standing in for a sibling app.
class BarCountdownModuleTest : public test::SharedStoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the hub and torn down after it, so the hub runs only
        // between the two.
        SharedStoreTest::SetUp();
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.calendar = utcCalendar;
        setup.makeEngine = BarEverydayEngines::make;
        hub = BarEveryday::make(std::move(setup));
    }
    void TearDown() override
    {
        // The hub holds the clock by pointer, so it is stopped while the base fixture is still set
        // up.
        hub->stop();
        SharedStoreTest::TearDown();
    }

    // Replaces the hub's whole wanted set: it holds either the countdown module or nothing.
    void want(bool countdown) { hub->setWanted(countdown ? std::set { BarModuleID::countdown } : std::set<BarModuleID> {}, {}); }
    // Looks the engine up afresh at each call and gives null once the module is no longer wanted.
    // A test that needs the engine after that must keep its own pointer.
    std::shared_ptr<BarCountdownEngine> engine() const { return BarCountdownEngine::of(*hub); }
    // Each call opens a separate document object. As a temporary it serves one statement; kept in
    // a variable it can also pick up what the hub's engine writes later.
    std::unique_ptr<SharedDocument<SharedCountdowns>> sibling() const
    {
        return std::make_unique<SharedDocument<SharedCountdowns>>(
            std::string(SharedCountdowns::documentName), SharedCountdowns());
    }
    std::vector<std::string> shownTitles() const { return titles(hub->state().countdowns); }

    std::shared_ptr<BarEveryday> hub;
};

TEST_F(BarCountdownModuleTest, TheEngineMirrorsTheDocumentWhileTheModuleIsWanted)
{
    // Written before the module is wanted, so the engine has to find Holiday in the file as it
    // opens.
    sibling()->update([](SharedCountdowns &value) { value.put(countdown("Holiday", noon(2026, 8, 1))); });

    want(true);
    ASSERT_NE(engine(), nullptr);
    EXPECT_NE(engine()->document(), nullptr);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Holiday" }));

    // Holds the engine past want(false), when the hub no longer gives it out, so that its document
    // can still be checked.
    const auto stopped = engine();
    want(false);
    EXPECT_EQ(engine(), nullptr);
    EXPECT_EQ(stopped->document(), nullptr) << "the document is closed on stop";
    EXPECT_TRUE(hub->state().countdowns.empty());
}

TEST_F(BarCountdownModuleTest, TwoAppsAddingAndRemovingSeeEachOthersChangesAndLoseNeither)
{
    want(true);
    const auto other = sibling();

    // The second document was opened before this add, so it can know Holiday only by following the
    // file.
    EXPECT_EQ(engine()->add({ "Holiday", noon(2026, 8, 1), false }, clock(), utcCalendar()),
        BarCountdownEngine::AddOutcome::added);
    other->update([](SharedCountdowns &value) { value.put(countdown("Trip", noon(2026, 9, 1))); });
    // No test time passes here: the sibling's write must show without waiting out a delay.
    advance(0);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Holiday", "Trip" }));
    EXPECT_EQ(titles(other->value().countdowns), shownTitles());

    // The id comes from the hub's copy, so the removal works only if both documents know the
    // countdown by the same id. The check above has shown that the front entry is Holiday.
    const UUID holiday = hub->state().countdowns.front().id;
    other->update([&](SharedCountdowns &value) { value.remove(holiday); });
    advance(0);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Trip" }));
}

TEST_F(BarCountdownModuleTest, AFirstOpenAdoptsTheSiblingsCountdownWidgets)
{
    // Has to come before want(true), because the adoption belongs to the first opening of the
    // document.
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    want(true);
    ASSERT_EQ(shownTitles(), (std::vector<std::string> { "Launch" }));
    // The day is compared as text without leading zeros, so 2024-03-07 would not match.
    EXPECT_EQ(hub->state().countdowns.front().day, "2024-3-7");
}

// One row of the add test: the text typed, the state before the add, and the result expected.
struct AddCase
{
    const char *name;
    std::string typed;
    std::size_t alreadyStored;
    bool engineRuns;
    // What the list holds afterwards, and what the form shows.
    std::size_t storedAfter;
    // Empty when nothing should be stored, which also skips the checks on the newest entry.
    std::optional<std::string> newestTitle;
    std::string fieldAfter;
    std::string_view message;
};

TEST_F(BarCountdownModuleTest, AddingKeepsTheNameUnlessTheCountdownIsStoredAndSaysWhy)
{
    // Two spaces count as no name and are stored as Countdown. With 50 stored the next add is
    // refused: the count stays 50 and the typed name stays in the field. Without an engine the
    // name stays too, under another message.
    const std::vector<AddCase> cases {
        { "named", "Holiday", 0, true, 1, "Holiday", "", "" },
        { "blank name", "  ", 0, true, 1, "Countdown", "", "" },
        { "the 51st", "One more", 50, true, 50, std::nullopt, "One more",
            BarCountdownOptionsModel::fullMessage },
        { "no engine", "Holiday", 0, false, 0, std::nullopt, "Holiday",
            BarCountdownOptionsModel::notSavedMessage },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Each row starts without a file. Otherwise the second row would still find Holiday from
        // the first and end with two entries instead of one.
        std::filesystem::remove(SharedDocuments::folderURL() / "countdowns.json");
        sibling()->update([&](SharedCountdowns &value) {
            // The entries share a title and a date yet must count separately, since the third row
            // expects 50 of them.
            for (std::size_t index = 0; index < each.alreadyStored; ++index)
                value.put(countdown("Stored", noon(2026, 8, 1)));
        });
        // Comes after the file is filled, so the engine meets the existing entries when it opens.
        want(each.engineRuns);
        const Date picked = noon(2026, 12, 24);
        BarCountdownOptions view(hub, picked, clock());
        view.yearlyBox().setChecked(true);
        view.titleField().setText(QString::fromStdString(each.typed));

        view.add();

        // Read through a new document, so the check covers what was saved, and also works in the
        // row where no engine runs.
        const auto stored = sibling()->value().countdowns;
        EXPECT_EQ(stored.size(), each.storedAfter);
        if (each.newestTitle) {
            EXPECT_EQ(stored.back().title, *each.newestTitle);
            EXPECT_TRUE(stored.back().repeatsYearly);
            EXPECT_EQ(stored.back().day, "2026-12-24");
        }
        EXPECT_EQ(view.titleField().text().toStdString(), each.fieldAfter);
        EXPECT_EQ(view.message().toStdString(), each.message);
        EXPECT_EQ(view.dateField().date(), QDate(2026, 12, 24)) << "the date stays";
        EXPECT_TRUE(view.yearlyBox().isChecked()) << "the box stays";
        want(false);
    }
}

TEST_F(BarCountdownModuleTest, TheOptionsListFollowsTheStateAndRemovesThroughTheEngine)
{
    want(true);
    BarCountdownOptions view(hub, std::nullopt, clock());
    // The expected day is reckoned with this calendar and not with utcCalendar, which the hub
    // uses. Near midnight two calendars can name different days, so it must stay in step with the
    // form.
    const auto proposed = IcuCalendar::gregorian({}).fields(clock().now().adding(30 * day));
    EXPECT_EQ(view.dateField().date(), QDate(static_cast<int>(proposed.year),
                                           static_cast<int>(proposed.month), static_cast<int>(proposed.day)))
        << "the form proposes the day 30 days ahead";

    // Added against the expected order: Holiday is 10 days off and Trip 5, so Trip can lead only
    // if the rows are sorted by date.
    engine()->add({ "Holiday", clock().now().adding(10 * day), false }, clock(), utcCalendar());
    engine()->add({ "Trip", clock().now().adding(5 * day), false }, clock(), utcCalendar());
    ASSERT_EQ(view.model().rows.size(), 2u);
    EXPECT_EQ(view.model().rows.front().title, "Trip") << "soonest first";

    view.remove(view.model().rows.front().id);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Holiday" }));
    EXPECT_EQ(view.model().rows.size(), 1u);
}

// The name field is read by its prompt, and each part of the date by the field's label and its own.
TEST_F(BarCountdownModuleTest, TheFormsFieldsAreNamedAndEachPartOfTheDateApart)
{
    want(true);
    BarCountdownOptions view(hub, std::nullopt, clock());
    EXPECT_EQ(KitAccessibility::nameOf(&view.titleField()), "A name, like Holiday");
    EXPECT_EQ(KitAccessibility::nameOf(&view.dateField()), "Date");
    const std::pair<QDateTimeEdit::Section, const char *> parts[] = {
        { QDateTimeEdit::DaySection, "Date, day" },
        { QDateTimeEdit::MonthSection, "Date, month" },
        { QDateTimeEdit::YearSection, "Date, year" },
    };
    for (const auto &[part, name] : parts)
        EXPECT_EQ(BarDateField::partName("Date", part), name);

    // Qt reports keyboard focus only inside the active window, so the form is shown and activated
    // before the field takes focus.
    view.show();
    QApplication::setActiveWindow(&view);
    view.dateField().setFocus(Qt::TabFocusReason);
    // Only the prefix is checked, so the test holds whichever part of the date comes first.
    const QString first = KitAccessibility::nameOf(&view.dateField());
    EXPECT_TRUE(first.startsWith("Date, ")) << first.toStdString();
    // Tab moves on to the date's next part, which is read by its own name.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(&view.dateField(), &tab);
    ASSERT_TRUE(view.dateField().hasFocus());
    EXPECT_NE(KitAccessibility::nameOf(&view.dateField()), first);
    EXPECT_TRUE(KitAccessibility::nameOf(&view.dateField()).startsWith("Date, "));
    // Past its last part, Tab leaves the field for the yearly box beside it.
    for (int press = 0; press < 3 && view.dateField().hasFocus(); ++press) {
        // One Tab is already spent, so two more should pass the remaining parts. The limit of 3
        // ends the loop if the focus never leaves the field.
        QKeyEvent next(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &next);
    }
    EXPECT_EQ(QApplication::focusWidget(), &view.yearlyBox())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(KitAccessibility::nameOf(&view.dateField()), "Date");
}

// MARK: - Panel and options models

TEST_F(BarCountdownModuleTest, TheEmptyPanelsButtonAddsADateOnlyWhenInteractive)
{
    want(true);
    for (const bool interactive : { true, false }) {
        int asked = 0;
        BarCountdownPanel panel(hub, interactive, [&] { ++asked; });
        panel.resize(320, 400);
        panel.show();
        QApplication::processEvents();
        ASSERT_TRUE(panel.model().newYearTitle);
        const auto buttons = test::childrenOfType<BarPanelButton>(panel);
        // The button is present in both modes; what differs is whether a click reaches the
        // callback.
        ASSERT_EQ(buttons.size(), 1u);
        test::click(*buttons.front());
        EXPECT_EQ(asked, interactive ? 1 : 0) << "interactive " << interactive;
    }
}

TEST_F(BarCountdownModuleTest, AHubTickThatChangesNothingLeavesThePanelAsItIs)
{
    want(true);
    BarCountdownPanel panel(hub, true, {});
    panel.show();
    QApplication::processEvents();
    // A QPointer turns null when its widget is destroyed, which is how a rebuilt button would be
    // noticed.
    const QPointer<BarPanelButton> add = test::childOfType<BarPanelButton>(panel);
    ASSERT_TRUE(add);
    for (int tick = 0; tick < 3; ++tick) {
        panel.reevaluate();
        // deleteLater takes effect only when this event is delivered. Without this line a replaced
        // button would still exist and the check below would pass wrongly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(add) << "the button under the pointer is not made again";
}

TEST_F(BarCountdownModuleTest, ThePanelListsTheStateAndFollowsIt)
{
    want(true);
    BarCountdownPanel panel(hub, true, {});
    // Dated from the system clock, since the panel's constructor is given no clock.
    engine()->add({ "Holiday", Clock::system().now().adding(3 * day), false }, clock(), utcCalendar());
    panel.reevaluate();
    ASSERT_EQ(panel.model().rows.size(), 1u);
    EXPECT_EQ(panel.model().detail, "1 dates");
    // Widgets waiting for deletion can still be found as children, so they are cleared before the
    // lines are counted and the empty view is looked for.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::childrenOfType<BarPanelLine>(panel).size(), 1u);
    EXPECT_TRUE(test::childrenOfType<BarPanelEmpty>(panel).empty());
}

} // namespace
} // namespace tarnwick
