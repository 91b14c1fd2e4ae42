/*
 * Checks the shelf from its stored document up to the strip, panel and options that show it. Shelf
 * tests start the engine through a hub, change the shelf through the engine or as a sibling app
 * would, and read the result back from the shared document. Looking for files happens in passes on
 * a loop of its own, and their results arrive on the main loop, so the order in which a test runs
 * the two loops decides what the engine knows. The drop tests send drag events directly to the
 * widgets and compare the answers, the hover changes and the files handed on.
 */
#include <QtSupport/Children.h>
#include <TarnwickBar/Everyday/BarShelfModule.h>

#include <TarnwickBar/Bar/BarItemDropView.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <Support/FakeLocation.h>
#include <Support/TestEnvironment.h>
#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include "EverydaySetup.h"
#include "StripItems.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Item = SharedShelf::Item;

// Gives the fully encoded form that dragged URLs have, so a space in the path becomes %20.
std::string fileURL(const fs::path &path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// Creates the file below the test's home together with its missing parent folders. The unnamed
// stream closes at the end of its statement, so the contents are written before the path is
// returned.
fs::path makeFile(const fs::path &relative)
{
    const fs::path path = test::testHome() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "contents";
    return path;
}

// What the shelf's file holds now, read as a sibling app would.
SharedShelf stored()
{
    // Opens the document anew on each call, so that a check rests on what was stored and not on
    // the engine's own copy.
    SharedDocument<SharedShelf> document(std::string(SharedShelf::documentName), BarShelfEngine::defaultShelf());
    return document.value();
}

// The result points into the given vector and is valid only as long as that vector lives
// unchanged, so a caller must hold on to the shelf it searches. Null when the id is absent.
const Item *itemWithID(const std::vector<Item> &items, const UUID &id)
{
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item &item) { return item.id == id; });
    return found == items.end() ? nullptr : &*found;
}

// A hub whose shelf engine sees the boot the test sets and locates files only when the test
// runs its pass loop, all in virtual time.
class BarShelfTest : public test::VirtualTimeTest
{
protected:
    BarShelfTest()
    {
        auto setup = test::everydaySetup(clock(), location);
        setup.makeEngine = [this](BarModuleID id) -> std::shared_ptr<BarEverydayEngine> {
            // Every module but the shelf gets a plain clock engine, so only the shelf's own work
            // runs in these tests.
            if (id != BarModuleID::shelf)
                return std::make_shared<BarClockOnlyEngine>();
            BarShelfEngine::Setup engine;
            // Reads the member when the engine asks, so the hub may be built before a test has
            // settled on a boot.
            engine.boot = [this] { return boot; };
            engine.locating = &passes;
            return std::make_shared<BarShelfEngine>(engine);
        };
        hub = BarEveryday::make(std::move(setup));
    }
    // Stops the hub while the loops and the boot that its shelf engine refers to still exist.
    ~BarShelfTest() override { hub->stop(); }

    // Wanting the module is what makes the hub start its engine. The first pass is then queued but
    // has not run, because passLoop moves only when a test runs it.
    std::shared_ptr<BarShelfEngine> startShelf()
    {
        hub->setWanted({ BarModuleID::shelf }, {});
        return BarShelfEngine::of(hub.get());
    }

    // One round runs the queued passes and then lets the main loop take in their results, which
    // may store a bookmark or call for another pass. Eight rounds leave room for such follow-ups
    // and still end if the engine never settles.
    void runPasses()
    {
        for (int round = 0; round < 8; ++round) {
            passLoop.runUntilIdle();
            loop.runUntilIdle();
        }
    }

    std::vector<Item> itemsOf(const fs::path &path) { return BarShelfText::items({ fileURL(path) }, clock().now()); }

    std::shared_ptr<test::FakeLocation> location = std::make_shared<test::FakeLocation>();
    SharedShelf::Boot boot { Date { 1'799'990'000.0 }, "boot-now" };
    // The loop is declared before the queue that uses it, and both before the hub, so that they
    // are destroyed after the hub and its engine.
    ManualLoop passLoop;
    LoopQueue passes { "test.shelf-passes", passLoop };
    std::shared_ptr<BarEveryday> hub;
};

TEST_F(BarShelfTest, aFirstStartWritesAShelfThatKeepsFilesAndRecordsTheBoot)
{
    const auto engine = startShelf();
    runPasses();

    const SharedShelf shelf = stored();
    EXPECT_TRUE(shelf.items.empty());
    EXPECT_TRUE(shelf.keepsAfterRestart);
    EXPECT_EQ(shelf.merged, std::vector<std::string> { "bar" });
    EXPECT_EQ(shelf.bootTime, boot.time);
    EXPECT_EQ(shelf.bootSession, boot.session);
    EXPECT_TRUE(hub->state().shelf.empty());
    // A revision of 1 means that the defaults and the boot went out in a single write, and that
    // the passes on an empty shelf wrote nothing.
    EXPECT_EQ(engine->document()->revision(), 1);
}

// One earlier shelf and what a start makes of it. The recorded session is compared with the
// fixture's "boot-now".
struct BootCase
{
    const char *name;
    bool keepsAfterRestart;
    const char *recordedSession;
    std::size_t itemsAfter;
};

class BarShelfBootTest : public BarShelfTest, public testing::WithParamInterface<BootCase>
{
};

TEST_P(BarShelfBootTest, aNewBootEmptiesTheShelfOnlyWhenItDoesNotKeepFiles)
{
    const auto &param = GetParam();
    const auto items = itemsOf(makeFile("Documents/plan.txt"));
    // Stores the earlier shelf before the engine starts, so that the start finds it as an existing
    // document.
    SharedDocument<SharedShelf>(std::string(SharedShelf::documentName), BarShelfEngine::defaultShelf())
        .update([&](SharedShelf &shelf) {
            shelf.items = items;
            shelf.keepsAfterRestart = param.keepsAfterRestart;
            // The recorded time is a day old in every case, even the one with the same session.
            // That case keeps its file, so a matching session is enough for the boot to count as
            // the same.
            shelf.bootTime = boot.time.adding(-86'400);
            shelf.bootSession = param.recordedSession;
            shelf.merged = { "bar" };
        });

    startShelf();
    runPasses();

    const SharedShelf shelf = stored();
    EXPECT_EQ(shelf.items.size(), param.itemsAfter);
    EXPECT_EQ(hub->state().shelf.size(), param.itemsAfter);
    EXPECT_EQ(shelf.bootSession, boot.session);
}

// The shelf begins with one file. It is dropped only when the session differs and keeping is off;
// either condition alone leaves the count at 1.
INSTANTIATE_TEST_SUITE_P(Boots, BarShelfBootTest,
    testing::Values(BootCase { "newBootDropsFiles", false, "boot-before", 0 },
        BootCase { "newBootKeepsFiles", true, "boot-before", 1 },
        BootCase { "sameBootDropsNothing", false, "boot-now", 1 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BarShelfTest, aSiblingsAdditionShowsAtOnceAndAPassRunningMeanwhileIsFollowedByAnother)
{
    const auto engine = startShelf();
    // The start has queued a pass over the still empty shelf, and it stays pending until passLoop
    // runs.
    ASSERT_TRUE(engine->isLooking());

    const auto items = itemsOf(makeFile("Pictures/cat.png"));
    SharedDocument<SharedShelf>(std::string(SharedShelf::documentName), BarShelfEngine::defaultShelf())
        .update([&](SharedShelf &shelf) { shelf.insert(items); });
    // Only the main loop runs here: the sibling's items must show before any pass has looked for
    // their files.
    loop.runUntilIdle();
    ASSERT_EQ(hub->state().shelf, items);

    passLoop.runUntilIdle();
    loop.runUntilIdle();
    EXPECT_TRUE(engine->found().empty()) << "the first pass looked at the empty shelf";
    EXPECT_TRUE(engine->isLooking()) << "the changed shelf gets one more pass";

    // The second pass works on the changed shelf and finds the cat picture, after which nothing is
    // left to look for.
    passLoop.runUntilIdle();
    loop.runUntilIdle();
    EXPECT_FALSE(engine->isLooking());
    EXPECT_TRUE(engine->found().contains(items.front().id));
}

// The two moves are needed together: the second can only be followed if the bookmark renewed after
// the first was stored. The item keeps its id and name throughout, while its path and bookmark
// change.
TEST_F(BarShelfTest, aMovedFileIsFoundAgainAndItsFreshBookmarkIsStoredSoASecondMoveFindsItToo)
{
    const auto engine = startShelf();
    const fs::path first = makeFile("Documents/report.txt");
    ASSERT_TRUE(engine->addItems(itemsOf(first)));
    runPasses();
    const Item original = engine->document()->value().items.front();
    ASSERT_TRUE(fs::equivalent(*engine->url(original), first));
    // Taken once the first pass has settled, as the base for counting the writes that follow the
    // move.
    const auto settled = engine->document()->revision();
    EXPECT_EQ(stored().items, engine->document()->value().items) << "a fresh bookmark is not rewritten";

    const fs::path second = test::testHome() / "Archive/report.txt";
    fs::create_directories(second.parent_path());
    fs::rename(first, second);
    // Adding another file changes the shelf, and a changed shelf gets a new pass, which then comes
    // across the moved file.
    engine->addItems(itemsOf(makeFile("Documents/other.txt")));
    runPasses();

    const SharedShelf afterMove = stored();
    const Item *moved = itemWithID(afterMove.items, original.id);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved->bookmark, original.bookmark);
    EXPECT_EQ(moved->path, SharedShelf::standardPath(second));
    EXPECT_EQ(moved->name, original.name);
    EXPECT_TRUE(fs::equivalent(*engine->url(*moved), second));
    // Adding the other file accounts for one revision, so anything beyond that shows that the
    // renewed bookmark was written as well.
    EXPECT_GT(engine->document()->revision(), settled + 1);

    const fs::path third = test::testHome() / "Old/Reports/report.txt";
    fs::create_directories(third.parent_path());
    fs::rename(second, third);
    engine->addItems(itemsOf(makeFile("Documents/third.txt")));
    runPasses();
    const Item *again = itemWithID(engine->document()->value().items, original.id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->path, SharedShelf::standardPath(third));
    EXPECT_TRUE(fs::equivalent(*engine->url(*again), third));
}

TEST_F(BarShelfTest, aTrashedFileStaysOnTheShelfAtItsStoredPathAndAnUnresolvableOneHasNoPlace)
{
    const auto engine = startShelf();
    const fs::path file = makeFile("Desktop/notes.txt");
    // Neither its bookmark can be read nor does it have a stored path, so there is nothing to
    // derive a place from.
    const Item lost { UUID::random(), "not a bookmark", "vanished.txt", clock().now(), false, std::nullopt };
    ASSERT_TRUE(engine->addItems(itemsOf(file)));
    ASSERT_TRUE(engine->addItems({ lost }));
    runPasses();
    // New items go in front, so the notes file, added before the lost one, is at the back.
    const Item kept = engine->document()->value().items.back();
    ASSERT_TRUE(engine->found().contains(kept.id));

    // The move ends inside the trash folder of the data home, which a pass does not count as
    // having found the file.
    const fs::path trash = XdgPaths::dataHome() / "Trash/files";
    fs::create_directories(trash);
    fs::rename(file, trash / "notes.txt");
    engine->addItems(itemsOf(makeFile("Desktop/todo.txt")));
    runPasses();

    EXPECT_FALSE(engine->found().contains(kept.id));
    // Without a found place the engine falls back to the stored path, even though no file is there
    // any more.
    EXPECT_EQ(engine->url(kept), fs::path(*kept.path));
    EXPECT_NE(itemWithID(stored().items, kept.id), nullptr);
    EXPECT_EQ(engine->url(lost), std::nullopt);
}

// The revision counts writes, so it must stand still when a call leaves the shelf as it was. After
// the stop the same calls must leave the stored shelf untouched.
TEST_F(BarShelfTest, changesThatChangeNothingWriteNothingAndAStoppedEngineChangesNothing)
{
    const auto engine = startShelf();
    runPasses();
    const auto start = engine->document()->revision();
    engine->clear();
    EXPECT_EQ(engine->document()->revision(), start);

    const fs::path file = makeFile("Music/song.ogg");
    ASSERT_TRUE(engine->addItems(itemsOf(file)));
    // A file already on the shelf still counts as taken, so the answer is true, but the two calls
    // together make only one write.
    ASSERT_TRUE(engine->addItems(itemsOf(file))) << "already on the shelf";
    EXPECT_EQ(engine->document()->revision(), start + 1);

    // Wanting no modules stops the engine, which lets go of its document. The test's own pointer
    // keeps the object alive, so its calls can still be tried.
    hub->setWanted({}, {});
    EXPECT_EQ(engine->document(), nullptr);
    EXPECT_FALSE(engine->addItems(itemsOf(makeFile("Music/other.ogg"))));
    engine->clear();
    engine->setKeepsAfterRestart(false);
    // A stopped engine answers true here, and the attempt to switch keeping off has not reached
    // the stored shelf either.
    EXPECT_TRUE(engine->keepsAfterRestart());
    const SharedShelf shelf = stored();
    EXPECT_EQ(shelf.items.size(), 1u);
    EXPECT_TRUE(shelf.keepsAfterRestart);
    EXPECT_TRUE(hub->state().shelf.empty());
}

// A drop succeeds only with a hub, a running shelf engine and at least one local file. In a mixed
// drop the web link is passed over and the file is still taken.
TEST_F(BarShelfTest, theMenuBarsDropTakesLocalFilesOnlyAndOnlyWhileTheShelfRuns)
{
    const std::string file = fileURL(makeFile("Downloads/paper.pdf"));
    EXPECT_FALSE(BarShelfEngine::addDropped(hub.get(), { file }, clock().now())) << "no engine";

    const auto engine = startShelf();
    EXPECT_FALSE(BarShelfEngine::addDropped(hub.get(), { "https://example.org/paper.pdf" }, clock().now()));
    EXPECT_FALSE(BarShelfEngine::addDropped(nullptr, { file }, clock().now()));
    EXPECT_TRUE(BarShelfEngine::addDropped(hub.get(), { "https://example.org/x", file }, clock().now()));
    ASSERT_EQ(stored().items.size(), 1u);
    EXPECT_EQ(stored().items.front().name, "paper.pdf");
}

TEST(BarItemDropView, readsOnlyLocalFileURLsInTheDragsOrder)
{
    QMimeData mime;
    mime.setData("text/uri-list",
        "file:///tmp/a%20b.txt\r\n# a comment line\r\nhttps://example.org/page\r\n"
        "file://localhost/tmp/c\r\nfile://server/share/d\r\nmailto:someone@example.org\r\n"
        "file:///tmp/folder\r\n");
    EXPECT_EQ(BarItemDropView::fileURLs(mime),
        (std::vector<std::string> { "file:///tmp/a%20b.txt", "file:///tmp/c", "file:///tmp/folder" }));

    // The same URL offered as plain text is not a file drag: only the URL list counts.
    QMimeData text;
    text.setText("file:///tmp/a");
    EXPECT_TRUE(BarItemDropView::fileURLs(text).empty());
}

// One drag as a source offers it and the answers expected from the strip. The drag and drop
// answers are kept apart from what the handler receives, since files are accepted even without a
// handler.
struct StripDropCase
{
    const char *name;
    std::vector<QUrl> urls;
    Qt::DropActions offered;
    bool hasHandler;
    bool acceptsDrag;
    bool acceptsDrop;
    std::vector<std::string> handedOn;
    // The values passed to onHover in order: true then false for a drag that enters and is
    // dropped, none for one refused on entry.
    std::vector<bool> hovers;
};

// Sets up a strip with two items, so that a drag can also move from one onto its neighbour. The
// order of adding matters, because regionFor() tells the items apart by position alone.
class BarStripDropTest : public testing::TestWithParam<StripDropCase>
{
protected:
    BarStripDropTest()
    {
        strip.setGeometry(0, 0, 400, BarStrip::itemHeight);
        shelf = test::addPicturedItem(strip);
        other = test::addPicturedItem(strip);
    }

    // Drags arrive at an item's own child window, as the display delivers them. The newest item
    // stands leftmost: the shelf's region is the right one.
    QWidget *regionFor(bool shelfs)
    {
        QWidget *found = nullptr;
        for (QWidget *child : strip.findChildren<QWidget *>()) {
            if (child->isHidden())
                continue;
            // The first visible child starts the search; after that the largest x wins for the
            // shelf and the smallest for the other item.
            if (!found || (shelfs ? child->x() > found->x() : child->x() < found->x()))
                found = child;
        }
        return found;
    }

    BarStrip strip;
    std::shared_ptr<BarStripButton> shelf;
    std::shared_ptr<BarStripButton> other;
};

// Sends enter, move and drop one after the other, whatever the earlier answers were. That shows a
// refusal on entry lasts through the move and the drop.
TEST_P(BarStripDropTest, answersDragsAndDropsOfFilesAsACopy)
{
    const auto &param = GetParam();
    std::vector<std::string> handedOn;
    std::vector<bool> hovers;
    shelf->acceptDrops(param.hasHandler ? BarStripButton::DropHandler([&](const std::vector<std::string> &urls) {
        handedOn = urls;
    })
                                        : BarStripButton::DropHandler());
    shelf->dropView()->onHover = [&](bool over) { hovers.push_back(over); };
    QWidget *region = regionFor(true);
    ASSERT_NE(region, nullptr);
    QMimeData mime;
    mime.setUrls(QList<QUrl>(param.urls.begin(), param.urls.end()));
    const QPoint point(5, 5);

    QDragEnterEvent enter(point, param.offered, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event goes straight to the widget, so no real drag is running and Qt does not hold back
    // the later events after a refusal.
    QApplication::sendEvent(region, &enter);
    EXPECT_EQ(enter.isAccepted(), param.acceptsDrag);
    if (param.acceptsDrag) {
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "never a move: the files stay put";
    }
    QDragMoveEvent move(point + QPoint(2, 0), param.offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(region, &move);
    EXPECT_EQ(move.isAccepted(), param.acceptsDrag) << "the answer given on entry";

    // Dropped anyway: after a refused entry it never reaches the item.
    QDropEvent drop(QPointF(point), param.offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(region, &drop);
    EXPECT_EQ(drop.isAccepted(), param.acceptsDrop);
    if (param.acceptsDrop) {
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
    EXPECT_EQ(handedOn, param.handedOn);
    EXPECT_EQ(hovers, param.hovers);
}

const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;

// The first case puts a web link between two files: the drag is accepted, the link is left out and
// the files keep their order.
INSTANTIATE_TEST_SUITE_P(Drops, BarStripDropTest,
    testing::Values(
        // Whether the shelf then adds the files (it may be stopped) does not change the answer.
        StripDropCase { "filesTaken", { QUrl("file:///tmp/a"), QUrl("https://example.org"), QUrl("file:///tmp/b") },
            copyOrMove, true, true, true, { "file:///tmp/a", "file:///tmp/b" }, { true, false } },
        StripDropCase { "filesWithoutAHandler", { QUrl("file:///tmp/a") }, Qt::CopyAction, false, true, true, {},
            { true, false } },
        StripDropCase { "webLinkOnly", { QUrl("https://example.org/page") }, copyOrMove, true, false, false, {},
            {} },
        // A source that would move the files is refused, even when it drops anyway: a move would
        // delete them.
        StripDropCase { "filesOnlyMovable", { QUrl("file:///tmp/a") }, Qt::MoveAction, true, false, false, {},
            {} }),
    [](const auto &info) { return std::string(info.param.name); });

// Hover must end on both ways out, by a leave event and by a move onto another item, so the
// expected list holds two pairs of true and false.
TEST_F(BarStripDropTest, leavingTheItemOrMovingOntoAnotherEndsItsHover)
{
    std::vector<bool> hovers;
    // An empty handler is enough, because hovering depends on the files dragged and not on what
    // becomes of them.
    shelf->acceptDrops({});
    shelf->dropView()->onHover = [&](bool over) { hovers.push_back(over); };
    QMimeData mime;
    mime.setUrls({ QUrl("file:///tmp/a") });
    QWidget *region = regionFor(true);
    ASSERT_NE(region, nullptr);

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(region, &enter);
    QDragLeaveEvent leave;
    QApplication::sendEvent(region, &leave);
    EXPECT_EQ(hovers, (std::vector<bool> { true, false }));

    // Along the strip onto an item that takes no drops: refused there, and the shelf's hover ends.
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(region, &again);
    QWidget *otherRegion = regionFor(false);
    ASSERT_NE(otherRegion, region);
    // This move goes to the strip itself, so its position is the middle of the other item's region
    // in the strip's coordinates.
    QDragMoveEvent along(otherRegion->geometry().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &along);
    EXPECT_FALSE(along.isAccepted());
    EXPECT_EQ(hovers, (std::vector<bool> { true, false, true, false }));
}

// Makes an item with a new id and a placeholder bookmark, so any place shown for it has to come
// from the path given here.
Item namedItem(const std::string &name, std::optional<std::string> path = std::nullopt)
{
    return Item { UUID::random(), "bookmark", name, Date { 1'800'000'000.0 }, false, std::move(path) };
}

TEST(BarShelfPanelModel, anEmptyShelfSaysTheSiblingsShareIt)
{
    EXPECT_EQ(BarShelfPanelModel::emptyDetail,
              "Drop files here or on the Shelf in the menu bar. They're on Orrery's and Jetty's shelf too.");
}

// Each row is 46 high, so two files need 92, while eight files stop at seven rows, 322. The clear
// link needs both an interactive panel and at least one file.
TEST(BarShelfPanelModel, countsRowsAndLimitsTheListToSevenRows)
{
    struct Case
    {
        std::size_t count;
        bool interactive;
        std::string detail;
        double listHeight;
        bool clearLink;
    };
    for (const Case &row : { Case { 0, true, "", 0, false }, Case { 1, true, "1 file", 46, true },
             Case { 8, true, "8 files", 7 * 46, true }, Case { 2, false, "2 files", 92, false } }) {
        std::vector<Item> items;
        for (std::size_t index = 0; index < row.count; ++index)
            items.push_back(namedItem("file" + std::to_string(index)));
        // The counts, the height and the link come from the items alone, so no engine is needed.
        const auto model = BarShelfPanelModel::make(items, nullptr, row.interactive);
        EXPECT_EQ(model.detail, row.detail) << row.count;
        EXPECT_EQ(model.rows.size(), row.count);
        EXPECT_EQ(model.listHeight, row.listHeight) << row.count;
        EXPECT_EQ(model.showsClearLink, row.clearLink) << row.count;
    }
}

TEST_F(BarShelfTest, aRowReadsWhereItsFileIsOrThatItCannotBeFound)
{
    const auto engine = startShelf();
    const auto withPath = namedItem("Plan.key", "/nowhere/Plan.key");
    const auto withoutPath = namedItem("Lost.txt");

    const auto running = BarShelfPanelModel::make({ withPath, withoutPath }, engine.get(), true);
    // The path is shown as stored although no such file exists: no pass has looked, and the model
    // does not check the disk.
    EXPECT_EQ(running.rows[0].url, fs::path("/nowhere/Plan.key"));
    EXPECT_EQ(running.rows[0].toolTip, "Drag Plan.key out");
    EXPECT_EQ(running.rows[0].takeOffLabel, "Take Plan.key off the shelf");
    EXPECT_EQ(running.rows[1].url, std::nullopt);
    EXPECT_EQ(running.rows[1].toolTip, "Lost.txt can't be found just now");

    // Even an item with a stored path has no place here, since places are asked of the engine.
    const auto stopped = BarShelfPanelModel::make({ withPath }, nullptr, true);
    EXPECT_EQ(stopped.rows[0].url, std::nullopt) << "no engine, no place";
}

// The last field is the answer to the drop only; the drag before it is accepted in every case.
struct PanelDropCase
{
    const char *name;
    bool shelfRuns;
    bool interactive;
    bool accepted;
};

class BarShelfPanelDropTest : public BarShelfTest, public testing::WithParamInterface<PanelDropCase>
{
};

TEST_P(BarShelfPanelDropTest, aDropIsTakenOnlyByAnInteractivePanelOverARunningShelf)
{
    const auto &param = GetParam();
    if (param.shelfRuns)
        startShelf();
    BarShelfPanel panel(hub, param.interactive);
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(QString::fromStdString(makeFile("Movies/clip.mp4").string())) });

    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &enter);
    // Entering is accepted and marks the panel as the target even where the drop will be refused,
    // as the decision falls on the drop itself.
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(panel.isTargeted());

    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &drop);
    EXPECT_EQ(drop.isAccepted(), param.accepted);
    EXPECT_FALSE(panel.isTargeted());
    // Lets the hub take in the changed shelf before the panel reads its rows again.
    loop.runUntilIdle();
    panel.reevaluate();
    EXPECT_EQ(panel.model().rows.size(), param.accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Drops, BarShelfPanelDropTest,
    testing::Values(PanelDropCase { "taken", true, true, true },
        PanelDropCase { "notInteractive", true, false, false },
        PanelDropCase { "shelfNotRunning", false, true, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BarShelfTest, aPanelShowsWhereAPassFoundItsFiles)
{
    const auto engine = startShelf();
    const fs::path file = makeFile("Documents/found.txt");
    // The item carries a real bookmark but no path, so its row has no place until a pass has
    // resolved the bookmark.
    const Item item { UUID::random(), FileBookmark::make(file)->encoded(), "found.txt", clock().now(), false,
        std::nullopt };
    engine->addItems({ item });
    BarShelfPanel panel(hub, true);
    // Runs the main loop but not the passes, which gives the panel its row while the file has not
    // been looked for yet.
    loop.runUntilIdle();
    ASSERT_EQ(panel.model().rows.size(), 1u);
    EXPECT_EQ(panel.model().rows[0].url, std::nullopt);

    // The panel picks up the found place by itself; the test does not call reevaluate() here.
    runPasses();
    ASSERT_TRUE(panel.model().rows[0].url.has_value());
    EXPECT_TRUE(fs::equivalent(*panel.model().rows[0].url, file));
}

TEST_F(BarShelfTest, theOptionsCountTheShelfClearItAndStoreTheRestartSwitchInTheSharedShelf)
{
    const auto engine = startShelf();
    BarShelfOptions options(hub);
    // The model holds the restart switch, the label with the count, and whether there is anything
    // to clear.
    EXPECT_EQ(options.model(), (BarShelfOptionsModel { true, "Shelf, empty", false }));
    EXPECT_FALSE(options.clearButton().isEnabled());

    engine->addItems(itemsOf(makeFile("Documents/a.txt")));
    // The new count is there without running a loop, so the options read the shelf directly after
    // the change.
    EXPECT_EQ(options.model(), (BarShelfOptionsModel { true, "Shelf, 1 file", true }));

    auto *control = test::childOfType<BarSwitch>(options);
    ASSERT_NE(control, nullptr);
    // Keeping is on by default, so one click turns it off, and the setting goes into the shared
    // document.
    control->click();
    EXPECT_FALSE(stored().keepsAfterRestart);

    options.clearButton().click();
    EXPECT_TRUE(stored().items.empty());
    // Clearing removes the items only: the restart switch stays off as the click before left it.
    EXPECT_EQ(options.model(), (BarShelfOptionsModel { false, "Shelf, empty", false }));
}

} // namespace
} // namespace tarnwick
