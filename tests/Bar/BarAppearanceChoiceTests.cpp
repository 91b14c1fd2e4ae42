/*
 * Checks the row of three thumbnails that picks the system, light or dark appearance. Some tests
 * drive the widget through a `Chooser`, whose binding gives it the current value and records what
 * it writes back; clicks go in at the thumbnails and come out as writes. The others call the
 * static functions that split a picture into parts, lay out a scene and give its colours, so they
 * need no widget.
 */
#include <TarnwickBar/Welcome/BarAppearanceChoice.h>
#include <TarnwickBar/App/DesktopAppearance.h>

#include <QAccessible>

#include <gtest/gtest.h>

#include <QAbstractButton>

namespace tarnwick {
namespace {

// Holds the value the widget shows and a log of its writes. The binding's two functions keep a
// pointer to this object, so it must outlive the widget; the tests ensure that by declaring it
// first.
struct Chooser
{
    BarAppearance value = BarAppearance::system;
    std::vector<BarAppearance> writes;

    BarBinding<BarAppearance> binding()
    {
        // The first function reads the value afresh at each call, so a write shows up at the next
        // read.
        return { [this] { return value; },
            [this](BarAppearance chosen) {
                value = chosen;
                writes.push_back(chosen);
            } };
    }
};

TEST(BarAppearanceChoice, ThumbnailsAreSystemLightDarkAndOnlyTheChosenIsMarked)
{
    Chooser chooser;
    BarAppearanceChoice choice(chooser.binding());
    choice.resize(600, choice.sizeHint().height());
    choice.grab();
    const auto thumbnails = choice.thumbnails();
    EXPECT_EQ(thumbnails[0]->text(), "System");
    EXPECT_EQ(thumbnails[1]->text(), "Light");
    EXPECT_EQ(thumbnails[2]->text(), "Dark");
    // The chosen one is marked as a screen reader reads it: a radio, selected and checked.
    const auto isSelected = [](QAbstractButton *thumbnail) {
        // The checks in this lambda are EXPECT, not ASSERT, because ASSERT returns without a value
        // and the lambda must return a bool.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(thumbnail);
        EXPECT_EQ(node->role(), QAccessible::RadioButton);
        EXPECT_EQ(node->state().checked, node->state().selected);
        return node->state().selected;
    };
    EXPECT_TRUE(isSelected(thumbnails[0]));
    EXPECT_FALSE(isSelected(thumbnails[1]));
    EXPECT_FALSE(isSelected(thumbnails[2]));

    // The click goes through the binding, so both the stored value and the marks must move from
    // the first thumbnail to the third.
    thumbnails[2]->click();
    EXPECT_EQ(chooser.value, BarAppearance::dark);
    choice.grab();
    EXPECT_FALSE(isSelected(thumbnails[0]));
    EXPECT_TRUE(isSelected(thumbnails[2]));
}

TEST(BarAppearanceChoice, ClickingTheChosenOneWritesItAgain)
{
    Chooser chooser;
    chooser.value = BarAppearance::dark;
    BarAppearanceChoice choice(chooser.binding());
    choice.thumbnails()[2]->click();
    // The value was dark already, so only the log can show that the click wrote it: exactly one
    // entry.
    EXPECT_EQ(chooser.writes, std::vector<BarAppearance> { BarAppearance::dark });
}

TEST(BarAppearanceChoice, SystemPictureIsALightAndADarkHalfWithoutAccentBars)
{
    const QRectF picture(QPointF(0, 0), BarAppearanceChoice::pictureSize);
    struct Case
    {
        BarAppearance appearance;
        std::vector<BarAppearanceChoice::ScenePart> parts;
    };
    // The two halves meet at x = 48 and together fill 96 by 62. Neither is a whole scene, while
    // light and dark are each one whole scene over the full picture.
    const Case cases[] = {
        { BarAppearance::system, { { QRectF(0, 0, 48, 62), false, false }, { QRectF(48, 0, 48, 62), true, false } } },
        { BarAppearance::light, { { picture, false, true } } },
        { BarAppearance::dark, { { picture, true, true } } },
    };
    for (const auto &c : cases) {
        const auto parts = BarAppearanceChoice::sceneParts(c.appearance, picture);
        // Stops here on a wrong count, so the loop never indexes past the expected parts.
        ASSERT_EQ(parts.size(), c.parts.size());
        for (std::size_t index = 0; index < parts.size(); ++index) {
            EXPECT_EQ(parts[index].area, c.parts[index].area);
            EXPECT_EQ(parts[index].dark, c.parts[index].dark);
            EXPECT_EQ(parts[index].whole, c.parts[index].whole);
        }
    }
}

TEST(BarAppearanceChoice, WholeSceneHasTheAccentBarAtTheWindowsTopLeftAndHalvesRunToTheirEdge)
{
    const auto whole = BarAppearanceChoice::sceneLayout(QRectF(0, 0, 96, 62), true);
    // The bars keep 10 free at both sides: 10 + 76 = 86 of 96. The menu bar ends at 24 and the
    // window starts 4 lower, at 28; the accent bar sits 4 in from the window's left and top, at
    // (14, 32).
    EXPECT_EQ(whole.menuBar, QRectF(10, 12, 76, 12));
    EXPECT_EQ(whole.window, QRectF(10, 28, 76, 24));
    ASSERT_TRUE(whole.accentBar);
    EXPECT_EQ(*whole.accentBar, QRectF(14, 32, 30, 5));

    // The right half starts at 48 and is 48 wide, so its bars must reach 96, the edge itself,
    // without the 10 a whole scene leaves free.
    const auto half = BarAppearanceChoice::sceneLayout(QRectF(48, 0, 48, 62), false);
    EXPECT_FALSE(half.accentBar);
    EXPECT_DOUBLE_EQ(half.menuBar.right(), 96);
    EXPECT_DOUBLE_EQ(half.window.right(), 96);
}

TEST(BarAppearanceChoice, LightSceneStaysLightInDarkMode)
{
    // The forced appearance is shared by the whole process, so it is lifted at the end. The checks
    // between are EXPECT, which lets a failing test still reach that line.
    DesktopAppearance::shared().force(BarAppearanceState::dark());
    EXPECT_EQ(BarAppearanceChoice::colors(false).menuBar, QColor(Qt::white));
    EXPECT_EQ(BarAppearanceChoice::colors(false).window, QColor(Qt::white));
    EXPECT_EQ(BarAppearanceChoice::colors(true).desktop, QColor(0x1F, 0x22, 0x30));
    DesktopAppearance::shared().force(std::nullopt);
}

TEST(BarAppearanceChoice, PicturesKeepTheirSizeAndSpacingAtTheLeadingEdgeOfAWideRow)
{
    Chooser chooser;
    BarAppearanceChoice choice(chooser.binding());
    choice.resize(900, choice.sizeHint().height());
    choice.grab();
    const auto frames = choice.pictureFrames();
    EXPECT_EQ(frames[0].topLeft(), QPointF(BarAppearanceChoice::sideInset, BarAppearanceChoice::topInset));
    for (std::size_t index = 0; index < frames.size(); ++index) {
        EXPECT_EQ(frames[index].size(), BarAppearanceChoice::pictureSize);
        if (index > 0) {
            EXPECT_DOUBLE_EQ(frames[index].left() - frames[index - 1].right(), BarAppearanceChoice::spacing);
        }
    }
    // Three pictures of 96 take 288, so the inset and two gaps must fit in less than 112 more;
    // pictures spread over all 900 would end far beyond 400.
    EXPECT_LT(frames[2].right(), 400) << "extra width stays empty at the trailing end";
}

} // namespace
} // namespace tarnwick
