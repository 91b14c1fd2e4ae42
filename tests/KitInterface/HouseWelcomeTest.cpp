/*
 * Checks the welcome flow from its small parts up to the guide that follows the system settings
 * window. Dots, buttons, texts, rows and cards are built alone, sized by hand and compared with
 * exact geometry; springs are moved by setting their animation time. The guide is first tested as
 * pure functions that pick a window and place a panel. It then runs against fake services under
 * virtual time, where each follow tick reads the frontmost application and the window list again
 * and shows, moves or hides the panel.
 */
#include <KitInterface/KitWidgetEvents.h>
#include <Support/VirtualTime.h>

#include <TarnwickKit/Interface/HouseWelcome.h>
#include <TarnwickKit/Interface/WelcomePlacement.h>
#include <TarnwickKit/Interface/WelcomeWindow.h>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>

namespace tarnwick {
namespace {

// Jumps the spring to its end by setting the animation's time, so no event loop has to run.
void settle(KitSpring &spring)
{
    spring.animation().setCurrentTime(spring.animation().duration());
}

// Reduces the dot frames to their widths, which tell the current dot from the others.
std::vector<double> widths(const HouseStepDots &dots)
{
    std::vector<double> found;
    for (const QRectF &frame : dots.dotFrames())
        found.push_back(frame.width());
    return found;
}

// --- Step parts

TEST(HouseStepDots, TheCurrentDotIsWideAndTheRowKeepsItsWidthWhileMoving)
{
    HouseStepDots dots(4, 0);
    EXPECT_EQ(widths(dots), (std::vector<double> { 18, 6, 6, 6 }));
    // One wide dot and three small ones make 18 + 3 * 6 = 36; the three gaps of 5 bring it to 51.
    EXPECT_EQ(dots.sizeHint().width(), 51);
    EXPECT_EQ(dots.accessibleName(), "Step 1 of 4");
    EXPECT_EQ(dots.dotColour(0), House::accent().resolved(KitAppearance::of(&dots)));
    EXPECT_EQ(dots.dotColour(1), HouseWelcomePalette::dot().resolved(KitAppearance::of(&dots)));

    dots.setIndex(1);
    EXPECT_EQ(dots.accessibleName(), "Step 2 of 4");
    // A quarter of the way, the first dot is part-way between its two widths.
    dots.motion().animation().setCurrentTime(dots.motion().animation().duration() / 4);
    const auto moving = widths(dots);
    EXPECT_GT(moving[0], 6);
    EXPECT_LT(moving[0], 18);
    // The row must not change its width during the move: what one dot loses the other gains, so
    // the last right edge stays at 51.
    EXPECT_NEAR(dots.dotFrames().back().right(), 51, 1e-9);
    settle(dots.motion());
    EXPECT_EQ(widths(dots), (std::vector<double> { 6, 18, 6, 6 }));
}

TEST(HouseStepDots, EmptyAndOutOfRangeRows)
{
    HouseStepDots none(0, 0);
    EXPECT_TRUE(none.dotFrames().empty());
    EXPECT_EQ(none.sizeHint().width(), 0);
    // The spoken step is the index plus 1 and is not held within the count, here or in the row of
    // 3 below, where no dot is wide because none has index 5.
    EXPECT_EQ(none.accessibleName(), "Step 1 of 0");
    HouseStepDots past(3, 5);
    EXPECT_EQ(widths(past), (std::vector<double> { 6, 6, 6 }));
    EXPECT_EQ(past.accessibleName(), "Step 6 of 3");
}

TEST(HouseStepFooter, DotsLeftButtonsRightAtLeast16Apart)
{
    // 80 fits beside the dots, while 600 is wider than the whole footer of 432. The gap to the
    // dots must hold in both cases.
    for (const int buttonWidth : { 80, 600 }) {
        auto *buttons = new QWidget;
        buttons->setFixedSize(buttonWidth, 32);
        HouseStepFooter footer(4, 0, buttons);
        footer.resize(432, 72);
        footer.show();
        // Runs the layout now instead of waiting for an event, so the positions below are final.
        footer.layout()->activate();
        EXPECT_EQ(footer.height(), 72);
        EXPECT_EQ(footer.dots()->x(), 24);
        if (buttonWidth == 80) {
            // QRect::right() is the last column inside the rectangle, hence the + 1. Buttons of
            // 600 cannot meet this margin, so it is checked for 80 alone.
            EXPECT_EQ(buttons->geometry().right() + 1, 432 - 24);
        }
        // Counts the free columns between dots and buttons: the least gap of 16 with 10 on either
        // side, 36 in all.
        EXPECT_GE(buttons->x() - footer.dots()->geometry().right() - 1, 10 + 16 + 10);
    }
}

// An empty minWidth means that the label and its padding alone decide the width.
struct WidthCase
{
    bool prominent;
    std::optional<double> minWidth;
    double label;
    double width;
};

class HouseWelcomeButtonWidth : public testing::TestWithParam<WidthCase>
{
};

TEST_P(HouseWelcomeButtonWidth, FitsTheLabelToTheMinimumWidth)
{
    const WidthCase &row = GetParam();
    EXPECT_DOUBLE_EQ(HouseWelcomeButtonStyle(row.prominent, row.minWidth).buttonWidth(row.label), row.width);
}

// The prominent style adds 44 to the label and the plain one 36, then the minimum applies: 50 + 44
// = 94 and 40 + 36 = 76, while 10 + 44 = 54 is raised to 64. The first and fourth rows land
// exactly on the minimum. The last row has no minimum and stays at 54.
INSTANTIATE_TEST_SUITE_P(Labels, HouseWelcomeButtonWidth,
    testing::Values(WidthCase { true, 64, 20, 64 }, WidthCase { true, 64, 10, 64 }, WidthCase { true, 64, 50, 94 },
        WidthCase { false, 64, 28, 64 }, WidthCase { false, 64, 10, 64 }, WidthCase { false, 64, 40, 76 },
        WidthCase { true, std::nullopt, 10, 54 }));

TEST(HouseWelcomeButton, BrightnessAndOpacity)
{
    EXPECT_DOUBLE_EQ(HouseWelcomeButtonStyle::brightness(true, false), -0.08);
    // When both flags are set, the first one decides and the button darkens.
    EXPECT_DOUBLE_EQ(HouseWelcomeButtonStyle::brightness(true, true), -0.08);
    EXPECT_DOUBLE_EQ(HouseWelcomeButtonStyle::brightness(false, true), 0.04);
    EXPECT_DOUBLE_EQ(HouseWelcomeButtonStyle::brightness(false, false), 0);
    EXPECT_EQ(HouseWelcomeButtonStyle(true).titleFont().weight(), QFont::DemiBold);
    EXPECT_EQ(HouseWelcomeButtonStyle(false).titleFont().weight(), QFont::Medium);
}

TEST(HouseWelcomeButton, DisablingSpringsToDimAndNeverStartsHovering)
{
    HouseWelcomeButton button("Continue", HouseWelcomeButtonStyle(true));
    button.resize(button.sizeHint());
    EXPECT_DOUBLE_EQ(button.capsuleFrame().height(), 32);
    test::enter(button, button.capsuleFrame().center());
    EXPECT_TRUE(button.isHovering());
    button.setEnabled(false);
    // Disabling under the pointer keeps the hover until the pointer leaves.
    EXPECT_TRUE(button.isHovering());
    // The spring has only just started, so the button still has full opacity; settling it brings
    // the dimmed value.
    EXPECT_DOUBLE_EQ(button.opacity(), 1);
    settle(button.enabledMotion());
    EXPECT_NEAR(button.opacity(), 0.45, 1e-3);
    // The pointer has to leave first: the old hover survives disabling, so just a fresh enter can
    // show that a disabled button refuses to start one.
    test::leave(button);
    test::enter(button, button.capsuleFrame().center());
    EXPECT_FALSE(button.isHovering());
}

TEST(HouseWelcomeButton, TheWholePillTakesClicks)
{
    int clicks = 0;
    HouseWelcomeButton button("Go", HouseWelcomeButtonStyle(false));
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.resize(button.sizeHint());
    const QRectF pill = button.capsuleFrame();
    // 16 in from the left edge, to hit the pill near its end rather than its middle.
    test::pressAndRelease(button, QPointF(pill.left() + 16, pill.center().y()));
    EXPECT_EQ(clicks, 1);
    // Inside the bounding rectangle but outside the rounded end, so the count must stay at 1.
    test::pressAndRelease(button, pill.topLeft() + QPointF(1, 1));
    EXPECT_EQ(clicks, 1);
}

TEST(HouseWelcomeText, TitlesAndParagraphsWrapAndGrow)
{
    HouseStepTitle title(QString("A long step title that cannot fit on one line ").repeated(3));
    // The function returns a widget without an owner here, so the test deletes it through the
    // pointer.
    auto paragraph = std::unique_ptr<HouseWelcomeText>(houseWelcomeParagraph(QString("Quick notes, live. ").repeated(20)));
    EXPECT_EQ(title.look().font.bold(), true);
    EXPECT_NEAR(title.look().font.letterSpacing(), -0.3, 0.02);
    EXPECT_DOUBLE_EQ(title.look().top, 4);
    EXPECT_EQ(title.colour(), House::ink().resolved(&title));
    EXPECT_GT(title.lineCount(300), 1);
    EXPECT_EQ(paragraph->look().font.pixelSize(), 13);
    EXPECT_DOUBLE_EQ(paragraph->look().lineSpacing, 3);
    EXPECT_EQ(paragraph->colour(), House::secondaryInk().resolved(paragraph.get()));
    // The height follows the width: a narrower paragraph wraps into more lines and grows taller.
    EXPECT_GT(paragraph->heightForWidth(200), paragraph->heightForWidth(400));
}

TEST(HouseWelcomeSurface, IsExactlyAsLargeAsItsContentAndTheOverlayLetsClicksThrough)
{
    auto *content = new QWidget;
    content->setFixedSize(300, 120);
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    std::unique_ptr<HouseWelcomeSurface> surface(houseWelcomeSurface(content));
    surface->show();
    surface->layout()->activate();
    EXPECT_EQ(surface->size(), QSize(300, 120));
    EXPECT_EQ(surface->overlay()->geometry(), surface->rect());
    // The overlay covers the whole surface. Without this attribute it would take the clicks meant
    // for the content beneath it.
    EXPECT_TRUE(surface->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// --- Feature rows and choice cards

TEST(HouseFeatureRow, OneLineTextsCutAtTheEndOnA50HighRow)
{
    HouseFeatureRow row("checkmark", QColor(48, 209, 88), QString("A title much too long ").repeated(8),
        QString("A detail much too long ").repeated(8));
    row.resize(320, 50);
    row.show();
    EXPECT_EQ(row.height(), 50);
    // The tile of 28 is centred in the row: (50 - 28) / 2 = 11, with the same 11 on the left.
    EXPECT_EQ(row.tileFrame(), QRectF(11, 11, 28, 28));
    // U+2026 is the ellipsis. The shown text differs from the one passed in, which was far too
    // long for a row of 320.
    EXPECT_TRUE(row.shownTitle().endsWith(QChar(0x2026)));
    EXPECT_TRUE(row.shownDetail().endsWith(QChar(0x2026)));
    EXPECT_EQ(row.tile()->geometry(), QRect(11, 11, 28, 28));
    EXPECT_EQ(row.tile()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST(HouseChoiceCard, ReportsClicksAndLeavesTheSelectionToItsOwner)
{
    int chosen = 0;
    HouseChoiceCard card("note.text", "Notes", "Quick notes", false, [&] { ++chosen; });
    // The detail wraps, so the height has to be asked for at the width the card will get.
    card.resize(360, card.heightForWidth(360));
    card.show();
    card.layout()->activate();
    EXPECT_EQ(card.accessibleName(), "Notes: Quick notes");
    // In the padding, away from every child.
    test::pressAndRelease(card, QPointF(card.width() / 2.0, 4));
    EXPECT_EQ(chosen, 1);
    // A click just runs the callback. The card stays unselected until its owner calls setSelected.
    EXPECT_FALSE(card.isSelected());

    test::enter(card, QPointF(10, 10));
    EXPECT_TRUE(card.showsHover());
    card.setSelected(true);
    // The pointer is still over the card; selection takes precedence over the hover look.
    EXPECT_FALSE(card.showsHover());
    EXPECT_TRUE(card.checkMark()->isSelected());
}

TEST(HouseChoiceCard, ALongDetailWrapsAndTheWellAndMarkStayAtTheTop)
{
    HouseChoiceCard brief("star", "Title", "Short", false, {});
    HouseChoiceCard wordy("star", "Title", QString("A detail that goes on and on. ").repeated(10), false, {});
    for (HouseChoiceCard *card : { &brief, &wordy }) {
        card->resize(360, card->heightForWidth(360));
        card->show();
        card->layout()->activate();
    }
    EXPECT_GT(wordy.height(), brief.height());
    EXPECT_EQ(wordy.well()->y(), 11);
    // The mark is 20 high and the well 32, so (32 - 20) / 2 = 6 lines up their middles. Both hang
    // from the top padding of 11, however tall the detail gets.
    EXPECT_EQ(wordy.checkMark()->y(), 11 + 6);
    EXPECT_EQ(wordy.well()->size(), QSize(32, 32));
}

TEST(HouseCheckMark, RingColoursAndSpringingSelection)
{
    EXPECT_EQ(HouseCheckMark::ring().resolved(KitAppearance::light()), House::black(0.25));
    EXPECT_EQ(HouseCheckMark::ring().resolved(KitAppearance::dark()), House::white(0.32));
    HouseCheckMark mark(false);
    EXPECT_EQ(mark.size(), QSize(20, 20));
    mark.setSelected(true);
    // setSelected starts the spring but does not move it yet, so the mark still reads 0 here.
    EXPECT_DOUBLE_EQ(mark.selection(), 0);
    settle(mark.motion());
    EXPECT_DOUBLE_EQ(mark.selection(), 1);
}

// --- System Settings guide

SystemSettingsWindowEntry window(std::int64_t pid, double x, double y, double width, double height, std::int64_t layer = 0)
{
    // The bounds are optional name and number pairs, measured from the top of the screen
    // downwards. The table below also builds entries by hand, with bounds missing or incomplete.
    return { pid, layer, std::vector<std::pair<std::string, double>> { { "X", x }, { "Y", y }, { "Width", width }, { "Height", height } } };
}

// The height of 900 is what window positions are flipped against.
const std::vector<QRectF> primaryScreen { QRectF(0, 0, 1440, 900) };

TEST(SystemSettingsGuide, FindsTheLargestCountingWindowAndFlipsIt)
{
    struct Case
    {
        const char *name;
        std::vector<SystemSettingsWindowEntry> windows;
        std::optional<QRectF> frame;
    };
    // The result counts y upwards from the bottom: 900 - (y + height), so y = 100 with height 600
    // gives 200. At equal areas the earlier entry wins. Windows that are too small, belong to
    // another process or lie on a layer other than 0 do not count. Missing X and Y count as 0,
    // which gives 900 - 600 = 300.
    const std::vector<Case> cases {
        { "largest wins", { window(7, 10, 20, 400, 300), window(7, 100, 100, 900, 600) }, QRectF(100, 200, 900, 600) },
        { "equal areas: frontmost", { window(7, 10, 20, 600, 400), window(7, 50, 50, 400, 600) }, QRectF(10, 480, 600, 400) },
        { "too narrow or too low", { window(7, 0, 0, 300, 500), window(7, 0, 0, 800, 200) }, std::nullopt },
        { "other owner or layer", { window(8, 0, 0, 900, 600), window(7, 0, 0, 900, 600, 3) }, std::nullopt },
        { "no bounds", { { 7, 0, std::nullopt } }, std::nullopt },
        { "missing entries count 0",
            { { 7, 0, std::vector<std::pair<std::string, double>> { { "Width", 900 }, { "Height", 600 } } } },
            QRectF(0, 300, 900, 600) },
    };
    for (const Case &row : cases)
        EXPECT_EQ(SystemSettingsGuide::settingsWindowFrame(7, row.windows, primaryScreen), row.frame) << row.name;
    // Without a screen there is no height to flip against, so there is no frame.
    EXPECT_EQ(SystemSettingsGuide::settingsWindowFrame(7, { window(7, 0, 0, 900, 600) }, {}), std::nullopt);
}

TEST(SystemSettingsGuide, CentresThePanelRightOfTheSidebarJustAboveTheBottom)
{
    // The sidebar takes 232, so the middle of the rest is 100 + 232 + 668 / 2 = 666, and half the
    // panel's 468 back from there is 432. y is 200 - 6.
    EXPECT_EQ(SystemSettingsGuide::panelFrame(QRectF(100, 200, 900, 500)), QRectF(432, 194, 468, 112));
    // At a width of 600 the panel is centred on the whole window instead: 100 + 300 - 234 = 166.
    // The next case, at 640, still uses the part past the sidebar.
    EXPECT_EQ(SystemSettingsGuide::panelFrame(QRectF(100, 200, 600, 500)), QRectF(166, 194, 468, 112));
    // Narrow past the sidebar: still centred there, overhanging both sides.
    EXPECT_EQ(SystemSettingsGuide::panelFrame(QRectF(0, 0, 640, 500)).center().x(), 232 + (640 - 232) / 2.0);
}

// Feeds the guide from two members through its services. The lambdas read them on each call, so a
// test can change the frontmost application or the windows between ticks. Both are declared before
// the guide, so they exist when it is built and outlive it.
class SystemSettingsGuideFollow : public test::VirtualTimeTest
{
protected:
    std::string frontmost = "org.gnome.Settings";
    std::vector<SystemSettingsWindowEntry> windows { window(7, 100, 100, 900, 600) };
    SystemSettingsGuide guide { SystemSettingsGuide::Services {
        "org.gnome.Settings",
        [this] { return std::optional<std::string>(frontmost); },
        [](const std::string &identifier) {
            // Just the settings application has a process, with the same id 7 as the fake window.
            return identifier == "org.gnome.Settings" ? std::optional<std::int64_t>(7) : std::nullopt;
        },
        [this] { return std::optional(windows); },
        [] { return primaryScreen; },
    } };
};

TEST_F(SystemSettingsGuideFollow, ShowsOnTheFirstTickAndHidesWhileAnotherAppIsInFront)
{
    guide.show("Pennant", "Add Pennant", "Drag the icon into the list", "All set");
    EXPECT_TRUE(guide.isFollowing());
    ASSERT_NE(guide.panel(), nullptr);
    // show creates the panel but leaves it hidden; the first tick finds the window and places it.
    EXPECT_FALSE(guide.panel()->isVisible());
    // No detail for the granted state was passed, so this is the default text.
    EXPECT_EQ(guide.texts().grantedDetail, "Taking you back…");

    advance(SystemSettingsGuide::followInterval);
    EXPECT_TRUE(guide.panel()->isVisible());
    // The window's top-down y of 100 becomes 200 counted from the bottom; toQt turns the panel's
    // frame into the coordinates that Qt's geometry uses.
    const QRectF expected = WelcomeScreenSpace::toQt(SystemSettingsGuide::panelFrame(QRectF(100, 200, 900, 600)));
    EXPECT_EQ(QRectF(guide.panel()->geometry()), expected);

    frontmost = "org.mozilla.firefox";
    advance(SystemSettingsGuide::followInterval);
    EXPECT_FALSE(guide.panel()->isVisible());
    frontmost = "org.gnome.Settings";
    // The window moves while the panel is hidden, so the panel must come back at the new place and
    // not where it was last seen.
    windows = { window(7, 300, 100, 900, 600) };
    advance(SystemSettingsGuide::followInterval);
    EXPECT_TRUE(guide.panel()->isVisible());
    EXPECT_EQ(QRectF(guide.panel()->geometry()),
        WelcomeScreenSpace::toQt(SystemSettingsGuide::panelFrame(QRectF(300, 200, 900, 600))));
}

TEST_F(SystemSettingsGuideFollow, GrantedTextsUntilTheNextShowAndHideStopsFollowing)
{
    guide.show("Pennant", "Add Pennant", "Drag the icon", "All set", "Back soon");
    // Kept to show that a second show, and later hide, reuse the same panel instead of making a
    // new one.
    QWidget *panel = guide.panel();
    guide.markGranted();
    EXPECT_TRUE(guide.texts().granted);
    guide.show("Pennant", "Add Pennant again", "Drag it", "Done");
    EXPECT_FALSE(guide.texts().granted);
    EXPECT_EQ(guide.texts().title, "Add Pennant again");
    EXPECT_EQ(guide.panel(), panel);
    advance(SystemSettingsGuide::followInterval);
    EXPECT_TRUE(panel->isVisible());

    guide.hide();
    EXPECT_FALSE(guide.isFollowing());
    EXPECT_FALSE(panel->isVisible());
    // Lets time pass after hide: no tick may bring the panel back.
    advance(1);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(guide.panel(), panel);
}

// The pixels of columns [from, to) and rows [top, bottom) that differ between two pictures.
int differing(const QImage &one, const QImage &other, int from, int to, int top, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = from; x < to; ++x)
            count += one.pixel(x, y) != other.pixel(x, y) ? 1 : 0;
    return count;
}

// The grant moves with the spring: half-way the first texts are still fading out beside the
// granted ones fading in. A new show puts the first texts back at once.
TEST_F(SystemSettingsGuideFollow, TheGrantCrossFadesTheTextsWithTheSpring)
{
    // Reduced motion would skip the cross-fade that this test samples.
    KitMotion::setReducesMotion(false);
    guide.show("Pennant", "Add Tarnwick Pennant to this list", "Drag the icon into the list above it", "Done", "Back");
    QWidget *panel = guide.panel();
    // The guide does not hand out its spring, so it is looked up among the panel's children.
    auto *granted = panel->findChild<KitSpring *>();
    ASSERT_NE(granted, nullptr);
    guide.markGranted();
    QVariantAnimation &motion = granted->animation();
    motion.setCurrentTime(motion.duration() / 3);
    // Asserts, because a picture taken at either end would make the comparison below meaningless.
    ASSERT_GT(granted->value(), 0);
    ASSERT_LT(granted->value(), 1);
    const QImage halfWay = panel->grab().toImage();
    motion.setCurrentTime(motion.duration());
    ASSERT_EQ(granted->value(), 1);
    const QImage done = panel->grab().toImage();
    // Right of the short granted texts and left of the mark: only the first texts fading out.
    const int from = 92 + 60;
    // Together these bound columns 152 to 391; the rows 24 to 88 passed below leave out 24 at the
    // top and bottom of the 112 high panel.
    const int markLeft = 24 + 420 - 18 - 26 - 8;
    EXPECT_GT(differing(halfWay, done, from, markLeft, 24, 88), 0) << "the first texts fade out with the spring";

    guide.show("Pennant", "Add Tarnwick Pennant again", "Drag it", "Done");
    // Read straight after show with no time set in between, so the spring must have been put back
    // directly.
    EXPECT_EQ(granted->value(), 0) << "a new show is not animated";
}

// Only the icon has the tooltip: it says what to do with the icon.
TEST_F(SystemSettingsGuideFollow, TheTooltipIsTheIcons)
{
    guide.show("Pennant", "Add Pennant", "Drag the icon into the list", "All set");
    QWidget *panel = guide.panel();
    const QPoint onTexts(200, 56);
    // Sent straight to the panel, which answers from the position in the event, so neither a real
    // pointer nor the hover delay is needed.
    QHelpEvent atTexts(QEvent::ToolTip, onTexts, panel->mapToGlobal(onTexts));
    QApplication::sendEvent(panel, &atTexts);
    EXPECT_FALSE(QToolTip::isVisible()) << "nothing over the texts";
    // x = 58 is left of the texts, and y = 56 is half the panel's height of 112.
    const QPoint onIcon(24 + 12 + 22, 56);
    QHelpEvent atIcon(QEvent::ToolTip, onIcon, panel->mapToGlobal(onIcon));
    QApplication::sendEvent(panel, &atIcon);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Drag into the list"));
    // The tooltip is shared by the whole application, so it is hidden before the next test can see
    // it.
    QToolTip::hideText();
}

} // namespace
} // namespace tarnwick
