/*
 * Checks the models behind four bar panels (timers, world clocks, calendar and now playing) by
 * feeding them fixed input and comparing the finished texts, tones, flags and row order they
 * return. Time is passed in as an argument or stored in the input, with one fixed morning as the
 * base, and the language and zone are pinned where a model takes them, so expected strings such as
 * "8:01 AM" can be written out literally. Small builders make a timer, an event or a playing track
 * relative to that morning, and a wrapper for timers and another for the calendar supply the
 * remaining arguments. The tests share only constants and builders, so they can run in any order.
 */
#include <TarnwickBarCore/Panels/BarCalendarListModel.h>
#include <TarnwickBarCore/Panels/BarClocksPanelModel.h>
#include <TarnwickBarCore/Panels/BarNowPlayingCardModel.h>
#include <TarnwickBarCore/Panels/BarTimersPanelModel.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

constexpr const char *english = "en_US";
// Passed as the zone of the timer, clock and calendar models, so the 08:00 of the base moment is
// also the local time in the expected texts. The day words and offsets of the clock rows are
// measured from it as well.
constexpr const char *utc = "UTC";
// 2027-01-15 08:00:00 UTC, a Friday.
constexpr Date morning { 1'800'000'000.0 };
constexpr double minute = 60;
constexpr double hour = 3600;

// "T3": built by appending, since GCC's optimiser misreads a literal plus a temporary.
std::string numbered(std::string prefix, int index)
{
    prefix += std::to_string(index);
    return prefix;
}

// MARK: - Timers

SharedTimer timer(SharedTimer::Phase phase, double endsIn, std::optional<std::string> label = {},
    double length = 25 * minute)
{
    // The end is overwritten below, so the length does not decide when the timer ends. It shows up
    // in the ring's fraction and in the name of a timer without a label: 25 minutes with 90
    // seconds left gives 90 / 1500.
    SharedTimer made = SharedTimer::make(length, std::move(label), morning.adding(-minute));
    made.phase = phase;
    // A paused timer holds the seconds left and has no end date, while the other phases hold an
    // end date. Here endsIn therefore means time left for a paused timer and an offset from the
    // base morning otherwise, where a negative value lies in the past.
    if (phase == SharedTimer::Phase::paused) {
        made.endDate.reset();
        made.pausedRemaining = endsIn;
    } else {
        made.endDate = morning.adding(endsIn);
    }
    // Must follow the assignment of the end date, which it copies. With endsIn at -10 the timer
    // finished ten seconds before the base morning.
    if (phase == SharedTimer::Phase::finished)
        made.finishedAt = made.endDate;
    return made;
}

// Builds the model at the base morning. Tests that need another moment, such as one second later,
// call make directly.
BarTimersPanelModel timersModel(
    const std::vector<SharedTimer> &timers, const std::vector<std::int64_t> &presets = { 1, 5 })
{
    return BarTimersPanelModel::make(timers, presets, morning, english, utc);
}

TEST(BarTimersPanelModel, withoutTimersShowsTheEmptyStateAndNoDetail)
{
    const auto model = timersModel({});
    EXPECT_TRUE(model.isEmpty);
    EXPECT_EQ(model.detail, std::nullopt);
    EXPECT_TRUE(model.rows.empty());
}

TEST(BarTimersPanelModel, theDetailCountsOnlyRunningTimers)
{
    const auto model = timersModel({ timer(SharedTimer::Phase::running, 90),
        timer(SharedTimer::Phase::paused, 30), timer(SharedTimer::Phase::finished, -10) });
    EXPECT_EQ(model.detail, "1 running");
    EXPECT_FALSE(model.isEmpty);

    // Each resting timer is also tried alone, because the mixed list above cannot show that a
    // count of zero leaves the detail out instead of reading "0 running".
    for (const auto &resting :
        { timer(SharedTimer::Phase::paused, 30), timer(SharedTimer::Phase::finished, -10) }) {
        const auto alone = timersModel({ resting });
        EXPECT_EQ(alone.detail, std::nullopt) << "a paused or finished timer is not running";
        EXPECT_FALSE(alone.isEmpty) << "it keeps its row";
    }
}

TEST(BarTimersPanelModel, listsFiveTimersInDisplayOrder)
{
    std::vector<SharedTimer> timers;
    // Later indexes end sooner: T0 has 600 seconds left and T6 has 240. The input is thus in the
    // reverse of the expected order, and a model that kept the given order would fail.
    for (int index = 0; index < 7; ++index)
        timers.push_back(timer(SharedTimer::Phase::running, 600 - index * 60, numbered("T", index)));
    // Added last but expected first: a finished timer goes ahead of the running ones. It takes one
    // of the five rows, which leaves four for T6 to T3, and T2, T1 and T0 get none.
    timers.push_back(timer(SharedTimer::Phase::finished, -5, "Done one"));
    const auto model = timersModel(timers);
    EXPECT_EQ(model.detail, "7 running") << "the running timers past the rows count too";
    // Stops the test on a wrong count, since comparing the names would then say little. The five
    // names expected below also pin the limit to five.
    ASSERT_EQ(model.rows.size(), BarTimersPanelModel::rowLimit);
    std::vector<std::string> names;
    for (const auto &row : model.rows)
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string> { "Done one", "T6", "T5", "T4", "T3" }));
}

TEST(BarTimersPanelModel, rowsShowEachPhasesCaptionFigureAndRing)
{
    // The input order differs from the row order on purpose. Expected are the finished timer, then
    // the running ones by time left (30 seconds before 90), then the paused one, and the indexes
    // below rely on that.
    const auto model = timersModel({ timer(SharedTimer::Phase::running, 90, "Tea"),
        timer(SharedTimer::Phase::paused, 5 * minute), timer(SharedTimer::Phase::finished, -10, "Eggs"),
        timer(SharedTimer::Phase::running, 30, "Empty", 0) });
    ASSERT_EQ(model.rows.size(), 4u);
    const auto &finished = model.rows[0];
    EXPECT_EQ(finished.caption, "Done");
    EXPECT_EQ(finished.figure, "Done");
    EXPECT_EQ(finished.figureTone, BarTimersPanelModel::Tone::orange);
    EXPECT_EQ(finished.fraction, 0);

    // The length of zero would be the divisor of the fraction, so this row covers the case where
    // dividing would give no usable number.
    const auto &empty = model.rows[1];
    EXPECT_EQ(empty.fraction, 0) << "a timer without length shows an empty ring";

    // The end is at 8:01:30, and the caption drops the seconds, while the figure keeps them as
    // "1:30".
    const auto &running = model.rows[2];
    EXPECT_EQ(running.name, "Tea");
    EXPECT_EQ(running.caption, "Ends at 8:01 AM");
    EXPECT_EQ(running.figure, "1:30");
    EXPECT_EQ(running.figureTone, BarTimersPanelModel::Tone::ink);
    EXPECT_DOUBLE_EQ(running.fraction, 90 / (25 * minute));
    EXPECT_EQ(running.stopLabel, "Stop Tea");

    // This timer has no label, so its name comes from its 25-minute length. The ring is 300
    // seconds left out of 1500, which is 0.2.
    const auto &paused = model.rows[3];
    EXPECT_EQ(paused.name, "25 min timer");
    EXPECT_EQ(paused.caption, "Paused");
    EXPECT_EQ(paused.figure, "5:00");
    EXPECT_EQ(paused.figureTone, BarTimersPanelModel::Tone::tertiary);
    EXPECT_DOUBLE_EQ(paused.fraction, 0.2);
}

// A second later only the time left and the ring differ: the panel keeps its rows. A timer that
// finishes, pauses, comes or goes, or is renamed has them made again.
TEST(BarTimersPanelModel, theRowsStayTheSameWhileOnlyTheTimeLeftMoves)
{
    using Phase = SharedTimer::Phase;
    const std::vector<SharedTimer> shown { timer(Phase::running, 90, "Tea"), timer(Phase::running, 300) };
    const auto before = timersModel(shown);
    const auto later = BarTimersPanelModel::make(shown, { 1, 5 }, morning.adding(1), english, utc);
    // Proves that the two row lists really differ. Without it, sameRows could pass below merely
    // because the lists were equal.
    ASSERT_NE(later.rows, before.rows);
    EXPECT_TRUE(BarTimersPanelModel::sameRows(before.rows, later.rows));

    auto finished = shown;
    finished[0].phase = Phase::finished;
    finished[0].finishedAt = finished[0].endDate;
    auto paused = shown;
    // Uses the timer's own pause, which reports whether it took effect. If it did not, the copy
    // would still be running and the check below would test nothing.
    ASSERT_TRUE(paused[1].pause(morning));
    auto renamed = shown;
    renamed[0].label = "Coffee";
    auto fewer = shown;
    fewer.pop_back();
    auto other = shown;
    // Same phase, length, end and missing label as the timer it replaces, yet it must count as
    // another one. Comparing only what a row displays would not be enough for sameRows.
    other[1] = timer(Phase::running, 300);
    for (const auto &[name, changed] : { std::pair { "finished", finished }, std::pair { "paused", paused },
             std::pair { "renamed", renamed }, std::pair { "fewer", fewer }, std::pair { "another", other } })
        EXPECT_FALSE(BarTimersPanelModel::sameRows(before.rows, timersModel(changed).rows)) << name;
}

TEST(BarTimersPanelModel, presetsReadTheirLengthAndSkipLengthsUnderAMinute)
{
    struct Case
    {
        std::vector<std::int64_t> presets;
        std::vector<std::string> labels;
        int columns;
    };
    // Lengths from 60 minutes on are labelled in whole hours, rounded down: 90 reads "1 hr" and
    // 119 does too. Zero and negative lengths are dropped before the columns are counted, so { 0,
    // -5, 15 } gives one column. No presets still give one column, up to four share a single line,
    // and five go to three columns, as three and two.
    const std::vector<Case> cases {
        { {}, {}, 1 },
        { { 1, 5, 10, 25 }, { "1 min", "5 min", "10 min", "25 min" }, 4 },
        { { 45, 59, 60, 90 }, { "45 min", "59 min", "1 hr", "1 hr" }, 4 },
        { { 119, 120, 150 }, { "1 hr", "2 hr", "2 hr" }, 3 },
        { { 0, -5, 15 }, { "15 min" }, 1 },
        { { 1, 2, 3, 4, 5 }, { "1 min", "2 min", "3 min", "4 min", "5 min" }, 3 },
    };
    for (const auto &row : cases) {
        const auto model = timersModel({}, row.presets);
        std::vector<std::string> labels;
        for (const auto &preset : model.presets)
            labels.push_back(preset.label);
        EXPECT_EQ(labels, row.labels);
        EXPECT_EQ(model.columns, row.columns) << labels.size() << " presets";
    }
    // The spoken label keeps the exact minutes, although the visible label for 90 is the rounded
    // "1 hr".
    EXPECT_EQ(BarTimersPanelModel::preset(90)->accessibilityLabel, "Start a 90-minute timer");
    EXPECT_EQ(BarTimersPanelModel::preset(90)->minutes, 90);
}

// MARK: - World clocks

TEST(BarClocksPanelModel, countsTheKnownCitiesAndListsTheFirstEight)
{
    // A name that matches no known city is dropped without an error. When it is the only one, the
    // model counts as empty and has no detail.
    const auto none = BarClocksPanelModel::make({ "Atlantis, Nowhere" }, morning, english, utc);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.detail, std::nullopt);

    // Two names go in and one is known, so the count and its singular form follow the known
    // cities, not the length of the input.
    const auto one = BarClocksPanelModel::make(
        { "London, United Kingdom", "Atlantis, Nowhere" }, morning, english, utc);
    EXPECT_EQ(one.detail, "1 city");
    ASSERT_EQ(one.rows.size(), 1u);

    // One more than the row limit. The detail still counts all nine, while Cairo, the eighth, is
    // the last row and Lima gets none.
    const std::vector<std::string> nine { "London, United Kingdom", "New York, United States",
        "Tokyo, Japan", "Paris, France", "Berlin, Germany", "Sydney, Australia",
        "Mumbai, India", "Cairo, Egypt", "Lima, Peru" };
    const auto many = BarClocksPanelModel::make(nine, morning, english, utc);
    EXPECT_EQ(many.detail, "9 cities");
    ASSERT_EQ(many.rows.size(), BarClocksPanelModel::rowLimit);
    EXPECT_EQ(many.rows.front().name, "London");
    EXPECT_EQ(many.rows.back().name, "Cairo");
}

TEST(BarClocksPanelModel, rowsSayDayOrNightTheDayWordTheOffsetAndTheTime)
{
    struct Case
    {
        std::string city;
        Date now;
        std::string symbol;
        std::string caption;
        std::string time;
    };
    // Offsets and day words are relative to the UTC zone passed in. Mumbai at 22:00 UTC on Friday
    // is 3:30 on Saturday, hence "Tomorrow", and New York at 04:00 UTC is 23:00 on Thursday, hence
    // "Yesterday". The two last London rows sit on either side of the evening edge: 5:59 PM is
    // still day, 6:00 PM is night. Negative offsets use the minus sign U+2212, not a hyphen.
    const std::vector<Case> cases {
        { "London, United Kingdom", morning, "sun.max", "Same time", "8:00 AM" },
        { "Tokyo, Japan", morning, "sun.max", "+9 hr", "5:00 PM" },
        { "Mumbai, India", morning.adding(14 * hour), "moon", "Tomorrow, +5 hr 30 min",
            "3:30 AM" },
        { "New York, United States", morning.adding(-4 * hour), "moon",
            "Yesterday, \u22125 hr", "11:00 PM" },
        { "London, United Kingdom", morning.adding(10 * hour - minute), "sun.max", "Same time",
            "5:59 PM" },
        { "London, United Kingdom", morning.adding(10 * hour), "moon", "Same time", "6:00 PM" },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.city);
        const auto model = BarClocksPanelModel::make({ row.city }, row.now, english, utc);
        ASSERT_EQ(model.rows.size(), 1u);
        EXPECT_EQ(model.rows.front().symbol, row.symbol);
        EXPECT_EQ(model.rows.front().caption, row.caption);
        EXPECT_EQ(model.rows.front().time, row.time);
    }
}

// MARK: - Calendar

AgendaEvent event(std::string title, Date start, double length, bool allDay = false)
{
    AgendaEvent made;
    // The id is copied before the title is moved from; swapping the two would leave the id with a
    // moved-from string. Events with equal titles share an id, so give events in one test
    // different titles.
    made.id = title;
    made.title = std::move(title);
    made.start = start;
    made.end = start.adding(length);
    made.isAllDay = allDay;
    return made;
}

BarCalendarListModel calendarModel(AgendaAccess access, std::vector<AgendaEvent> events,
    Date now = morning)
{
    // Only the access and the events are set, and the other fields keep their defaults. A test
    // that needs the cut flag fills in its own state.
    BarFamilyState state;
    state.calendarAccess = access;
    state.events = std::move(events);
    return BarCalendarListModel::make(state, now, {}, IcuCalendar::gregorian(utc), english, utc);
}

std::vector<std::string> titles(const std::vector<BarCalendarListModel::Row> &rows)
{
    std::vector<std::string> found;
    for (const auto &row : rows)
        found.push_back(row.event.title);
    return found;
}

TEST(BarCalendarListModel, eachAccessStateShowsItsOwnPanel)
{
    struct Case
    {
        AgendaAccess access;
        BarCalendarListModel::Shows shows;
        std::string title;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases {
        { AgendaAccess::unknown, BarCalendarListModel::Shows::askForAccess, "Calendar", {} },
        { AgendaAccess::notAsked, BarCalendarListModel::Shows::askForAccess, "Calendar", {} },
        { AgendaAccess::denied, BarCalendarListModel::Shows::accessOff, "Calendar", {} },
        { AgendaAccess::granted, BarCalendarListModel::Shows::clear, "Today",
            "Friday, January 15" },
    };
    // Lies an hour after the base morning, so it would be listed today if access were ignored. It
    // is passed in the three cases without access, while the granted case gets no events and so
    // shows the clear state.
    const std::vector<AgendaEvent> events { event("Hidden", morning.adding(hour), hour) };
    for (const auto &row : cases) {
        const auto model = calendarModel(row.access, row.access == AgendaAccess::granted
                ? std::vector<AgendaEvent> {}
                : events);
        EXPECT_EQ(model.shows, row.shows);
        EXPECT_EQ(model.title, row.title);
        EXPECT_EQ(model.detail, row.detail);
        EXPECT_TRUE(model.today.empty()) << "no events are read without access";
    }
}

// Runs each access state with and without events, because the flag must depend on the access alone
// and not on whether there is something to list.
TEST(BarCalendarListModel, aReadThatLeftEventsOutIsSaidOnlyWithAccess)
{
    for (const auto access : { AgendaAccess::granted, AgendaAccess::denied }) {
        for (const bool withEvents : { false, true }) {
            BarFamilyState state;
            state.calendarAccess = access;
            state.calendarCut = true;
            if (withEvents)
                state.events = { event("Standup", morning.adding(hour), hour) };
            const auto model
                = BarCalendarListModel::make(state, morning, {}, IcuCalendar::gregorian(utc), english, utc);
            EXPECT_EQ(model.isCut, access == AgendaAccess::granted) << withEvents;
        }
    }
    // With access but without a cut read the flag stays off, so access by itself does not raise
    // it.
    EXPECT_FALSE(calendarModel(AgendaAccess::granted, {}).isCut);
}

TEST(BarCalendarListModel, todayShowsSixRowsThenTheRestAsOverflow)
{
    // Six fills the rows exactly and must give no overflow text, while eight leaves two over. The
    // last of the eight starts at 4 PM, so all of them fall on the same day.
    for (const int count : { 6, 8 }) {
        std::vector<AgendaEvent> events;
        for (int index = 0; index < count; ++index)
            events.push_back(event(numbered("E", index), morning.adding((index + 1) * hour), 30 * minute));
        const auto model = calendarModel(AgendaAccess::granted, events);
        EXPECT_EQ(model.shows, BarCalendarListModel::Shows::events);
        EXPECT_EQ(model.today.size(), 6u);
        EXPECT_EQ(model.overflow, count == 8 ? std::optional<std::string>("2 more in Calendar")
                                             : std::nullopt);
    }
}

TEST(BarCalendarListModel, endedEventsDropOutWhileAllDayAndCurrentOnesStay)
{
    // With 8:00 as now, "Ended" ran from 7:25 to 7:55, the all-day event covers midnight to
    // midnight, "Standup" runs from 7:50 to 8:20 and "Lunch" starts at noon. An event that has
    // begun stays until its end has passed.
    const auto model = calendarModel(AgendaAccess::granted,
        { event("Ended", morning.adding(-35 * minute), 30 * minute),
            event("Holiday", morning.adding(-8 * hour), 24 * hour, true),
            event("Standup", morning.adding(-10 * minute), 30 * minute),
            event("Lunch", morning.adding(4 * hour), hour) });
    EXPECT_EQ(titles(model.today), (std::vector<std::string> { "Holiday", "Standup", "Lunch" }));
    EXPECT_EQ(model.today[0].time, "All day");
    EXPECT_TRUE(model.today[0].isCurrent);
    EXPECT_EQ(model.today[1].time, "Now");
    EXPECT_TRUE(model.today[1].isCurrent);
    EXPECT_EQ(model.today[2].time, "12:00 PM");
    EXPECT_FALSE(model.today[2].isCurrent);
    EXPECT_EQ(model.today[2].accessibilityLabel, "Lunch, 12:00 PM");
}

TEST(BarCalendarListModel, tomorrowListsItsFirstThreeAfterAnEmptyToday)
{
    const Date tomorrow = morning.adding(24 * hour);
    // D comes first in the input but starts at noon, after A, B and C. The list must therefore be
    // sorted by start before it is cut to three; cutting first would keep D.
    const auto model = calendarModel(AgendaAccess::granted,
        { event("D", tomorrow.adding(4 * hour), hour), event("A", tomorrow, hour),
            event("B", tomorrow.adding(hour), hour), event("C", tomorrow.adding(2 * hour), hour),
            event("E", tomorrow.adding(5 * hour), hour) });
    EXPECT_EQ(model.shows, BarCalendarListModel::Shows::events);
    EXPECT_TRUE(model.today.empty()) << "the note stands in for today";
    EXPECT_EQ(titles(model.tomorrow), (std::vector<std::string> { "A", "B", "C" }));
}

// MARK: - Now playing

NowPlayingSource source(bool playing = true)
{
    NowPlayingSource made;
    made.appID = "org.example.Player";
    made.appName = "Player";
    made.title = "Night Drive";
    made.artist = "Band";
    made.isPlaying = playing;
    made.duration = 210;
    made.elapsed = 62;
    // The moment at which the 62 seconds elapsed were measured. Progress at a later time adds what
    // has passed since then, so the tests count their offsets from the same morning.
    made.stamp = morning;
    // There is no command for the previous track, which is what turns off canGoBack in the test
    // below while canGoForward stays on.
    made.commands = { NowPlayingSource::play, NowPlayingSource::pause, NowPlayingSource::nextTrack };
    return made;
}

TEST(BarNowPlayingCardModel, nothingPlayingShowsTheEmptyStateWithoutDetail)
{
    const auto model = BarNowPlayingCardModel::make(std::nullopt);
    EXPECT_FALSE(model.track);
    EXPECT_EQ(model.detail(), std::nullopt);
}

TEST(BarNowPlayingCardModel, aTrackNamesItsPlayerAndItsControls)
{
    const auto playing = BarNowPlayingCardModel::make(source());
    // The pointer-like track is dereferenced in the lines that follow, so the test has to stop
    // here if there is none.
    ASSERT_TRUE(playing.track);
    EXPECT_EQ(playing.detail(), "Player");
    EXPECT_EQ(playing.track->rowHelp(), "Open Player");
    EXPECT_EQ(playing.track->accessibilityLabel(), "Night Drive, Band");
    EXPECT_EQ(playing.track->playPauseSymbol(), "pause.fill");
    EXPECT_EQ(playing.track->playPauseLabel(), "Pause");
    // A playing track asks for a redraw each second to move its time along; a paused one, whose
    // time stands still, asks for 3600.
    EXPECT_EQ(playing.track->redrawInterval(), 1);
    EXPECT_TRUE(playing.track->canGoForward);
    EXPECT_FALSE(playing.track->canGoBack) << "no previous track, no skipping back";

    // Covers both kinds of missing text: a player name that is absent and an artist that is
    // present but empty. The first falls back to a general phrase, the second must leave no
    // dangling comma in the label.
    auto anonymous = source(false);
    anonymous.appName.reset();
    anonymous.artist = "";
    const auto paused = BarNowPlayingCardModel::make(anonymous);
    EXPECT_EQ(paused.detail(), std::nullopt);
    EXPECT_EQ(paused.track->rowHelp(), "Open the player");
    EXPECT_EQ(paused.track->accessibilityLabel(), "Night Drive") << "an empty artist is none";
    EXPECT_EQ(paused.track->playPauseSymbol(), "play.fill");
    EXPECT_EQ(paused.track->playPauseLabel(), "Play");
    EXPECT_EQ(paused.track->redrawInterval(), 3600);
}

TEST(BarNowPlayingProgress, followsThePlaybackBetweenUpdatesWithinTheTrack)
{
    struct Case
    {
        bool playing;
        double elapsed;
        std::optional<double> duration;
        double later;
        std::optional<std::string> elapsedText;
        std::string remainingText;
    };
    // While playing, the elapsed time is the stored value plus the time since the stamp, kept
    // between zero and the duration. 62 + 5 is 1:07 with 143 seconds left, 200 + 60 stops at 210,
    // and a clock 100 seconds behind the stamp stops at zero. A paused track stays at 62 however
    // late it is. Without a duration, or with one of zero, there is no progress at all, marked
    // here by an absent elapsedText.
    const std::vector<Case> cases {
        { true, 62, 210, 5, "1:07", "\u22122:23" },
        { true, 0, 210, 0, "0:00", "\u22123:30" },
        { true, 200, 210, 60, "3:30", "\u22120:00" },
        { true, 62, 210, -100, "0:00", "\u22123:30" },
        { false, 62, 210, 600, "1:02", "\u22122:28" },
        { true, 62, std::nullopt, 5, std::nullopt, "" },
        { true, 62, 0, 5, std::nullopt, "" },
    };
    for (const auto &row : cases) {
        auto playing = source(row.playing);
        playing.elapsed = row.elapsed;
        playing.duration = row.duration;
        const auto progress = BarNowPlayingProgress::at(
            BarNowPlayingTrack::from(playing), morning.adding(row.later));
        // Compares presence first and ends the test on a mismatch, so the texts below are read
        // only when both the progress and its expected value exist.
        ASSERT_EQ(progress.has_value(), row.elapsedText.has_value()) << row.elapsed;
        if (!progress)
            continue;
        EXPECT_EQ(progress->elapsed, *row.elapsedText);
        EXPECT_EQ(progress->remaining, row.remainingText);
    }
    const auto label = BarNowPlayingProgress::at(BarNowPlayingTrack::from(source(false)), morning);
    EXPECT_EQ(label->accessibilityLabel, "1:02 of 3:30");
}

// The hour form begins at exactly 3600 seconds, and minutes are then padded to two digits.
// Fractions are cut off, not rounded: 3725.9 is 1 hour, 2 minutes and 5.9 seconds and reads
// "1:02:05". Negative, NaN and infinite values all read "0:00", since the last two have no whole
// number of seconds to convert.
TEST(BarNowPlayingProgress, timeTextsSwitchToHoursAndSurviveOddValues)
{
    EXPECT_EQ(nowPlayingTimeText(3599), "59:59");
    EXPECT_EQ(nowPlayingTimeText(3600), "1:00:00");
    EXPECT_EQ(nowPlayingTimeText(3725.9), "1:02:05");
    EXPECT_EQ(nowPlayingTimeText(-3), "0:00");
    EXPECT_EQ(nowPlayingTimeText(std::numeric_limits<double>::quiet_NaN()), "0:00");
    EXPECT_EQ(nowPlayingTimeText(std::numeric_limits<double>::infinity()), "0:00");
}

} // namespace
} // namespace tarnwick
