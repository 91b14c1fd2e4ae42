/*
 * Follows reminders from a store, through the engine and the hub's shared state, to the panel's
 * rows and the settings row. The store is a fake that holds every read back until the test
 * finishes it, and a finished read reaches the state once the virtual loop has run. A test that
 * needs a list therefore calls want(true), finishRead() and advance(0), in that order. The engine,
 * panel and options of one test share the same access object or registry, so a change made through
 * one shows in the others.
 */
#include <QtSupport/Children.h>
#include <TarnwickBar/Everyday/BarRemindersModule.h>

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Status = EventAuthorizationStatus;
using Model = BarRemindersPanelModel;

// The virtual loop's start: 2027-01-15 08:00:00 UTC, a Friday.
constexpr Date morning = ManualLoop::defaultStart;
// In seconds, as Date::adding takes them. The tests count in UTC, which has no clock changes, so
// adding this always lands on the same hour of the next day.
constexpr double day = 86400;

// Handed over as a function as well as called. The fixed zone keeps day boundaries and texts such
// as "2:00 PM" the same on every machine.
IcuCalendar utc()
{
    return IcuCalendar::gregorian("UTC");
}

// A reminders store whose reads finish only when the test says, as if on the store's thread.
class FakeReminderStore final : public ReminderStore
{
public:
    Status status = Status::fullAccess;
    // What a request turns the status into. Left as it is, a request is granted.
    Status statusAfterRequest = Status::fullAccess;
    // Copied when a read finishes, not when it starts, so a test may still change what a pending
    // read will bring.
    std::vector<EventStoreReminder> stored;
    // While false every fetch fails, as a calendar service that ended does.
    bool answers = true;
    // While false, save() returns before it touches the list or tells the observers.
    bool saves = true;
    // One entry for each fetch started, finished or not, so its size is the number of reads asked
    // for.
    std::vector<Date> readEnds;
    std::vector<std::function<void()>> pendingReads;
    int requests = 0;

    Status authorizationStatus() const override { return status; }
    // Answers before it returns, with the new status already in place, so a caller that looks at
    // authorizationStatus() from its completion sees the outcome.
    void requestFullAccess(std::function<void(bool granted)> completion) override
    {
        ++requests;
        status = statusAfterRequest;
        completion(status == Status::fullAccess);
    }
    void fetchIncompleteReminders(
        Date end, std::function<void(std::optional<Reminders>)> completion) override
    {
        readEnds.push_back(end);
        pendingReads.push_back([this, completion] {
            completion(answers ? std::optional(stored) : std::nullopt);
        });
    }
    std::optional<EventStoreReminder> reminder(const std::string &id) override
    {
        for (const auto &kept : stored) {
            if (kept.calendarItemIdentifier == id)
                return kept;
        }
        return std::nullopt;
    }
    // Takes the saved reminder out of the list whatever its fields say, as a completed one would
    // leave a list of incomplete reminders. The observers are told before this returns, so a read
    // they start is already pending when the caller goes on.
    bool save(const EventStoreReminder &reminder) override
    {
        if (!saves)
            return false;
        std::erase_if(stored, [&](const auto &kept) {
            return kept.calendarItemIdentifier == reminder.calendarItemIdentifier;
        });
        changed.emit();
        return true;
    }
    Subscription observeChanges(std::function<void()> handler) override
    {
        return changed.subscribe([handler] { handler(); });
    }

    // Finishes the read started `index`-th of those still pending.
    void finishRead(std::size_t index = 0)
    {
        // Taken out of the list before it runs, because its completion may start another fetch and
        // so add to the same vector. A wrong index throws from at().
        auto read = pendingReads.at(index);
        pendingReads.erase(pendingReads.begin() + static_cast<std::ptrdiff_t>(index));
        read();
    }

    Signal<> changed;
};

// The reminders share one list, so those of a test differ by id, title and due date alone.
EventStoreReminder stored(const std::string &id, std::string title, ReminderDueComponents due)
{
    return { id, std::move(title), due, EventStoreCalendar { "list", "Home", std::nullopt },
        false };
}

// Due on 2027-01-15 (today), at a time or without one.
ReminderDueComponents today(std::optional<std::int64_t> hour = std::nullopt)
{
    return { 2027, 1, 15, hour, 0 };
}

// Joins the real hub, engine, panel and access object to the fake store and a virtual clock. No
// module is wanted at first; want(true) starts the engine.
class RemindersModuleTest : public test::VirtualTimeTest
{
protected:
    RemindersModuleTest()
    {
        BarEveryday::Setup setup;
        setup.clock = &clock();
        setup.calendar = utc;
        // Reminders get the real engine on the fake store. Other modules get one that needs
        // nothing but a clock, so every read the store counts comes from reminders.
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            if (id == BarModuleID::reminders)
                return std::make_shared<BarRemindersEngine>(
                    BarRemindersEngine::Setup { access, &clock(), utc });
            return std::make_shared<BarClockOnlyEngine>();
        };
        hub = BarEveryday::make(std::move(setup));
    }

    // Passes the everyday options as they are in the registry at this moment.
    void want(bool wanted)
    {
        hub->setWanted(wanted ? std::set { BarModuleID::reminders } : std::set<BarModuleID> {},
            registry->options().everyday);
    }

    // Throws from at() unless the hub holds a reminders engine, so the tests call it after
    // want(true).
    std::shared_ptr<BarRemindersEngine> engine() const
    {
        return std::dynamic_pointer_cast<BarRemindersEngine>(
            hub->engines().at(BarModuleID::reminders));
    }

    // Reads the state the hub publishes, not the store, so it shows what has been applied and in
    // which order.
    std::vector<std::string> ids() const
    {
        std::vector<std::string> found;
        for (const auto &reminder : hub->state().reminders)
            found.push_back(reminder.id);
        return found;
    }

    // Makes a panel on the same hub, registry and access as the engine. It points at the fixture's
    // actions and clock, so it has to go before the fixture does.
    std::unique_ptr<BarRemindersPanel> panel(bool interactive = true)
    {
        BarRemindersPanel::Inputs inputs;
        inputs.everyday = hub;
        inputs.registry = registry;
        inputs.access = access;
        inputs.actions = &actions;
        inputs.interactive = interactive;
        inputs.clock = &clock();
        inputs.calendar = utc;
        return std::make_unique<BarRemindersPanel>(std::move(inputs));
    }

    // The order of these members matters: access is made from the store and logs to `opened`, and
    // the constructor's body, which builds the hub, runs after all of them are ready.
    std::shared_ptr<FakeReminderStore> store = std::make_shared<FakeReminderStore>();
    std::vector<std::string> opened;
    std::shared_ptr<BarRemindersAccess> access = BarRemindersAccess::make(
        store, [this] { opened.push_back("task program"); });
    BarPanelActions actions { {
        .closePanel = [this] { opened.push_back("close"); },
        .showSettings = {},
        .openApplication = [this](const std::string &app) { opened.push_back("app " + app); },
        .openCalendarApp = {},
        .openCalendarPrivacy = {},
        .taskProgram = [] { return std::optional(DesktopApplication { "org.gnome.Todo", "Endeavour" }); },
    } };
    std::shared_ptr<BarModuleRegistry> registry = BarModuleRegistry::create(
        std::make_shared<BarMemoryStore>(), BarModuleAvailability::all());
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(RemindersModuleTest, startingReadsOnceUpToTheStartOfTomorrow)
{
    store->stored = { stored("a", "Stretch", today()) };
    want(true);
    EXPECT_EQ(hub->state().remindersAccess, AgendaAccess::granted);
    // The start is 08:00 on the 15th, its day begins at 00:00, and 86400 seconds later is 00:00 on
    // the 16th. That takes in everything due today.
    EXPECT_EQ(store->readEnds, std::vector<Date> { utc().startOfDay(morning).adding(day) });

    store->finishRead();
    EXPECT_TRUE(hub->state().reminders.empty()) << "results are applied on the main thread";
    // Runs the waiting work without moving the clock, which is when the finished read gets into
    // the state.
    advance(0);
    EXPECT_EQ(ids(), std::vector<std::string> { "a" });
}

TEST_F(RemindersModuleTest, withoutAccessNothingIsReadAndTheListEmpties)
{
    store->status = Status::denied;
    want(true);
    EXPECT_EQ(hub->state().remindersAccess, AgendaAccess::denied);
    EXPECT_TRUE(store->readEnds.empty());
}

TEST_F(RemindersModuleTest, anAnsweredRequestReachesTheStateAndStartsARead)
{
    store->status = Status::notDetermined;
    want(true);
    EXPECT_EQ(hub->state().remindersAccess, AgendaAccess::notAsked);
    const auto shown = panel();
    EXPECT_EQ(shown->model().shows, Model::Shows::askForAccess);

    // The fake grants this, as statusAfterRequest is still full access. The new permission gets to
    // the engine through the access object, and the engine then starts its first read.
    shown->requestAccess();
    EXPECT_EQ(store->requests, 1);
    advance(0);
    EXPECT_EQ(hub->state().remindersAccess, AgendaAccess::granted);
    EXPECT_EQ(store->readEnds.size(), 1u);
}

TEST_F(RemindersModuleTest, aRefusedPermissionOpensTheTaskProgramAndNeverAnotherSystemsAddress)
{
    store->status = Status::writeOnly;
    // The access object was made while the store still granted everything, so it has to look again
    // before it can refuse.
    access->refresh();
    // Write-only access cannot list reminders and counts as a refusal: the request goes to the
    // task program and the store is not asked.
    access->request();
    EXPECT_EQ(store->requests, 0);
    EXPECT_EQ(opened, std::vector<std::string> { "task program" });

    want(true);
    const auto shown = panel();
    EXPECT_EQ(shown->model().shows, Model::Shows::accessOff);
    // Without the calendar service the panel says so and offers no pane to open.
    EXPECT_TRUE(test::childrenOfType<BarPanelButton>(*shown).empty());
}

TEST_F(RemindersModuleTest, storeChangesAndNewDaysReadAgain)
{
    want(true);
    store->changed.emit();
    EXPECT_EQ(store->readEnds.size(), 2u);

    // From 08:00 on the 15th to 08:00 on the 16th passes one midnight, which adds one read to the
    // two before it. Its end moves on to 00:00 on the 17th, two days after the start of the 15th.
    advance(day);
    ASSERT_EQ(store->readEnds.size(), 3u);
    EXPECT_EQ(store->readEnds.back(), utc().startOfDay(morning).adding(2 * day));
}

TEST_F(RemindersModuleTest, onlyTheNewestReadIsApplied)
{
    store->stored = { stored("old", "Old", today()) };
    want(true);
    store->stored = { stored("new", "New", today()) };
    engine()->reload();

    store->finishRead(1);
    advance(0);
    store->finishRead(0);
    advance(0);
    EXPECT_EQ(ids(), std::vector<std::string> { "new" });
}

TEST_F(RemindersModuleTest, aFetchTheStoreFailedKeepsTheRemindersLastRead)
{
    store->stored = { stored("milk", "Milk", today()) };
    want(true);
    store->finishRead();
    advance(0);
    ASSERT_EQ(ids(), std::vector<std::string> { "milk" });

    // The fetch now answers with no value at all. That differs from an empty list, which would
    // mean that nothing is due and would clear the rows.
    store->answers = false;
    store->changed.emit();
    store->finishRead();
    advance(0);
    EXPECT_EQ(ids(), std::vector<std::string> { "milk" });
}

TEST_F(RemindersModuleTest, aReadFinishingAfterTheStopChangesNothing)
{
    store->stored = { stored("a", "A", today()) };
    want(true);
    const auto running = engine();
    // The read is still pending in the store and will call back after this, so the engine itself
    // has to drop the result.
    running->stop();
    store->finishRead();
    advance(0);
    EXPECT_TRUE(hub->state().reminders.empty());
    store->changed.emit();
    EXPECT_EQ(store->readEnds.size(), 1u) << "a stopped engine observes nothing";
}

TEST_F(RemindersModuleTest, tickingOffSavesItAndTheNextReadNoLongerHasIt)
{
    store->stored = { stored("a", "A", today()), stored("b", "B", today()) };
    want(true);
    store->finishRead();
    advance(0);

    EXPECT_EQ(engine()->complete("a"), BarRemindersEngine::Completion::completed);
    // The row goes at once: the read that the save set off is still pending here.
    EXPECT_EQ(ids(), std::vector<std::string> { "b" });
    EXPECT_EQ(store->pendingReads.size(), 1u) << "the store's change starts a read";
    EXPECT_EQ(engine()->complete("gone"), BarRemindersEngine::Completion::notFound);
    EXPECT_EQ(ids(), std::vector<std::string> { "b" });
}

TEST_F(RemindersModuleTest, aCompletionTheStoreDidNotKeepStaysListedWithItsFailure)
{
    store->stored = { stored("a", "Pay the bill", today()) };
    store->saves = false;
    want(true);
    store->finishRead();
    advance(0);
    const auto shown = panel();

    // The save fails, so the row stays and the panel keeps a message that names the reminder by
    // its title. The next attempt that succeeds clears it.
    shown->complete("a");
    EXPECT_EQ(ids(), std::vector<std::string> { "a" });
    ASSERT_EQ(shown->model().rows.size(), 1u);
    EXPECT_EQ(shown->model().failure, "Couldn’t mark “Pay the bill” as done");

    store->saves = true;
    shown->complete("a");
    EXPECT_EQ(shown->model().failure, std::nullopt);
    EXPECT_EQ(shown->model().shows, Model::Shows::nothingDue);
}

TEST_F(RemindersModuleTest, aPreviewPanelDoesNothing)
{
    store->stored = { stored("a", "A", today()) };
    want(true);
    store->finishRead();
    advance(0);
    const auto preview = panel(false);
    preview->complete("a");
    preview->openRemindersApp();
    preview->requestAccess();
    EXPECT_EQ(ids(), std::vector<std::string> { "a" });
    EXPECT_TRUE(opened.empty());

    // The same call on an interactive panel does act, which shows that the log would have caught
    // the preview. The panel closes first, and the program is opened by its id, not its title.
    panel()->openRemindersApp();
    EXPECT_EQ(opened, (std::vector<std::string> { "close", "app org.gnome.Todo" }));
}

TEST_F(RemindersModuleTest, theOverdueSwitchIsReadFromTheSettingsWithoutANewRead)
{
    store->stored = { stored("yesterday", "Old", { 2027, 1, 14, std::nullopt, 0 }) };
    want(true);
    store->finishRead();
    advance(0);
    const auto shown = panel();
    EXPECT_EQ(shown->model().detail, "1 due");

    // Works on the registry the panel reads, so clicking its switch changes the setting for both.
    const BarRemindersOptions options(registry, access);
    test::childOfType<BarSwitch>(options)->click();
    EXPECT_FALSE(registry->options().everyday.remindersIncludeOverdue);
    // The model leaves the overdue reminder out when it is rebuilt. The state still holds it and
    // no fetch was started, so turning the switch back needs no read.
    shown->reevaluate();
    EXPECT_EQ(shown->model().shows, Model::Shows::nothingDue);
    EXPECT_EQ(hub->state().reminders.size(), 1u);
    EXPECT_EQ(store->readEnds.size(), 1u);
}

// Uses the id as the title too, which is why the spoken label begins with "Pay".
BarReminder dueReminder(const std::string &id, Date due, bool hasTime)
{
    return { id, id, due, hasTime, "Reminders", std::nullopt, false };
}

struct DueCase
{
    // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores
    // but no spaces.
    const char *name;
    double offset; // from the start of today
    bool hasTime;
    const char *due;
    bool overdue;
};

class RemindersDue : public testing::TestWithParam<DueCase>
{
};

TEST_P(RemindersDue, overdueReadsInOrangeAndTheRestFaint)
{
    // The moment the cases are judged from. 14 * 3600 is 2:00 PM, still to come; 11 * 3600 is
    // 11:00 AM, an hour past. An offset of 0 is also earlier than noon, but has no time, so it
    // stays "Today" until the day is over.
    const Date noon = utc().startOfDay(morning).adding(12 * 3600);
    BarEverydayState state;
    state.remindersAccess = AgendaAccess::granted;
    state.reminders = { dueReminder(
        "Pay", utc().startOfDay(morning).adding(GetParam().offset), GetParam().hasTime) };
    const auto model = Model::make(state, true, noon, utc(), "en_US");
    ASSERT_EQ(model.rows.size(), 1u);
    EXPECT_EQ(model.rows[0].due, GetParam().due);
    EXPECT_EQ(model.rows[0].overdue, GetParam().overdue);
    EXPECT_EQ(model.rows[0].accessibilityLabel, std::string("Pay, ") + GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(Reminders, RemindersDue,
    testing::Values(DueCase { "yesterday", -day, false, "Overdue", true },
        DueCase { "today", 0, false, "Today", false },
        DueCase { "inTwoHours", 14 * 3600, true, "2:00 PM", false },
        DueCase { "anHourAgo", 11 * 3600, true, "11:00 AM", true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RemindersOptions, theAccessRowFollowsThePermission)
{
    using Row = BarRemindersOptions::AccessRow;
    EXPECT_EQ(Row::forAccess(AgendaAccess::unknown), Row::forAccess(AgendaAccess::notAsked));
    EXPECT_EQ(Row::forAccess(AgendaAccess::notAsked),
        (Row { "Needed to show what's due. They stay on this computer.", Row::Trailing::allow }));
    EXPECT_EQ(Row::forAccess(AgendaAccess::denied),
        (Row { "No calendar service runs on this desktop, so no task lists are read",
            Row::Trailing::nothing }));
    EXPECT_EQ(Row::forAccess(AgendaAccess::granted),
        (Row { "To show what's due today.", Row::Trailing::allowed }));
}

TEST(RemindersAccess, publishesOnlyAChangedPermission)
{
    const auto store = std::make_shared<FakeReminderStore>();
    store->status = Status::restricted;
    const auto access = BarRemindersAccess::make(store, {});
    EXPECT_EQ(access->access(), AgendaAccess::denied);
    std::vector<AgendaAccess> published;
    const Subscription watch
        = access->subscribeToAccess([&](AgendaAccess value) { published.push_back(value); });
    // Restricted and denied both read as denied, so this refresh publishes nothing. The next one
    // goes from denied to granted and is the single value received.
    store->status = Status::denied;
    access->refresh();
    store->status = Status::fullAccess;
    access->refresh();
    EXPECT_EQ(published, std::vector<AgendaAccess> { AgendaAccess::granted });
}

} // namespace
} // namespace tarnwick
