// The hub's sample state for previews: every everyday module has something to show.
#include <TarnwickBarCore/Everyday/BarEveryday.h>

#include <TarnwickBarCore/Everyday/BarSunMoonText.h>

#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// Has to stay a well-formed UUID: demoNote() dereferences the parsed value without a check.
constexpr std::string_view demoNoteID = "0B6E2A57-6D8F-4C1A-9E3B-2F5D7A1C9E40";
constexpr std::string_view demoReminderList = "Reminders";
// Shorter than demoHours, so demoWeather() wraps around: index 8 takes the first symbol again and
// index 11 the fourth.
constexpr std::array<std::string_view, 8> hourSymbols { "sun.max.fill", "sun.max.fill",
    "cloud.sun.fill", "cloud.sun.fill", "cloud.fill", "cloud.drizzle.fill", "cloud.fill",
    "moon.stars.fill" };
constexpr int demoHours = 12;

struct DemoDay
{
    double low;
    double high;
    std::string_view symbol;
    double precipitationChance;
};

constexpr std::array<DemoDay, 4> demoDays { {
    { 14, 21, "cloud.sun.fill", 0.1 },
    { 13, 19, "cloud.drizzle.fill", 0.6 },
    { 12, 18, "cloud.fill", 0.2 },
    { 15, 23, "sun.max.fill", 0.0 },
} };

// The calendar has no hour unit: the hour starts `minute` minutes before the minute does.
Date startOfHour(Date now, const IcuCalendar &calendar)
{
    // At 14:37:20 the minute starts at 14:37:00, and taking off 37 times 60 seconds gives
    // 14:00:00. Starting from the minute drops the seconds, which subtracting from now would keep.
    const auto minute = calendar.interval(CalendarUnit::minute, now);
    // Without a minute interval the hour can't be found, so the forecast hours then start at now
    // itself.
    if (!minute)
        return now;
    return minute->start.adding(-60.0 * static_cast<double>(calendar.fields(now).minute));
}

QuickNote demoNote(Date now)
{
    return QuickNote(*UUID::fromString(demoNoteID),
        "Call the printer about Friday's proofs\nBring the blue folder\n"
        "Ask Jonas about the launch date",
        now.adding(-3600), now.adding(-600), false);
}

SharedToDoList demoToDos()
{
    SharedToDoList list;
    list.id = UUID::random();
    // Only the first entry names std::pair: the element type of the braced list is deduced from
    // it, and the plain braces after it convert to that type.
    for (const auto &[title, done] : { std::pair { "Send the invoice", false },
             { "Book the dentist", false }, { "Water the plants", false },
             { "Reply to Jonas", true } })
        list.items.push_back({ UUID::random(), title, done });
    return list;
}

std::vector<SharedCountdown> demoCountdowns(Date now, const IcuCalendar &calendar)
{
    // The days are counted in the calendar passed in, but the countdowns are made with a Gregorian
    // one in the same time zone; the countdown item reads them with a Gregorian calendar too.
    const IcuCalendar gregorian = IcuCalendar::gregorian(calendar.timeZone());
    const auto daysAhead = [&](int days) {
        // A date the calendar can't compute falls back to now, so the sample still gets its
        // countdown.
        return calendar.adding(CalendarUnit::day, days, now).value_or(now);
    };
    return {
        SharedCountdown::make("Holiday", daysAhead(12), now, false, gregorian),
        SharedCountdown::make("Mum's birthday", daysAhead(40), now, true, gregorian),
    };
}

std::vector<SharedShelf::Item> demoShelf(Date now)
{
    const SharedShelf::Bytes placeholder(1, '\x01');
    // The second item is dated a minute before the first, so the list runs from newest to oldest.
    return {
        { UUID::random(), placeholder, "Launch plan.odp", now, false,
            "/home/demo/Documents/Launch plan.odp" },
        { UUID::random(), placeholder, "Hero shot.png", now.adding(-60), false,
            "/home/demo/Pictures/Hero shot.png" },
    };
}

std::vector<AccessoryBattery> demoDevices()
{
    using Role = AccessoryBattery::Part::Role;
    return {
        AccessoryBattery("airpods", "Earbuds", AccessoryBatteryKind::airpodsPro,
            { { Role::left, 64, false }, { Role::right, 61, false },
                { Role::chargingCase, 88, false } }),
        AccessoryBattery(
            "mouse", "Wireless Mouse", AccessoryBatteryKind::magicMouse, { { Role::main, 42, false } }),
        AccessoryBattery("keyboard", "Wireless Keyboard", AccessoryBatteryKind::magicKeyboard,
            { { Role::main, 90, false } }),
    };
}

// Covers three cases: one due before today, one two hours ahead with a time of day, and one due
// today without a time. The first gives the option that includes overdue reminders something to
// act on.
std::vector<BarReminder> demoReminders(Date now, Date today)
{
    const auto reminder = [](std::string id, std::string title, Date due, bool hasTime,
                              AgendaColor colour) {
        return BarReminder { std::move(id), std::move(title), due, hasTime,
            std::string(demoReminderList), colour, false };
    };
    return {
        reminder("r1", "Pay the electricity bill", today.adding(-86400), false, { 0.9, 0.28, 0.3 }),
        reminder("r2", "Pick up the dry cleaning", now.adding(7200), true, { 0.04, 0.52, 1.0 }),
        reminder("r3", "Stretch", today, false, { 0.2, 0.7, 0.4 }),
    };
}

} // namespace

BarEverydayState BarEveryday::demoState(Date now, const IcuCalendar &calendar)
{
    const Date today = calendar.startOfDay(now);
    BarEverydayState state;
    state.notes = { demoNote(now) };
    // Read back from the stored list, so the notes have to be set first and must not be empty.
    state.noteID = state.notes.front().id;
    state.todoList = demoToDos();
    state.countdowns = demoCountdowns(now, calendar);
    state.stopwatch
        = SharedStopwatch { BarStopwatchText::stopwatchID(), now.adding(-42), 180, {}, std::nullopt };
    state.shelf = demoShelf(now);
    state.colours = { "#3A7BD5", "#E93D82", "#30A46C", "#F5A524", "#6E56CF", "#12A594" };
    state.isDark = false;
    state.devices = demoDevices();
    state.devicesRead = true;
    // Without granted access the reminders item shows its bare symbol and ignores the list set
    // below.
    state.remindersAccess = AgendaAccess::granted;
    state.reminders = demoReminders(now, today);
    // The eject item is hidden while there are no drives, so the sample needs at least one.
    state.drives = {
        ExternalDrive("/media/demo/Photos", "Photos", 640'000'000'000, 2'000'000'000'000),
        ExternalDrive("/media/demo/Backup", "Backup", 212'000'000'000, 1'000'000'000'000),
    };
    state.place = BarResolvedPlace::sample();
    state.weather = demoWeather(now, calendar);
    state.weatherStatus = BarWeatherStatus::loaded;
    return state;
}

BarWeatherReport BarEveryday::demoWeather(Date now, const IcuCalendar &calendar)
{
    BarWeatherReport report;
    report.temperature = 19.4;
    report.symbol = "cloud.sun.fill";
    report.condition = "Partly Cloudy";
    report.fetched = now;
    const Date baseHour = startOfHour(now, calendar);
    for (int index = 0; index < demoHours; ++index) {
        // The sine draws a gentle curve around 19 degrees: index 0 gives 19, index 5 about 22 and
        // index 11 about 17.5.
        report.hours.push_back({ baseHour.adding(3600.0 * index),
            19 + 3 * std::sin(index / 3.0),
            std::string(hourSymbols[static_cast<std::size_t>(index) % hourSymbols.size()]), 0 });
    }
    const Date today = calendar.startOfDay(now);
    for (std::size_t index = 0; index < demoDays.size(); ++index) {
        const DemoDay &day = demoDays[index];
        // Steps by calendar days, not by 86400 seconds, so a day made shorter or longer by a clock
        // change still gives the right date.
        const Date date = calendar.adding(CalendarUnit::day, static_cast<int64_t>(index), today)
                              .value_or(today);
        report.days.push_back(
            { date, day.low, day.high, std::string(day.symbol), day.precipitationChance });
    }
    return report;
}

} // namespace tarnwick
