/*
 * Checks how stored reminders become bar reminders and how the panel model turns a state into a
 * body, a count and a list of rows. The conversion tests use a London calendar, since its clock
 * change shows whether wall-clock times survive. The panel tests pass a fixed moment and a UTC
 * calendar to the model, so their results don't depend on the machine's clock or zone.
 */
#include <Support/VirtualTime.h>
#include <TarnwickBarCore/Everyday/BarRemindersEngine.h>
#include <TarnwickBarCore/Panels/BarRemindersPanelModel.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Model = BarRemindersPanelModel;

// The virtual loop's start: 2027-01-15 08:00:00 UTC, a Friday.
constexpr Date morning = ManualLoop::defaultStart;

IcuCalendar utc()
{
    return IcuCalendar::gregorian("UTC");
}

// Gives a reminder that has a list without a colour and is not completed; a test changes single
// fields afterwards.
EventStoreReminder stored(const std::string &id, std::string title, ReminderDueComponents due)
{
    return { id, std::move(title), due, EventStoreCalendar { "list", "Home", std::nullopt },
        false };
}

// The id doubles as the title, so one short string is enough to tell rows apart.
BarReminder dueReminder(const std::string &id, Date due, bool hasTime)
{
    return { id, id, due, hasTime, "Reminders", std::nullopt, false };
}

TEST(RemindersConversion, fillsMissingTitlesAndListsAndKeepsTheWallClockTime)
{
    const IcuCalendar london = IcuCalendar::gregorian("Europe/London");
    // Title, due date and list are all missing, which drives every fallback checked below in one
    // conversion.
    EventStoreReminder bare { "x", std::nullopt, std::nullopt, std::nullopt, true };
    const BarReminder made = BarRemindersEngine::reminder(bare, london);
    EXPECT_EQ(made.title, "Reminder");
    EXPECT_EQ(made.listTitle, "Reminders");
    EXPECT_EQ(made.listColor, std::nullopt);
    EXPECT_EQ(made.due, std::nullopt);
    EXPECT_FALSE(made.hasTime);
    EXPECT_TRUE(made.isCompleted);

    EventStoreReminder timed = stored("t", "T", { 2027, 3, 28, 9, 30 });
    // The stored colour has a fourth component that the converted colour does not carry: { 1, 0,
    // 0, 1 } becomes { 1, 0, 0 }.
    timed.calendar->color = EventStoreColor { 1, 0, 0, 1 };
    const BarReminder summer = BarRemindersEngine::reminder(timed, london);
    EXPECT_TRUE(summer.hasTime);
    EXPECT_EQ(summer.listTitle, "Home");
    EXPECT_EQ(summer.listColor, (AgendaColor { 1, 0, 0 }));
    // The clocks went forward at 01:00 that morning: 09:30 is 08:30 UTC.
    EXPECT_EQ(london.fields(*summer.due).hour, 9);
    EXPECT_EQ(london.fields(*summer.due).minute, 30);
    // Without an hour the minute is not enough to make a time, so the due date falls on the start
    // of that day in the given calendar.
    EXPECT_EQ(BarRemindersEngine::dueDate({ 2027, 3, 28, std::nullopt, 0 }, london),
        london.date(2027, 3, 28));
}

TEST(RemindersPanelModel, choosesTheBodyByTheAccess)
{
    struct Case
    {
        AgendaAccess access;
        Model::Shows withoutReminders;
        Model::Shows withOneDue;
    };
    // Only granted access lets the reminders decide the body. In the other rows both columns are
    // equal, so a reminder held in the state must not show through.
    for (const Case &row : std::vector<Case> {
             { AgendaAccess::unknown, Model::Shows::askForAccess, Model::Shows::askForAccess },
             { AgendaAccess::notAsked, Model::Shows::askForAccess, Model::Shows::askForAccess },
             { AgendaAccess::denied, Model::Shows::accessOff, Model::Shows::accessOff },
             { AgendaAccess::granted, Model::Shows::nothingDue, Model::Shows::reminders } }) {
        BarEverydayState state;
        state.remindersAccess = row.access;
        const auto empty = Model::make(state, true, morning, utc());
        EXPECT_EQ(empty.shows, row.withoutReminders);
        EXPECT_EQ(empty.detail, std::nullopt);
        state.reminders = { dueReminder("a", morning, false) };
        EXPECT_EQ(Model::make(state, true, morning, utc()).shows, row.withOneDue);
    }
}

TEST(RemindersPanelModel, showsEightRowsAndCountsTheRest)
{
    BarEverydayState state;
    state.remindersAccess = AgendaAccess::granted;
    // Ids run from "a" to "k", so all eleven reminders are distinct, and each is due on the
    // current day without a time.
    for (int index = 0; index < 11; ++index)
        state.reminders.push_back(dueReminder(
            std::string(1, static_cast<char>('a' + index)), utc().startOfDay(morning), false));
    auto model = Model::make(state, true, morning, utc(), "en_US");
    EXPECT_EQ(model.detail, "11 due");
    EXPECT_EQ(model.rows.size(), 8u);
    // The detail counts all reminders, not just the rows: 11 due less 8 shown leaves 3.
    EXPECT_EQ(model.more, "3 more in Reminders");

    // Exactly eight is the boundary: all rows still fit, so the line about further reminders must
    // disappear instead of reading 0.
    state.reminders.resize(8);
    model = Model::make(state, true, morning, utc(), "en_US");
    EXPECT_EQ(model.rows.size(), 8u);
    EXPECT_EQ(model.more, std::nullopt);
}

} // namespace
} // namespace tarnwick
