/*
 * Checks the functions that turn shared documents into what a view shows: the order of notes, a
 * note's title and body, the stopwatch to display and the timeline of timers. The helpers build
 * documents at fixed offsets from one start date, so no result depends on the real time. Most
 * tests walk a table of cases and print the case's name or text when it fails. The functions get
 * all their input as arguments, so the cases do not affect each other.
 */
#include <TarnwickKit/Focus/FamilyDocumentView.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

UUID viewId(std::string_view text)
{
    return UUID::fromString(text).value();
}

constexpr Date viewStart = Date::fromReferenceSeconds(700'000'000.0); // a 10:00 of its own

// Takes fractions, so a few milliseconds can be written as a part of a minute.
Date minutesAfterStart(double minutes)
{
    return viewStart.adding(minutes * 60);
}

// The modified argument is in seconds after viewStart, and negative values lie before it.
QuickNote viewNote(std::string_view id, std::string text, double modified, bool pinned = false)
{
    return QuickNote(viewId(id), std::move(text), viewStart, viewStart.adding(modified), pinned);
}

// Reduces notes to their texts in order, so that one comparison checks both which notes remain and
// how they are sorted.
std::vector<std::string> viewNoteTexts(const std::vector<QuickNote> &notes)
{
    std::vector<std::string> texts;
    for (const auto &shown : notes)
        texts.push_back(shown.text);
    return texts;
}

TEST(FamilyDocumentView, VisibleNotesLeaveOutBlanksAndSortPinnedLatestThenById)
{
    // The two blank notes carry the latest times, 9 and 3, and must still be left out. "old
    // pinned" is a year old yet precedes the unpinned "fresh". Three notes share the time -5: the
    // id starting with 1 sorts before the one starting with B, and the two with identical ids keep
    // their order in the list.
    const SharedNotes notes({
        viewNote("00000000-0000-0000-0000-000000000001", " \t\n", 9),
        viewNote("00000000-0000-0000-0000-000000000002", "fresh", 0),
        viewNote("00000000-0000-0000-0000-000000000003", "old pinned", -365 * 86400, true),
        viewNote("B0000000-0000-0000-0000-000000000000", "letter id", -5),
        viewNote("10000000-0000-0000-0000-000000000000", "digit id", -5),
        viewNote("00000000-0000-0000-0000-000000000004", "pinned later", 1, true),
        viewNote("10000000-0000-0000-0000-000000000000", "same keys second", -5),
        viewNote("00000000-0000-0000-0000-000000000005", "", 3),
    });
    EXPECT_EQ(viewNoteTexts(FamilyDocumentView::visibleNotes(notes)),
        (std::vector<std::string> {
            "pinned later", "old pinned", "fresh", "digit id", "same keys second", "letter id" }));
    EXPECT_TRUE(FamilyDocumentView::visibleNotes(
        SharedNotes({ viewNote("00000000-0000-0000-0000-000000000001", "\n\n ", 0) }))
                    .empty());
}

TEST(FamilyDocumentView, TitleAndBodySplitAtEveryNewlineCharacter)
{
    struct Case
    {
        const char *text;
        const char *title;
        const char *body;
    };
    // The first case shows the trimming: blank lines between title and body go, and so does the
    // indent of the body's first line, while the space after "eggs" and the indent of "milk" stay.
    // Every kind of newline comes out as "\n" in the body. No-break spaces count as blank, so a
    // line of nothing else cannot be the title.
    const std::vector<Case> cases {
        { "  Groceries\n\n  eggs \n    milk", "Groceries", "eggs \n    milk" },
        { " one line ", "one line", "" },
        { " \n\t\r\n", "", "" },
        { "", "", "" },
        // Each newline character ends a line, so a carriage return and a line feed enclose an
        // empty line.
        { "Title\r\nfirst\r\nsecond\r\n", "Title", "first\n\nsecond" },
        { "Title\r\n\r\nafter a gap\r\nnext", "Title", "after a gap\n\nnext" },
        { "Title\rold mac\u2028separator\u0085next", "Title", "old mac\nseparator\nnext" },
        { "\u00a0\u00a0\nReal title\u00a0", "Real title", "" },
        { "Title\nbody\n\n\ngap kept", "Title", "body\n\n\ngap kept" },
    };
    for (const auto &c : cases) {
        const auto [title, body] = FamilyDocumentView::titleAndBody(c.text);
        EXPECT_EQ(title, c.title) << c.text;
        EXPECT_EQ(body, c.body) << c.text;
    }
}

TEST(FamilyDocumentView, ShownStopwatchPrefersItsOwnThenTheLatestRunning)
{
    const auto own = viewId("00000000-0000-0000-0000-0000000000AA");
    const auto a = viewId("00000000-0000-0000-0000-000000000001");
    const auto b = viewId("00000000-0000-0000-0000-000000000002");
    const auto c = viewId("00000000-0000-0000-0000-000000000003");
    // A stopwatch with a start date is running; the paused ones below have none and only carry
    // banked time.
    const auto running = [](UUID id, double minutes) {
        return SharedStopwatch { id, minutesAfterStart(minutes), 0, {}, std::nullopt };
    };
    const auto paused = [](UUID id, double banked) {
        return SharedStopwatch { id, std::nullopt, banked, {}, std::nullopt };
    };
    const auto shown = [&](std::vector<SharedStopwatch> list) {
        return FamilyDocumentView::shownStopwatch(SharedStopwatches(std::move(list), {}), own).id;
    };
    struct Case
    {
        const char *name;
        std::vector<SharedStopwatch> list;
        UUID expected;
    };
    // An own stopwatch that is reset does not win: in the third case it has 0 banked, so b,
    // started at minute 5, beats a, started at 0. In the fifth case b has no banked time but one
    // lap, which is enough to count as paused, while c with neither is passed over. With only
    // reset stopwatches the answer bears the own id, though the list does not contain it.
    const std::vector<Case> cases {
        { "its own when running", { running(a, 0), running(own, 1), running(b, 2) }, own },
        { "its own when paused", { running(a, 0), paused(own, 3) }, own },
        { "the latest started", { paused(own, 0), running(a, 0), running(b, 5), paused(c, 2) }, b },
        { "the earlier of equal starts", { running(a, 0), running(b, 0) }, a },
        { "the last paused",
            { paused(a, 2), SharedStopwatch { b, {}, 0, { 1.0 }, {} }, paused(c, 0) }, b },
        { "a fresh one when all are reset", { paused(a, 0), paused(b, 0) }, own },
    };
    for (const auto &test : cases)
        EXPECT_EQ(shown(test.list), test.expected) << test.name;
    // Compares the whole value, as the table above looks only at ids.
    const auto fresh
        = FamilyDocumentView::shownStopwatch(SharedStopwatches({ paused(a, 0) }, {}), own);
    EXPECT_EQ(fresh, SharedStopwatch::fresh(own));
}

TEST(FamilyDocumentView, TimersTimelineFinishesThenDropsUnownedTimers)
{
    // The timer is made with a length of 300 seconds, then its end and phase are overwritten, so a
    // case can place the end anywhere, even before the start.
    const auto timerEnding = [](double minutes, std::optional<UUID> owner = std::nullopt,
                                 SharedTimer::Phase phase = SharedTimer::Phase::running) {
        auto timer = SharedTimer::make(300, std::nullopt, viewStart, owner, UUID::random());
        timer.endDate = minutesAfterStart(minutes);
        timer.phase = phase;
        return timer;
    };
    const auto datesOf = [](const SharedTimers &timers, Date until, std::int64_t limit) {
        std::vector<double> minutes;
        for (const auto &moment : FamilyDocumentView::moments(timers, viewStart, until, limit))
            minutes.push_back(moment.date.secondsSince(viewStart) / 60);
        return minutes;
    };
    SharedTimers one;
    one.timers = { timerEnding(5) };
    SharedTimers owned;
    owned.timers = { timerEnding(5, UUID::random()) };
    SharedTimers paused;
    paused.timers = { timerEnding(5, std::nullopt, SharedTimer::Phase::paused) };
    const SharedTimers none;
    // An unowned timer that ends at minute 5 leaves the list 3601 seconds later, at about minute
    // 65.02.
    const double expiry = 5 + 3601.0 / 60;
    struct Case
    {
        // The timers are held by reference, so the documents above must outlive the table.
        const char *name;
        const SharedTimers &timers;
        double untilMinutes;
        std::int64_t limit;
        std::vector<double> minutes;
    };
    // The start is always the first moment, even with a limit of 0 or an end before the start. An
    // end at minute 60 keeps the finish at 5 but cuts off the drop at 65.02, and an end at exactly
    // 5 still includes the finish. The limit counts the start, so 2 leaves only start and finish.
    const std::vector<Case> cases {
        { "finish, then drop", one, 90, 10, { 0, 5, expiry } },
        { "until cuts the drop", one, 60, 10, { 0, 5 } },
        { "until at the end counts", one, 5, 10, { 0, 5 } },
        { "until before the start", one, -1, 10, { 0 } },
        { "limit 2", one, 90, 2, { 0, 5 } },
        { "limit 0", one, 90, 0, { 0 } },
        { "an owned timer stays", owned, 90, 10, { 0, 5 } },
        { "a paused timer never changes", paused, 90, 10, { 0 } },
        { "no timers", none, 90, 10, { 0 } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(datesOf(c.timers, minutesAfterStart(c.untilMinutes), c.limit), c.minutes)
            << c.name;

    // Each moment holds the complete timers as they stand from that date on: running, then
    // finished at minute 5, then gone.
    const auto timeline = FamilyDocumentView::moments(one, viewStart, minutesAfterStart(90), 10);
    EXPECT_EQ(timeline[0].value.timers[0].phase, SharedTimer::Phase::running);
    EXPECT_EQ(timeline[1].value.timers[0].phase, SharedTimer::Phase::finished);
    EXPECT_EQ(timeline[1].value.timers[0].finishedAt, minutesAfterStart(5));
    EXPECT_EQ(timeline[1].value.timers[0].ringer, "");
    EXPECT_TRUE(timeline[2].value.timers.empty());

    SharedTimers together;
    // The second timer ends 8 milliseconds after the first and the third 0.1 milliseconds before
    // the start. Close ends share one moment, so two moments are expected instead of three, and
    // each timer takes the moment's date as its finish. The drops fall after minute 10 and stay
    // out.
    together.timers = { timerEnding(5), timerEnding(5 + 0.008 / 60), timerEnding(-0.0001 / 60) };
    const auto joint = FamilyDocumentView::moments(together, viewStart, minutesAfterStart(10), 10);
    ASSERT_EQ(joint.size(), 2u);
    EXPECT_EQ(joint[0].value.timers[2].phase, SharedTimer::Phase::finished); // due at the start
    EXPECT_EQ(joint[0].value.timers[2].finishedAt, viewStart);
    EXPECT_EQ(joint[1].value.timers[1].finishedAt, minutesAfterStart(5));
}

} // namespace
