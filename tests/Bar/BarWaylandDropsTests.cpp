/*
 * Checks how files dragged from a Wayland program reach a strip item that takes drops: a URI list
 * is split into URLs, a drag is answered as it moves over items, and the offered list is read from
 * a descriptor. The drag tests find items by point on a real BarStrip and hand them to
 * BarWaylandDropTarget, then go through takeDrop and deliver, in that order, while the fixture
 * records what the shelf was told. The reading tests feed BarWaylandListRead through a socket pair
 * from a second thread, with virtual time for its time limit.
 */
#include "StripItems.h"

#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBar/Bar/BarWaylandDrops.h>

#include <Support/VirtualTime.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnwick {
namespace {

struct URIListCase
{
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char *name;
    std::string list;
    std::vector<std::string> urls;
};

class BarWaylandURIListTest : public testing::TestWithParam<URIListCase>
{
};

TEST_P(BarWaylandURIListTest, readsTheURLsInOrder)
{
    // The parser only splits: it leaves out blank lines and those starting with #, and keeps web
    // URLs and percent escapes as they are spelled. Picking out local files is left to deliver.
    EXPECT_EQ(BarWaylandDrops::parseURIList(GetParam().list), GetParam().urls);
}

INSTANTIATE_TEST_SUITE_P(Lists, BarWaylandURIListTest,
    testing::Values(
        URIListCase { "crlf", "file:///tmp/a\r\nfile:///tmp/b\r\n", { "file:///tmp/a", "file:///tmp/b" } },
        URIListCase { "bareLineFeedsAndNoLastEnd", "file:///tmp/a\nfile:///tmp/b", { "file:///tmp/a", "file:///tmp/b" } },
        URIListCase { "commentsAndBlankLines", "# from a file manager\r\n\r\nfile:///tmp/a\r\n#file:///tmp/no\r\n",
            { "file:///tmp/a" } },
        URIListCase { "spelledAsGiven", "file:///tmp/a%20b\r\nhttps://example.org/x\r\n",
            { "file:///tmp/a%20b", "https://example.org/x" } },
        URIListCase { "empty", "", {} }),
    [](const auto &info) { return std::string(info.param.name); });

// Two items on a strip: the shelf, which takes drops, and another, which does not.
class BarWaylandDropTest : public testing::Test
{
protected:
    BarWaylandDropTest()
    {
        strip.setGeometry(0, 0, 400, BarStrip::itemHeight);
        other = test::addPicturedItem(strip);
        shelf = test::addPicturedItem(strip);
        // Each delivery replaces the one before, so a test that delivers twice has to reset this
        // in between.
        shelf->acceptDrops([this](const std::vector<std::string> &urls) { dropped = urls; });
        shelf->dropView()->onHover = [this](bool over) { hovers.push_back(over); };
    }

    static BarWaylandOffer offerOf(std::vector<std::string> types, Qt::DropActions actions = Qt::CopyAction)
    {
        return BarWaylandOffer { std::move(types), actions };
    }

    // In the strip's own coordinates, the ones buttonAt takes.
    QPoint centreOf(const BarStripButton &button) const { return strip.buttonRect(button).center(); }

    BarStrip strip;
    std::shared_ptr<BarStripButton> shelf;
    std::shared_ptr<BarStripButton> other;
    // Every call in order, so a hover begun or ended twice shows as an extra entry.
    std::vector<bool> hovers;
    // Unset until the shelf is handed something, which tells no delivery apart from an empty one.
    std::optional<std::vector<std::string>> dropped;
};

struct OfferCase
{
    const char *name;
    std::vector<std::string> types;
    Qt::DropActions actions;
    bool overShelf;
    bool taken;
};

// The fixture already is a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BarWaylandOfferTest : public BarWaylandDropTest, public testing::WithParamInterface<OfferCase>
{
};

TEST_P(BarWaylandOfferTest, answersAsTheItemAnswersDragsOfFiles)
{
    // One flag decides three results: the answer to the move, a single start of the hover, and the
    // item takeDrop gives. A refused offer leaves no trace, so the shelf hears nothing and
    // takeDrop answers null.
    const auto &param = GetParam();
    BarWaylandDropTarget target;
    const auto item = strip.buttonAt(centreOf(param.overShelf ? *shelf : *other));
    EXPECT_EQ(target.moveOver(item, offerOf(param.types, param.actions)), param.taken);
    EXPECT_EQ(hovers, param.taken ? std::vector<bool> { true } : std::vector<bool> {});
    EXPECT_EQ(target.takeDrop(), param.taken ? shelf : nullptr);
}

const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
// The list type stands second, so a match has to look past the first type offered.
const std::vector<std::string> fileTypes { "text/plain", "text/uri-list" };

INSTANTIATE_TEST_SUITE_P(Offers, BarWaylandOfferTest,
    testing::Values(OfferCase { "filesOverTheShelf", fileTypes, copyOrMove, true, true },
        OfferCase { "filesOverAnItemTakingNoDrops", fileTypes, copyOrMove, false, false },
        OfferCase { "textOnly", { "text/plain;charset=utf-8" }, copyOrMove, true, false },
        // A move would let the source delete the files the shelf only points at.
        OfferCase { "filesOnlyMovable", fileTypes, Qt::MoveAction, true, false },
        OfferCase { "nothingAllowed", fileTypes, Qt::IgnoreAction, true, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BarWaylandDropTest, movingOffTheShelfOrLeavingEndsItsHover)
{
    BarWaylandDropTarget target;
    const auto files = offerOf(fileTypes);
    EXPECT_TRUE(target.moveOver(strip.buttonAt(centreOf(*shelf)), files));
    EXPECT_TRUE(target.moveOver(strip.buttonAt(centreOf(*shelf) + QPoint(2, 0)), files)) << "still over it";
    EXPECT_FALSE(target.moveOver(strip.buttonAt(centreOf(*other)), files));
    // Three moves make two entries: the second one over the shelf changes nothing, so the shelf is
    // not told again.
    EXPECT_EQ(hovers, (std::vector<bool> { true, false }));

    EXPECT_TRUE(target.moveOver(strip.buttonAt(centreOf(*shelf)), files));
    EXPECT_FALSE(target.moveOver(nullptr, files)) << "between the items";
    EXPECT_TRUE(target.moveOver(strip.buttonAt(centreOf(*shelf)), files));
    target.leave();
    // Leaving twice ends the hover once: the three visits to the shelf make six entries, not
    // seven.
    target.leave();
    EXPECT_EQ(hovers, (std::vector<bool> { true, false, true, false, true, false }));
    EXPECT_EQ(target.takeDrop(), nullptr) << "dropped after it left";
}

TEST_F(BarWaylandDropTest, aDroppedListGivesTheShelfItsLocalFilesAsAnX11DropWould)
{
    BarWaylandDropTarget target;
    ASSERT_TRUE(target.moveOver(strip.buttonAt(centreOf(*shelf)), offerOf(fileTypes)));
    const auto taker = target.takeDrop();
    ASSERT_EQ(taker, shelf);
    // takeDrop hands over the item without ending its hover; deliver does that further down, once
    // the list is there.
    EXPECT_EQ(hovers, std::vector<bool> { true }) << "the hover lasts until the list is read";

    // Of the seven entries after the comment line, four are handed on. The web page, the file on
    // another host and the text that is no URL fall out, while localhost counts as this machine
    // and is dropped from the URL.
    EXPECT_TRUE(BarWaylandDrops::deliver(*taker->dropView(),
        "# dragged\r\nfile:///home/someone/Big%20Report.pdf\r\nhttps://example.org/page\r\n"
        "file://localhost/tmp/b%C3%A9b%C3%A9.png\r\nfile://elsewhere/tmp/c\r\nnot a url\r\n"
        "file:////srv/shared%20notes.txt\r\nfile:////[\r\n"));
    // Extra leading slashes of a path name no host.
    EXPECT_EQ(dropped, (std::vector<std::string> { "file:///home/someone/Big%20Report.pdf",
                           "file:///tmp/b%C3%A9b%C3%A9.png", "file:///srv/shared%20notes.txt", "file:///[" }));
    EXPECT_EQ(hovers, (std::vector<bool> { true, false }));

    // Without this the four files from before would still be here, and the check that nothing was
    // handed on could not tell.
    dropped.reset();
    EXPECT_FALSE(BarWaylandDrops::deliver(*taker->dropView(), "https://example.org/page\r\n"));
    EXPECT_FALSE(dropped) << "no files, nothing handed on";
}

// The list arrives through a socket, as a source writes it into the pipe it is handed.
class BarWaylandListReadTest : public test::VirtualTimeTest
{
protected:
    BarWaylandListReadTest()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Passed on to BarWaylandListRead, which closes it; the fixture closes only the writing
        // end.
        readEnd = ends[0];
        writeEnd = ends[1];
    }

    ~BarWaylandListReadTest() override
    {
        // Joined before the descriptor is looked at, as the thread uses writeEnd and may close it
        // and set it to -1.
        if (writer.joinable())
            writer.join();
        if (writeEnd >= 0)
            close(writeEnd);
    }

    void startReading()
    {
        read = std::make_unique<BarWaylandListRead>(readEnd, [this](std::optional<std::string> list) {
            result = std::move(list);
            ++completions;
            // Destroys the reader from inside its own completion. It has to come last, since the
            // lambda and its captures may go with the reader.
            read.reset();
        });
    }

    // Writes `bytes` bytes from another thread, then closes the end unless `keepOpen`.
    void writeFromAnotherThread(std::size_t bytes, bool keepOpen = false)
    {
        writer = std::thread([this, bytes, keepOpen] {
            const std::string block(4096, 'x');
            for (std::size_t sent = 0; sent < bytes;) {
                // MSG_NOSIGNAL turns a write to a closed reader into an error; SIGPIPE would
                // otherwise end the whole test program. The last block is cut to what remains, so
                // 10 bytes go out as 10, not 4096.
                const ssize_t wrote = send(writeEnd, block.data(), std::min(block.size(), bytes - sent), MSG_NOSIGNAL);
                if (wrote <= 0)
                    break;
                // A send may take less than it was given, so progress is counted by what it took.
                sent += static_cast<std::size_t>(wrote);
            }
            // Closing is what marks the end of the list for the reader. The exchange leaves -1
            // behind, so the destructor does not close the descriptor again.
            if (!keepOpen)
                close(std::exchange(writeEnd, -1));
        });
    }

    // The other thread writes in real time; the reader hears of it through the Qt loop.
    bool readUntilDone()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (completions == 0 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // False both when nothing completed within 15 s and when the completion ran twice in one
        // pass of the loop.
        return completions == 1;
    }

    int readEnd = -1;
    int writeEnd = -1;
    std::thread writer;
    std::unique_ptr<BarWaylandListRead> read;
    // Unset before completion and also after a read that was given up, so it means something only
    // together with completions.
    std::optional<std::string> result;
    int completions = 0;
};

TEST_F(BarWaylandListReadTest, readsTheWholeListOnceTheSourceClosesItsEnd)
{
    startReading();
    constexpr std::size_t size = 300 * 1024;
    writeFromAnotherThread(size);
    ASSERT_TRUE(readUntilDone());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), size);
}

TEST_F(BarWaylandListReadTest, givesUpAListLargerThanTheCap)
{
    startReading();
    // Passing the cap still completes the read, but with no list at all rather than one cut short.
    writeFromAnotherThread(BarWaylandDrops::maximumListBytes + 64 * 1024);
    ASSERT_TRUE(readUntilDone());
    EXPECT_FALSE(result);
}

TEST_F(BarWaylandListReadTest, givesUpASourceThatNeverClosesItsEndAtTheTimeLimit)
{
    startReading();
    writeFromAnotherThread(10, true);
    // The thread keeps the end open here, so joining it only makes sure the 10 bytes are in the
    // socket before events are processed.
    writer.join();
    QCoreApplication::processEvents();
    // Stops half a second short of the limit, where the read must still be waiting; the next
    // second carries it half a second past.
    advance(BarWaylandDrops::listReadTimeLimit - 0.5);
    EXPECT_EQ(completions, 0);
    advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
    // Its end was closed: the source hears nobody reads any more.
    EXPECT_LT(send(writeEnd, "x", 1, MSG_NOSIGNAL), 0);
}

} // namespace
} // namespace tarnwick
