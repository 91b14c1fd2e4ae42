#include <TarnwickBar/App/BarLoginItem.h>
#include <TarnwickBar/Welcome/BarDesktopPicture.h>
#include <TarnwickKit/Interface/DesktopPicture.h>

#include <Support/FifoReads.h>
#include <Support/TestEnvironment.h>

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

// The program's readers of the login entry and the desktop picture meet a FIFO with no writer
// in the file's place: each comes back at once with nothing read.
TEST(OutsideFileReadersBar, AFifoInTheFilesPlaceReturnsAtOnce)
{
    const auto fifo = test::testHome() / "fifo";
    ASSERT_TRUE(test::makeFifo(fifo));
    const std::pair<const char *, std::function<void()>> cases[] = {
        { "the login item's entry",
            [&fifo] { EXPECT_EQ(BarLoginItem::entryState(fifo), BarLoginItem::EntryState::absent); } },
        { "the desktop picture's stored thumbnail",
            [&fifo] { EXPECT_EQ(BarDesktopPicture::storedThumbnailPath(fifo), std::nullopt); } },
        { "the desktop picture",
            [&fifo] { EXPECT_EQ(DesktopPictureFiles::thumbnail(fifo, 64), std::nullopt); } },
    };
    for (const auto &[name, read] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::returnsWithFifo(fifo, read)) << "the reader waited on the FIFO";
    }
}

} // namespace
} // namespace tarnwick
