/*
 * Checks the slideshow's records and the plain functions behind its timing, history and choice of
 * photos, without timers or real files. The time is passed in, so a fixed moment serves as the
 * clock and the expected waits can be worked out by hand. A wait takes two steps: timerDelay finds
 * the time left and its tolerance, then coalescedWait stretches that to a shared moment.
 */
#include <TarnwickKit/Photos/PhotoSlideshowRecords.h>

#include <gtest/gtest.h>

using namespace tarnwick;
namespace SlideRules = PhotoSlideshowRules;

namespace {

// A multiple of both 5 s and 0.4 s, so the shared moments below fall on round offsets from it.
constexpr Date slideNow { 1'800'000'000.0 };

std::vector<std::filesystem::path> slideFiles(int count)
{
    std::vector<std::filesystem::path> files;
    for (int index = 0; index < count; ++index)
        files.push_back("/photos/" + std::to_string(index) + ".jpg");
    return files;
}

TEST(PhotoSlideshowRules, RecordsCompareAsClientsNeed)
{
    const PhotoSlideshowPhoto a { 1, "/p/a.jpg", nullptr };
    const PhotoSlideshowPhoto again { 2, "/p/a.jpg", nullptr };
    EXPECT_NE(a, again);
    EXPECT_NE((PhotoSlideshowFrame { again, a, false }),
        (PhotoSlideshowFrame { a, std::nullopt, false }));
    EXPECT_NE((PhotoSlideshowFolder { "/p", std::string("bm") }),
        (PhotoSlideshowFolder { "/p", std::nullopt }));
    // filename() of a path with a trailing slash is empty, so the name has to come from the
    // component before it.
    EXPECT_EQ(
        (PhotoSlideshowFolder { "/home/me/Holiday/", std::nullopt }).displayName(), "Holiday");
    EXPECT_EQ(SlideRules::minuteChoices, (std::array<std::int64_t, 5> { 1, 5, 10, 30, 60 }));
}

TEST(PhotoSlideshowRules, MinutesPixelsAndTheTimerDelay)
{
    EXPECT_EQ(SlideRules::clampedMinutes(0), 1);
    EXPECT_EQ(SlideRules::clampedMinutes(-3), 1);
    EXPECT_EQ(SlideRules::clampedMinutes(90), 90);
    EXPECT_EQ(SlideRules::grownPixels(800, 400), 800);
    EXPECT_EQ(SlideRules::grownPixels(400, 800), 800);
    EXPECT_EQ(SlideRules::grownPixels(400, std::nan("")), 400);

    struct Case
    {
        std::int64_t minutes;
        std::optional<double> elapsed;
        SlideRules::Delay delay;
    };
    // The delay is the interval less the time already shown, and its tolerance a tenth of that, at
    // most 5 s: 60 - 45 leaves 15 with 1.5. With no photo shown yet the whole interval counts, and
    // once it has run out the delay stays at 4 s.
    const std::vector<Case> cases {
        { 10, std::nullopt, { 600, 5 } },
        { 1, 45, { 15, 1.5 } },
        { 1, 60, { 4, 0.4 } },
        { 1, 600, { 4, 0.4 } },
    };
    for (const auto &c : cases) {
        const auto shownAt = c.elapsed ? std::optional(slideNow.adding(-*c.elapsed)) : std::nullopt;
        const auto delay = SlideRules::timerDelay(c.minutes, shownAt, slideNow);
        EXPECT_DOUBLE_EQ(delay.delay, c.delay.delay);
        EXPECT_DOUBLE_EQ(delay.tolerance, c.delay.tolerance);
    }
}

TEST(PhotoSlideshowRules, AWaitIsTheDelayStretchedWithinItsToleranceToAMomentOtherTimersShare)
{
    const Date started = slideNow.adding(1.3);
    // The wait may end between 601.3 and 606.3 s after slideNow; the multiple of 5 in there is
    // 605, and 605 - 1.3 = 603.7.
    EXPECT_NEAR(SlideRules::coalescedWait({ 600, 5 }, started), 603.7, 1e-5);
    EXPECT_NEAR(SlideRules::coalescedWait({ 600, 5 }, slideNow), 600, 1e-6);
    EXPECT_NEAR(SlideRules::coalescedWait({ 4, 0.4 }, started), 4.3, 1e-5);
    EXPECT_EQ(SlideRules::coalescedWait({ 4, 0 }, started), 4);
    const Date later = started.adding(2.5);
    EXPECT_NEAR(started.adding(SlideRules::coalescedWait({ 600, 5 }, started)).secondsSince1970,
        later.adding(SlideRules::coalescedWait({ 600, 5 }, later)).secondsSince1970, 1e-5);
}

TEST(PhotoSlideshowRules, HistoryKeepsThirtyAndDropsWhatLiesAhead)
{
    PhotoSlideshowSession full(10);
    full.history = slideFiles(30);
    full.position = 29;
    // The list is full, so the oldest entry makes room and the position stays on the last index.
    SlideRules::pushHistory(full, "/photos/new.jpg");
    EXPECT_EQ(full.history.size(), 30u);
    EXPECT_EQ(full.history.front(), "/photos/1.jpg");
    EXPECT_EQ(full.position, 29);

    PhotoSlideshowSession back(10);
    back.history = slideFiles(10);
    back.position = 3;
    // Entries 0 to 3 stay, 4 to 9 are dropped, and the new one lands at index 4.
    SlideRules::pushHistory(back, "/photos/new.jpg");
    EXPECT_EQ(back.history.size(), 5u);
    EXPECT_EQ(back.position, 4);
    EXPECT_TRUE(SlideRules::canGoBack(back));
    EXPECT_FALSE(SlideRules::canGoForwardInHistory(back));

    PhotoSlideshowSession one(10);
    one.history = slideFiles(1);
    one.position = 0;
    SlideRules::removeHistory(one, 0);
    EXPECT_EQ(one.position, -1);
}

TEST(PhotoSlideshowRules, DemoIndexesAndCandidates)
{
    std::int64_t demoStart = 0;
    std::vector<std::int64_t> starts;
    // -1 asks for a starting index; demoStart carries the count from one session to the next.
    for (int session = 0; session < 4; ++session)
        starts.push_back(SlideRules::nextDemoIndex(-1, 1, 3, demoStart));
    EXPECT_EQ(starts, (std::vector<std::int64_t> { 0, 1, 2, 0 }));
    EXPECT_EQ(SlideRules::nextDemoIndex(0, -1, 3, demoStart), 2);
    EXPECT_EQ(SlideRules::nextDemoIndex(2, 1, 3, demoStart), 0);

    const auto two = slideFiles(2);
    // The photo on show is left out unless it is the only one.
    EXPECT_EQ(SlideRules::candidates(slideFiles(1), "/photos/0.jpg"), slideFiles(1));
    EXPECT_EQ(SlideRules::candidates(two, two[0]), (std::vector<std::filesystem::path> { two[1] }));
    EXPECT_EQ(SlideRules::candidates(two, std::nullopt), two);
    EXPECT_TRUE(SlideRules::candidates({}, std::nullopt).empty());
}

} // namespace
