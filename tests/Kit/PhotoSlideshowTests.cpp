/*
 * Runs the slideshow through whole sessions in virtual time, with real image files in a temporary
 * folder. Starting a session only queues the listing and decoding; running the loop until idle
 * completes them and the photo appears in the client's frame, after which advancing the clock
 * brings the timer's ticks. Tests therefore follow the order start, run the loop, read the frame,
 * advance. Two client ids keep separate sessions in one slideshow, and the last test swaps the
 * loop for a real serial queue.
 */
#include <Support/VirtualTime.h>

#include <TarnwickKit/Photos/PhotoFolder.h>
#include <TarnwickKit/Photos/PhotoSlideshow.h>
#include <TarnwickKit/Activity/TarnwickActivity.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace tarnwick;

namespace {

const std::filesystem::path slideshowFixtures
    = std::filesystem::path(TARNWICK_FIXTURES_DIR) / "photos";

// Holds one slideshow whose background work runs on the test's own loop, so nothing is listed or
// decoded until the loop runs. The queue and the activity are declared before the slideshow and so
// outlive it.
class PhotoSlideshowTest : public test::VirtualTimeTest
{
protected:
    void SetUp() override
    {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders; remove_all clears what an earlier run with the same id may have left.
        root = std::filesystem::temp_directory_path()
            / ("slideshow-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        slideshow = std::make_unique<PhotoSlideshow>(workQueue, activity, clock(), 7);
    }
    void TearDown() override
    {
        // The slideshow is destroyed while its folders still exist, and the files go after it.
        slideshow.reset();
        std::filesystem::remove_all(root);
    }

    // A folder of copies of the fixture photos under the given names, and broken ones.
    PhotoSlideshow::Folder folder(const std::string &name, std::vector<std::string> photos,
        std::vector<std::string> broken = {})
    {
        // Use each name once per test: copy_file throws if the target file is already there.
        const auto path = root / name;
        std::filesystem::create_directories(path);
        const char *sources[] = { "landscape.jpg", "small.png", "rotated.jpg" };
        // The sources repeat after three, whatever the new name's extension, so a fourth photo
        // called 4.png holds the bytes of landscape.jpg.
        for (std::size_t index = 0; index < photos.size(); ++index)
            std::filesystem::copy_file(
                slideshowFixtures / sources[index % 3], path / photos[index]);
        // Such a file is listed by its extension like a photo and fails only when it is decoded.
        for (const auto &file : broken)
            std::ofstream(path / file) << "not a picture";
        return { path.string(), std::nullopt };
    }
    // Null means the client has no entry at all, which is not the same as an idle or empty frame.
    // Ask again after each step instead of keeping the pointer, since a start or stop can remove
    // the entry.
    const PhotoSlideshow::Frame *frame() const
    {
        const auto found = slideshow->frames().find(key);
        return found != slideshow->frames().end() ? &found->second : nullptr;
    }
    // An id belongs to one showing of a photo, not to its file, so a changed id proves an advance
    // even when the file is the same. 0 stands for no photo.
    std::int64_t currentID() const
    {
        return frame() && frame()->current ? frame()->current->id : 0;
    }
    std::filesystem::path currentFile() const
    {
        return slideshow->currentURL(key).value_or("").filename();
    }

    LoopQueue workQueue { PhotoSlideshow::queueLabel, loop };
    TarnwickActivity activity { nullptr };
    std::unique_ptr<PhotoSlideshow> slideshow;
    std::filesystem::path root;
    const UUID key = UUID::fromString("00000000-0000-0000-0000-0000000000A1").value();
    const UUID other = UUID::fromString("00000000-0000-0000-0000-0000000000B2").value();
};

TEST_F(PhotoSlideshowTest, ANewFolderShowsItsFirstPhotoThenTicksAfterAFullInterval)
{
    slideshow->start(key, folder("a", { "one.jpg", "two.png" }), 1, 100);
    EXPECT_EQ(frame(), nullptr);
    loop.runUntilIdle();
    ASSERT_TRUE(frame() && frame()->current);
    EXPECT_FALSE(frame()->previous);
    EXPECT_EQ(frame()->current->image->height, 100); // decoded at the session's size
    const auto first = *frame()->current;

    advance(59.9);
    EXPECT_EQ(currentID(), first.id);
    advance(0.2);
    EXPECT_GT(currentID(), first.id);
    EXPECT_EQ(frame()->previous, first);
    EXPECT_NE(slideshow->currentURL(key), first.url); // two files: never the same one twice
}

TEST_F(PhotoSlideshowTest, StartingAgainKeepsThePhotoAndAPausedSessionComesBackFourSecondsLate)
{
    const auto photos = folder("a", { "one.jpg", "two.png", "three.jpg" });
    slideshow->start(key, photos, 1, 100);
    loop.runUntilIdle();
    const auto shown = currentID();
    advance(20);
    // The folder and interval are the same, so the photo and its countdown are kept; a fresh
    // countdown would end 80 s after the first start instead of 60.
    slideshow->start(key, photos, 1, 100);
    loop.runUntilIdle();
    EXPECT_EQ(currentID(), shown);
    advance(40.1); // the countdown went on from the first start
    EXPECT_NE(currentID(), shown);

    slideshow->pause(key);
    advance(600);
    const auto paused = currentID();
    // The photo has been up for over 600 s of a 60 s interval, so no time is left and the delay is
    // the least one, 4 s.
    slideshow->start(key, photos, 1, 100);
    advance(3.9);
    EXPECT_EQ(currentID(), paused);
    advance(0.5); // within the tolerance of 0.4 s
    EXPECT_NE(currentID(), paused);
}

// A timer may come up to its tolerance late (a tenth of its delay, at most five seconds), so that
// timers wake the program together: two clients' slideshows started two seconds apart advance at
// the same moment, neither before its full interval.
TEST_F(PhotoSlideshowTest, SlideshowsStartedApartAdvanceTogetherWithinTheirTolerance)
{
    const auto photos = folder("a", { "one.jpg", "two.png", "three.jpg" });
    const auto shownTo = [&](const UUID &client) {
        const auto &found = slideshow->frames().at(client);
        return found.current ? found.current->id : 0;
    };
    advance(1);
    slideshow->start(key, photos, 10, 100);
    loop.runUntilIdle();
    advance(2);
    slideshow->start(other, photos, 10, 100);
    loop.runUntilIdle();
    const auto first = shownTo(key);
    const auto second = shownTo(other);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);

    advance(601.9 - 3); // one interval after the second start, and a little more
    EXPECT_EQ(shownTo(key), first);
    EXPECT_EQ(shownTo(other), second);
    // Counted from the beginning of the test, this reaches 604.9 s. The starts at 1 and 3 s allow
    // ticks from 601 to 606 and from 603 to 608 s; both windows hold 605, the multiple of five
    // where the two timers meet.
    advance(605 - 601.9 - 0.1);
    EXPECT_EQ(shownTo(key), first);
    advance(0.2);
    EXPECT_NE(shownTo(key), first);
    EXPECT_NE(shownTo(other), second) << "both advanced at the same moment";
}

TEST_F(PhotoSlideshowTest, WithoutAFolderTheFrameIsIdleAndNothingTicks)
{
    int published = 0;
    auto watch = slideshow->subscribeFrames([&](const PhotoSlideshow::Frames &) { ++published; });
    slideshow->start(key, std::nullopt, 1, 100);
    // The second start gives the same idle frame, and an unchanged frame is not published again.
    slideshow->start(key, std::nullopt, 1, 100);
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(*frame(), PhotoSlideshow::Frame::idle());
    EXPECT_EQ(published, 1);
    advance(1000);
    EXPECT_EQ(published, 1);
}

TEST_F(PhotoSlideshowTest, AFolderChangeDropsTheOldFoldersResults)
{
    slideshow->start(key, folder("old", { "old.jpg" }), 1, 100);
    advance(30);
    // The old frame goes at once, before the new folder is listed, so the client never sees an old
    // photo in the new folder's session.
    slideshow->start(key, folder("new", { "new.png" }), 1, 100);
    EXPECT_EQ(frame(), nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(currentFile(), "new.png");
    const auto shown = currentID();
    advance(59.9); // a full interval from the change
    EXPECT_EQ(currentID(), shown);
    advance(0.2);
    EXPECT_NE(currentID(), shown);
    EXPECT_EQ(currentFile(), "new.png"); // one photo: shown again as a new photo
    EXPECT_EQ(frame()->previous->url, frame()->current->url);
}

TEST_F(PhotoSlideshowTest, FourFailedDecodesMarkTheFrameEmpty)
{
    // Each file that fails to decode leaves the session's list, and the fourth failure ends the
    // search: 5 - 4 leaves one file untried. With two broken files the list runs out first, and
    // the frame is marked empty just the same.
    slideshow->start(
        key, folder("broken", {}, { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" }), 1, 100);
    loop.runUntilIdle();
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(*frame(), PhotoSlideshow::Frame::empty());
    EXPECT_EQ(slideshow->session(key)->files.size(), 1u);

    slideshow->start(other, folder("few", {}, { "a.jpg", "b.jpg" }), 1, 100);
    loop.runUntilIdle();
    EXPECT_TRUE(slideshow->session(other)->files.empty());
    EXPECT_TRUE(slideshow->frames().at(other).isEmpty);

    slideshow->start(other, folder("none", {}), 1, 100);
    loop.runUntilIdle();
    EXPECT_TRUE(slideshow->frames().at(other).isEmpty);
}

TEST_F(PhotoSlideshowTest, StepsWalkTheHistoryBeforePickingNewPhotos)
{
    // Ten minutes keep the timer out of the way while the steps are taken by hand.
    slideshow->start(key, folder("a", { "1.jpg", "2.png", "3.jpg", "4.png" }), 10, 100);
    loop.runUntilIdle();
    slideshow->next(key);
    loop.runUntilIdle();
    slideshow->next(key);
    loop.runUntilIdle();
    // The session is a reference, so later checks see its current state, while history below is a
    // copy to compare with.
    const auto &session = *slideshow->session(key);
    ASSERT_EQ(session.history.size(), 3u);
    EXPECT_EQ(session.position, 2);
    const auto history = session.history;

    slideshow->previous(key);
    loop.runUntilIdle();
    slideshow->previous(key);
    loop.runUntilIdle();
    EXPECT_EQ(session.position, 0);
    EXPECT_EQ(slideshow->currentURL(key), history[0]);
    EXPECT_FALSE(slideshow->canGoBack(key));
    const auto atStart = currentID();
    // At position 0 there is nothing earlier, and even showing the same file again would have
    // changed the id.
    slideshow->previous(key);
    loop.runUntilIdle();
    EXPECT_EQ(currentID(), atStart);

    slideshow->next(key);
    loop.runUntilIdle();
    EXPECT_EQ(slideshow->currentURL(key), history[1]);
    // The position is 1 here, so the tick keeps entries 0 and 1 and adds its new photo as entry 2.
    // The size is 3 again, though the last entry was replaced.
    advance(600); // a tick after going back: the entries ahead are gone
    EXPECT_EQ(session.history.size(), 3u);
    EXPECT_EQ(session.position, 2);
    EXPECT_EQ(session.history[1], history[1]);
}

TEST_F(PhotoSlideshowTest, NextWithNothingToShowLeavesTheTimerAlone)
{
    slideshow->start(key, folder("none", {}), 1, 100);
    loop.runUntilIdle();
    advance(30);
    // No photo was ever shown, so shownAt must stay unset; a time set here would shift the
    // countdown.
    slideshow->next(key);
    EXPECT_FALSE(slideshow->canGoForward(key));
    EXPECT_EQ(slideshow->session(key)->shownAt, std::nullopt);
}

TEST_F(PhotoSlideshowTest, NoPhotoAdvancesWhileTheScreenIsLocked)
{
    slideshow->start(key, folder("a", { "1.jpg", "2.png" }), 1, 100);
    loop.runUntilIdle();
    const auto shown = currentID();
    activity.pause(Pause::locked);
    advance(60.1);
    EXPECT_EQ(currentID(), shown);
    // The tick due at 60 s changed nothing, and unlocking does not make up for it. The next change
    // falls between 119.9 and 120.1 s, a whole interval after the missed one.
    activity.resume(Pause::locked);
    advance(59.8);
    EXPECT_EQ(currentID(), shown);
    advance(0.2);
    EXPECT_NE(currentID(), shown);
}

TEST_F(PhotoSlideshowTest, DemoModeShowsItsImagesToEverySession)
{
    std::vector<PhotoSlideshow::Image> images;
    // The widths 1 to 3 tell the images apart.
    for (int width = 1; width <= 3; ++width)
        images.push_back(std::make_shared<const ArtworkImage>(ArtworkImage { width, 1, {} }));
    const auto widthShown
        = [&](const UUID &client) { return slideshow->frames().at(client).current->image->width; };
    slideshow->start(key, folder("a", { "1.jpg" }), 1, 100);
    slideshow->start(other, std::nullopt, 1, 100);
    loop.runUntilIdle();
    slideshow->setDemo(images);
    EXPECT_EQ(widthShown(key), 1);
    EXPECT_EQ(widthShown(other), 2);
    EXPECT_FALSE(slideshow->currentURL(key));
    EXPECT_TRUE(slideshow->canGoForward(key));
    EXPECT_FALSE(slideshow->canGoBack(key));
    // Demo steps wrap around instead of using the history, so a step back from the first image
    // shows the third although canGoBack is false. Two steps forward then lead over the first to
    // the second.
    slideshow->previous(key);
    EXPECT_EQ(widthShown(key), 3);
    slideshow->next(key);
    slideshow->next(key);
    EXPECT_EQ(widthShown(key), 2);
    advance(60.1);
    EXPECT_EQ(widthShown(key), 3);

    // An empty list ends the demo. The session without a folder turns idle at once; the other has
    // no frame until the loop has loaded its folder again.
    slideshow->setDemo(std::vector<PhotoSlideshow::Image> {});
    EXPECT_EQ(slideshow->frames().at(other), PhotoSlideshow::Frame::idle());
    EXPECT_EQ(frame(), nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(currentFile(), "1.jpg");
}

TEST_F(PhotoSlideshowTest, StopRemovesTheSessionAndDropsWorkUnderWay)
{
    slideshow->start(key, folder("a", { "1.jpg" }), 1, 100);
    // The listing is still queued at this point, so its result arrives for a session that no
    // longer exists and must not bring the frame back.
    slideshow->stop(key);
    loop.runUntilIdle();
    EXPECT_EQ(frame(), nullptr);
    EXPECT_EQ(slideshow->session(key), nullptr);
    advance(120);
    EXPECT_EQ(frame(), nullptr);
}

TEST_F(PhotoSlideshowTest, ABookmarkFindsAMovedFolder)
{
    auto photos = folder("before", { "1.jpg" });
    // The bookmark has to be made before the rename, while the path still leads to the folder.
    photos.bookmark = PhotoFolder::bookmark(photos.path);
    std::filesystem::rename(root / "before", root / "after");
    slideshow->start(key, photos, 1, 100);
    loop.runUntilIdle();
    EXPECT_EQ(slideshow->currentURL(key), root / "after" / "1.jpg");
}

TEST_F(PhotoSlideshowTest, ListingAndDecodingRunOnTheSerialQueue)
{
    SerialQueue photosQueue(PhotoSlideshow::queueLabel);
    PhotoSlideshow threaded(photosQueue, activity, clock(), 3);
    threaded.start(key, folder("a", { "1.jpg", "2.png" }), 1, 100);
    // With a real queue the loop can be idle while a photo is still being decoded, so the test
    // waits for the frame itself.
    EXPECT_TRUE(runUntil([&] {
        const auto found = threaded.frames().find(key);
        return found != threaded.frames().end() && found->second.current;
    }));
}

} // namespace
