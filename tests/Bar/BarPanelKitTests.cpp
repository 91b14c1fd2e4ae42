/*
 * Checks the building blocks of the bar's panels from the outside, through their size hints,
 * geometry, colours and drawn pixels. Pure calculations, such as clamped widths, are run from
 * tables of cases, while widgets are laid out in a column or a panel and then measured. Tests that
 * draw or animate use a fixture that pins the appearance and moves time by hand, so a transition
 * is read at chosen moments and then run to its end. The last part covers the panel itself:
 * replacing content, fading, deferred deletion of old rows, and the actions that close it.
 */
#include <Support/VirtualTime.h>

#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>

#include <TarnwickKit/Interface/KitMotion.h>
#include <TarnwickKit/Interface/NestedLoops.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <QtSupport/Mouse.h>

namespace tarnwick {
namespace {

// NaN fails every ordered comparison, so a clamp written with less-than and greater-than may let
// it through. The gauges are therefore given it as a case of its own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Pins the appearance every piece draws for, and lets it follow the desktop again after.
class AppearanceTest : public test::VirtualTimeTest
{
protected:
    // The appearance is shared by the whole process, so a state left forced here would carry over
    // into whichever test runs next.
    void TearDown() override { DesktopAppearance::shared().force(std::nullopt); }
    void use(BarAppearanceState state) { DesktopAppearance::shared().force(state); }
};

// Draws the widget onto a transparent image, so a pixel's alpha tells whether anything was painted
// there. Passing only DrawChildren leaves out the window background, which would otherwise fill
// the image.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, {}, {}, QWidget::DrawChildren);
    return image;
}

// Sends the enter or leave event straight to the widget, with no real pointer involved. sendEvent
// delivers before it returns, so the hover change has begun by the next line.
void hover(QWidget &widget, bool inside)
{
    if (inside) {
        QEnterEvent enter({ 1, 1 }, { 1, 1 }, widget.mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

// A column of the panel's content width holding the pieces, laid out.
std::unique_ptr<QWidget> column(std::vector<QWidget *> pieces, int width = 300)
{
    auto holder = std::make_unique<QWidget>();
    // Adding a piece to this layout makes the holder its parent. That is why tests create pieces
    // with a bare new and never delete them: they go when the returned holder does.
    auto *box = new QVBoxLayout(holder.get());
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (QWidget *piece : pieces)
        box->addWidget(piece);
    holder->setFixedWidth(width);
    holder->show();
    // Wrapped texts need the height that goes with the column's width.
    if (holder->hasHeightForWidth())
        holder->setFixedHeight(holder->heightForWidth(width));
    // Applies the geometry now. Otherwise it would wait for a posted layout request, and callers
    // reading sizes straight away would see old ones.
    box->activate();
    return holder;
}

// Gives the piece's rectangle in the ancestor's coordinates, so pieces with different parents can
// be compared. The ancestor must really be above the piece, as mapTo requires.
QRect frameIn(const QWidget &piece, const QWidget &ancestor)
{
    return { piece.mapTo(&ancestor, QPoint(0, 0)), piece.size() };
}

// MARK: - Gauges

struct BatteryCase
{
    int percent;
    // Expected width of the charge, where 22 is a full battery.
    double width;
};

class BatteryChargeTest : public testing::TestWithParam<BatteryCase>
{
};

TEST_P(BatteryChargeTest, isClampedScaledInWholeStepsAndNeverBelowASliver)
{
    EXPECT_DOUBLE_EQ(BarBatteryGlyph::chargeWidth(GetParam().percent), GetParam().width);
}

// Each percent is worth 0.22: 9 gives 1.98 and 50 gives 11. One percent would be 0.22 and is
// raised to the floor of 1.5, as are 0 and -5, while 140 is held at 22.
INSTANTIATE_TEST_SUITE_P(Percents, BatteryChargeTest,
    testing::Values(BatteryCase { -5, 1.5 }, BatteryCase { 0, 1.5 }, BatteryCase { 1, 1.5 },
        BatteryCase { 9, 1.98 }, BatteryCase { 50, 11 }, BatteryCase { 100, 22 },
        BatteryCase { 140, 22 }));

TEST(BarBatteryGlyph, chargeSitsTwoInsideAndTheNubStandsOneClearOfTheBody)
{
    // The charge spans y 2 to 10 and the nub y 4 to 8, so both are centred on y 6. Across, the
    // full 22 with 2 on either side ends the body at 26, and the nub starts at 27.
    EXPECT_EQ(BarBatteryGlyph::chargeRect(50), QRectF(2, 2, 11, 8));
    EXPECT_EQ(BarBatteryGlyph::nubRect(), QRectF(27, 4, 2, 4));
    // Comparing addresses asks for the very palette colour, not one that merely looks alike, so
    // chargeColor has to return a reference to the shared object.
    EXPECT_EQ(&BarBatteryGlyph(10, true).chargeColor(), &BarPalette::panelOrange());
    EXPECT_EQ(&BarBatteryGlyph(10, false).chargeColor(), &BarPalette::ink());
}

struct FractionCase
{
    // Becomes the ending of the test's name, so it may hold only letters, digits and underscores
    // and must be unique within its table.
    const char *name;
    double fraction;
    // The fraction after clamping to the range 0 to 1.
    double shown;
};

class TimerRingFractionTest : public testing::TestWithParam<FractionCase>
{
};

TEST_P(TimerRingFractionTest, isClampedAndNotANumberCountsAsNothing)
{
    EXPECT_DOUBLE_EQ(BarTimerRing::shownFraction(GetParam().fraction), GetParam().shown);
    // The sweep follows the clamped fraction and not the raw one: 0.25 gives 90 degrees, and 1.5
    // gives 360 instead of 540.
    EXPECT_DOUBLE_EQ(BarTimerRing::sweepDegrees(GetParam().fraction), GetParam().shown * 360);
}

// Infinity is clamped like any other large number and fills the ring, whereas NaN has no side to
// be clamped to and counts as 0.
INSTANTIATE_TEST_SUITE_P(Fractions, TimerRingFractionTest,
    testing::Values(FractionCase { "zero", 0, 0 }, FractionCase { "quarter", 0.25, 0.25 },
        FractionCase { "over", 1.5, 1 }, FractionCase { "negative", -0.3, 0 },
        FractionCase { "notANumber", nan, 0 }, FractionCase { "infinite", infinity, 1 },
        FractionCase { "negativeInfinite", -infinity, 0 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppearanceTest, aTimerRingOfNoNumberDrawsAsAnEmptyOneAndAnInfiniteOneAsAFullOne)
{
    use(BarAppearanceState::light());
    BarTimerRing empty(0);
    BarTimerRing notANumber(nan);
    BarTimerRing full(1);
    BarTimerRing infinite(infinity);
    BarTimerRing quarter(0.25);
    // QImage compares size and pixels, so this shows that NaN leaves no trace in the drawing,
    // beyond what shownFraction reports.
    EXPECT_EQ(render(notANumber), render(empty));
    EXPECT_EQ(render(infinite), render(full));
    EXPECT_NE(render(quarter), render(empty));
    // The quarter arc runs from 12 to 3 o'clock: its end at 3 o'clock is drawn, 9 o'clock is
    // only the faint track.
    const QImage image = render(quarter);
    // Both pixels lie on row 14, 11 to either side of x 14. The factor of 3 separates a real arc
    // from the track without fixing the exact alpha of either.
    EXPECT_GT(qAlpha(image.pixel(25, 14)), qAlpha(image.pixel(3, 14)) * 3);
}

struct LimitCase
{
    const char *name;
    // Share of the limit that is used. It may go above 1, since a limit can be overrun.
    double fraction;
    double width;
    // Expected width of the used part, in the same unit as the bar's width.
    double used;
};

class LimitBarTest : public testing::TestWithParam<LimitCase>
{
};

TEST_P(LimitBarTest, showsAPillForAnyUseAndTheWholeBarAboveTheLimit)
{
    EXPECT_DOUBLE_EQ(BarLimitBar::usedWidth(GetParam().fraction, GetParam().width),
        GetParam().used);
}

// One percent of 300 would be 3 and is widened to 6, but no use at all stays at 0. The floor also
// wins over the bar's own width: 1.5 in a bar 4 wide still gives 6. NaN counts as no use.
INSTANTIATE_TEST_SUITE_P(Uses, LimitBarTest,
    testing::Values(LimitCase { "none", 0, 300, 0 }, LimitCase { "negative", -0.5, 300, 0 },
        LimitCase { "notANumber", nan, 300, 0 }, LimitCase { "tiny", 0.01, 300, 6 },
        LimitCase { "half", 0.5, 300, 150 }, LimitCase { "full", 1, 300, 300 },
        LimitCase { "over", 1.2, 300, 300 }, LimitCase { "infinite", infinity, 300, 300 },
        LimitCase { "overInANarrowBar", 1.5, 4, 6 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BarLimitBar, isOrangeOnlyWhenHot)
{
    // The fraction is the same in both lines, so only the second argument can account for the
    // change of colour.
    EXPECT_EQ(&BarLimitBar(0.5, true).usedColor(), &BarPalette::panelOrange());
    EXPECT_EQ(&BarLimitBar(0.5, false).usedColor(), &BarPanelStyle::accentFill());
}

TEST_F(AppearanceTest, aTickBoxTurnsFromAnOutlineRingIntoAGreenDisc)
{
    use(BarAppearanceState::light());
    BarTickBox box(false);
    const QImage open = render(box);
    // Row 9 is read at the middle for the inside and at x 0 for the ring.
    EXPECT_EQ(qAlpha(open.pixel(9, 9)), 0) << "an open box is empty inside";
    EXPECT_GT(qAlpha(open.pixel(0, 9)), 0);
    box.setDone(true);
    const QImage done = render(box);
    const QColor green = BarPalette::green().color(BarAppearanceState::light());
    // A QColor made from a pixel value is taken as opaque, so this equality also needs the
    // palette's green to be opaque.
    EXPECT_EQ(QColor(done.pixel(4, 9)), green);
}

// MARK: - Controls

struct CapsuleCase
{
    const char *name;
    bool prominent;
    bool enabled;
    bool hovering;
    bool pressed;
    // A function and not a colour, because the table is built during static initialisation. The
    // colour is only looked up once the test runs, and is then compared by address.
    const BarColor &(*fill)();
    bool sheen;
    // Opacity of the whole body: 1 at rest, 0.72 while pressed and 0.45 when disabled.
    double opacity;
};

class CapsuleBodyTest : public testing::TestWithParam<CapsuleCase>
{
};

TEST_P(CapsuleBodyTest, fillSheenAndOpacityFollowItsState)
{
    const CapsuleCase &row = GetParam();
    // The three values are whether the button is prominent, its height, and whether it stretches
    // to the width it is given.
    const BarPanelButtonStyle style { row.prominent, 30, false };
    // The order here is pressed, enabled, hovering, which differs from the order of the fields in
    // the case. All three are bools, so a swap would compile without complaint.
    const auto body = style.body("Start", row.pressed, row.enabled, row.hovering);
    EXPECT_EQ(&body.fill(), &row.fill());
    EXPECT_EQ(body.showsSheen(), row.sheen);
    EXPECT_DOUBLE_EQ(body.opacity(), row.opacity);
}

// Hovering strengthens the fill of a plain button but adds a sheen to a prominent one. Being
// disabled overrides the rest: the last case is hovered and pressed as well, yet shows no sheen
// and has 0.45 rather than 0.72.
INSTANTIATE_TEST_SUITE_P(States, CapsuleBodyTest,
    testing::Values(
        CapsuleCase { "plain", false, true, false, false, &BarPanelStyle::fill, false, 1 },
        CapsuleCase { "plainHovered", false, true, true, false, &BarPanelStyle::fillStrong, false, 1 },
        CapsuleCase { "plainPressed", false, true, true, true, &BarPanelStyle::fillStrong, false, 0.72 },
        CapsuleCase { "plainDisabledHovered", false, false, true, false, &BarPanelStyle::fill, false, 0.45 },
        CapsuleCase { "prominent", true, true, false, false, &BarPanelStyle::accentFill, false, 1 },
        CapsuleCase { "prominentHovered", true, true, true, false, &BarPanelStyle::accentFill, true, 1 },
        CapsuleCase { "prominentDisabledHovered", true, false, true, true, &BarPanelStyle::accentFill, false, 0.45 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BarPanelButton, aStretchingButtonFillsItsColumnAndAHuggingOneHugsItsLabel)
{
    auto *stretching = new BarPanelButton("Open", { true, 30, true }, {});
    auto *hugging = new BarPanelButton("Open", { false, 28, false }, {});
    // From here the holder owns both buttons, so it has to outlive the checks that use them.
    const auto holder = column({ stretching, hugging });
    EXPECT_EQ(stretching->width(), 300);
    EXPECT_EQ(stretching->height(), 30);
    const double label = QFontMetricsF(hugging->font()).horizontalAdvance("Open");
    // The hint is the label's width plus 28, rounded up so that the text is not cut: a label 31.3
    // wide would give 60. The label is measured in the button's own font, so the check holds
    // whichever font is installed.
    EXPECT_EQ(hugging->sizeHint().width(), static_cast<int>(std::ceil(label + 28)));
    EXPECT_EQ(hugging->height(), 28);
    EXPECT_EQ(stretching->body().labelColor().light, QColor(Qt::white));
    EXPECT_EQ(&hugging->body().labelColor(), &BarPalette::ink());
}

TEST(BarPanelButton, aDisabledButtonDoesNotAct)
{
    int clicks = 0;
    BarPanelButton button("Stop", {}, [&] { ++clicks; });
    // No layout holds this button, so it is sized by hand, which puts the click at its centre.
    button.resize(80, 30);
    test::click(button, { 40, 15 });
    button.setEnabled(false);
    // The body is built from the button's present state, so setEnabled shows in it at once, with
    // no event processing in between.
    EXPECT_DOUBLE_EQ(button.body().opacity(), 0.45);
    EXPECT_EQ(clicks, 1);
}

struct CircleCase
{
    bool filled;
    bool hovering;
    // Null when no circle is drawn at all.
    const BarColor *circle;
};

TEST(BarRoundButton, circleIsFaintOrClearByFillAndHover)
{
    // Hovering moves the circle up one step: from the fill to the strong fill when filled, and
    // from nothing to the fill when not.
    const std::vector<CircleCase> cases { { true, true, &BarPanelStyle::fillStrong() },
        { true, false, &BarPanelStyle::fill() }, { false, true, &BarPanelStyle::fill() },
        { false, false, nullptr } };
    for (const CircleCase &row : cases)
        EXPECT_EQ(BarRoundButton::circle(row.filled, row.hovering), row.circle)
            << "filled " << row.filled << ", hovering " << row.hovering;
}

TEST(BarRoundButton, onlyTheCircleTakesClicksAndItsHelpIsItsLabelByDefault)
{
    int clicks = 0;
    // The square is 28 wide, so the circle has its centre at (14, 14) and a radius of 14. The
    // point (1, 1) is about 18.4 from that centre and misses, although it lies inside the widget.
    BarRoundButton button("play.fill", "Play", std::nullopt, { 28, 13, QFont::Medium, true },
        [&] { ++clicks; });
    EXPECT_EQ(button.accessibleName(), "Play");
    EXPECT_EQ(button.toolTip(), "Play");
    test::click(button, { 1, 1 });
    EXPECT_EQ(clicks, 0) << "the square's corner lies outside the circle";
    test::click(button, { 14, 14 });
    EXPECT_EQ(clicks, 1);
    // A help text, when given, replaces the label as the accessible name.
    BarRoundButton labelled("play.fill", "Play", QString("Play the song"), {}, {});
    EXPECT_EQ(labelled.accessibleName(), "Play the song");
}

// MARK: - Rows

TEST(BarRowIcon, dropsOnlyATrailingCircleEnding)
{
    // Both ".circle" and ".circle.fill" are dropped, but only at the end: "circlepath" merely
    // begins like the ending and is kept. A name that is nothing but the ending becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "exclamationmark.triangle", "exclamationmark.triangle" },
        { "arrow.up.arrow.down.circle", "arrow.up.arrow.down" },
        { "checkmark.circle.fill", "checkmark" }, { "checkmark.circle", "checkmark" },
        { "clock.arrow.circlepath", "clock.arrow.circlepath" }, { ".circle", "" },
    };
    for (const auto &[name, drawn] : cases)
        EXPECT_EQ(BarRowIcon::drawnSymbol(name), drawn) << name;
}

TEST_F(AppearanceTest, aRowHighlightsWhileHoveredEasingInWithoutOvershoot)
{
    use(BarAppearanceState::light());
    int clicks = 0;
    BarPanelRow row("Open the folder", 46, 10, 10, [&] { ++clicks; },
        { new BarRowIcon("folder"), new BarRowText("Project") });
    row.resize(300, 46);
    // At a hover amount of 0 there is no highlight colour at all, so the result is an empty
    // optional and not a transparent colour. That is why it may only be dereferenced further down,
    // once the amount is 1.
    EXPECT_FALSE(BarPanelRow::highlight(row.hoverAmount(), BarAppearanceState::light()));
    EXPECT_EQ(row.toolTip(), "Open the folder");

    hover(row, true);
    double highest = 0;
    // Steps through the animation frame by frame, because an overshoot or a dip halfway would not
    // show in the end value. The 1e-12 leaves room for rounding only.
    for (int frame = 0; frame < 60; ++frame) {
        advance(BarPanelAnimation::frameInterval);
        EXPECT_GE(row.hoverAmount(), highest - 1e-12) << "the highlight never fades back early";
        highest = row.hoverAmount();
        EXPECT_LE(highest, 1.0);
    }
    // The easing has to land on exactly 1 within the 60 frames, or the colour compared next would
    // still be a blend.
    EXPECT_DOUBLE_EQ(row.hoverAmount(), 1);
    EXPECT_EQ(*BarPanelRow::highlight(row.hoverAmount(), BarAppearanceState::light()),
        BarPanelStyle::fill().color(BarAppearanceState::light()));
    // The point is at the middle of the row, 2 below its top edge, where the highlight shows
    // without the icon or the text.
    EXPECT_GT(qAlpha(render(row).pixel(150, 2)), 0);

    hover(row, false);
    advance(1);
    EXPECT_DOUBLE_EQ(row.hoverAmount(), 0);
    EXPECT_EQ(qAlpha(render(row).pixel(150, 2)), 0);

    test::click(row, { 250, 40 });
    EXPECT_EQ(clicks, 1) << "empty space between the children takes the click too";
}

TEST(BarPanelRow, isDimmedOnlyWhilePressed)
{
    BarPanelRow row("", 46, 10, 10, {}, {});
    row.resize(300, 46);
    // Press and release are sent separately so that the row can be read in between, which a whole
    // click would not allow. The buttons argument is the state after the event: left while
    // pressing, none on release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &press);
    EXPECT_DOUBLE_EQ(row.opacity(), 0.72);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &release);
    EXPECT_DOUBLE_EQ(row.opacity(), 1);
}

TEST(BarRowText, showsACaptionOnlyWhenItHasOne)
{
    BarRowText text("main", std::nullopt);
    // The caption does not exist until there is a text for it, so callers have to check for null.
    EXPECT_EQ(text.caption(), nullptr);
    const int single = text.sizeHint().height();
    text.setCaption(QString("3 changes"));
    // Stops the test here on failure, since the next line dereferences the caption.
    ASSERT_NE(text.caption(), nullptr);
    EXPECT_EQ(text.caption()->text(), "3 changes");
    EXPECT_GT(text.sizeHint().height(), single);
}

TEST(BarRowFigure, keepsItsWidthWhileTheTextBesideItIsTruncated)
{
    auto *text = new BarRowText("A very long repository name that cannot fit in this row");
    auto *figure = new BarRowFigure("12 changes");
    auto *line = new BarPanelLine(40, { new BarRowIcon("terminal"), text, figure });
    // The column is made 220 wide so that the long name cannot fit and one of the two texts has to
    // give way.
    const auto holder = column({ line }, 220);
    EXPECT_EQ(figure->width(), figure->sizeHint().width());
    // U+2026 is the ellipsis, so this checks the text as shown at the present width, not the one
    // that was set.
    EXPECT_TRUE(text->title().shownText(text->width()).endsWith(QChar(0x2026)));
    // The figure ends at 210, which keeps the row's inset of 10 on the trailing side even when
    // space is short.
    EXPECT_EQ(figure->x() + figure->width(), 220 - 10);

    auto *shortText = new BarRowText("main");
    auto *trailing = new BarRowFigure("2");
    const auto wide = column({ new BarPanelLine(40, { new BarRowIcon("terminal"), shortText, trailing }) });
    EXPECT_EQ(trailing->x() + trailing->width(), 300 - 10) << "the text takes the room left";
}

// A text's measured size is kept between changes; each change of text or font measures again.
TEST_F(AppearanceTest, aTextsIdealSizeFollowsItsTextAndFont)
{
    BarRowFigure figure("1:00");
    const QSize shown = figure.sizeHint();
    // Another text in the same font must leave the height alone. The width is not compared, since
    // digits need not be equally wide.
    figure.setText("0:59");
    EXPECT_EQ(figure.sizeHint().height(), shown.height());
    figure.setText("10:00:00");
    EXPECT_GT(figure.sizeHint().width(), shown.width());
    const QSize longer = figure.sizeHint();
    QFont larger = figure.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    // The text is unchanged here, so a size kept from before would pass unnoticed unless the font
    // change also discards it.
    figure.setFont(larger);
    EXPECT_GT(figure.sizeHint().width(), longer.width());
    EXPECT_GT(figure.sizeHint().height(), longer.height());
}

TEST_F(AppearanceTest, aChangedFigureRollsIntoPlace)
{
    BarRowFigure figure("9");
    const int narrow = figure.sizeHint().width();
    // setFigure animates the change. The size hint already belongs to the new text while the old
    // one is still rolling out, so the row makes room at the start.
    figure.setFigure("10");
    EXPECT_GT(figure.sizeHint().width(), narrow);
    EXPECT_TRUE(figure.isTransitioning());
    advance(1);
    EXPECT_FALSE(figure.isTransitioning());
}

TEST(BarPanelNote, withALeadingOf40LinesUpWithTheTextOfIconRows)
{
    auto *note = new BarPanelNote("No servers running", 40);
    auto *text = new BarRowText("Vite");
    auto *line = new BarPanelLine(40, { new BarRowIcon("server.rack"), text });
    const auto holder = column({ line, note });
    // The two texts have different parents, so their own x positions cannot be compared. Both are
    // mapped into the holder first.
    EXPECT_EQ(frameIn(note->text(), *holder).x(), frameIn(*text, *holder).x());
    EXPECT_EQ(note->height(), 34);
}

TEST(BarPanelEmpty, showsTheModuleSymbolUnlessGivenOneAndGrowsForALongDetail)
{
    // Without a symbol of its own, the empty state falls back to the one registered for its
    // module.
    EXPECT_EQ(BarPanelEmptyContent::iconSymbol(BarModuleID::git, std::nullopt),
        info(BarModuleID::git).symbol);
    EXPECT_EQ(BarPanelEmptyContent::iconSymbol(BarModuleID::git, "folder"), "folder");

    auto *brief = new BarPanelEmpty(BarModuleID::git, std::nullopt, "No repositories",
        "Add one.");
    auto *long_ = new BarPanelEmpty(BarModuleID::git, std::nullopt, "No repositories",
        "Add a repository folder in the git settings to see its branch, its changes and how far "
        "it is ahead of or behind its upstream, right here in the panel.");
    // Both pieces get the same width of 300, so the difference in height comes from the wrapping
    // of the long detail alone.
    const auto holder = column({ brief, long_ });
    EXPECT_GT(long_->height(), brief->height() + 20);
    EXPECT_EQ(brief->padding().top, 4);
    EXPECT_EQ(brief->padding().leading, 0);
}

struct TimeColumnCase
{
    const char *locale;
    double width;
};

TEST(BarPanelStyle, theTimeColumnIsWiderForTwelveHourClocks)
{
    // Locales that write times with a day period need 60, the 24-hour ones 46. The language alone
    // does not decide it: en_US and en_GB differ.
    const std::vector<TimeColumnCase> cases { { "en_US", 60 }, { "ko_KR", 60 },
        { "de_DE", 46 }, { "en_GB", 46 }, { "fr_FR", 46 } };
    for (const TimeColumnCase &row : cases)
        EXPECT_DOUBLE_EQ(BarPanelStyle::timeColumnWidth(row.locale), row.width) << row.locale;
}

// MARK: - Frame and chrome

TEST(BarPanelStyle, increasedContrastStrengthensTheHairlineAndTheFill)
{
    // Resolves the colour for one state and returns its alpha. An alpha kept in 8 bits can be off
    // by about 0.002, which the tolerance of 0.005 covers.
    const auto alpha = [](const BarColor &color, BarAppearanceState state) {
        return color.color(state).alphaF();
    };
    EXPECT_NEAR(alpha(BarPanelStyle::hairline(), BarAppearanceState::light()), 0.08, 0.005);
    EXPECT_NEAR(alpha(BarPanelStyle::hairline(), BarAppearanceState::contrastLight()), 0.30, 0.005);
    EXPECT_NEAR(alpha(BarPanelStyle::hairline(), BarAppearanceState::contrastDark()), 0.34, 0.005);
    EXPECT_NEAR(alpha(BarPanelStyle::fill(), BarAppearanceState::contrastLight()), 0.14, 0.005);
    EXPECT_NEAR(alpha(BarPanelStyle::fill(), BarAppearanceState::contrastDark()), 0.22, 0.005);
    // The strong fill gains nothing from contrast in the dark, unlike the plain fill checked
    // above, so the two states must resolve to the same colour.
    EXPECT_EQ(BarPanelStyle::fillStrong().color(BarAppearanceState::contrastDark()),
        BarPanelStyle::fillStrong().color(BarAppearanceState::dark()));
    EXPECT_EQ(BarPanelStyle::accentFill().color(BarAppearanceState::contrastDark()),
        QColor(0x3D, 0x9B, 0xFF));
}

TEST(BarPanelHairline, isOneDevicePixelButNeverBelowHalfAPoint)
{
    // The first number is the size of a device pixel in points: 0.5 on a screen of scale 2. At
    // scale 3 it is a third, which is raised to 0.5.
    const std::vector<std::pair<double, double>> cases { { 1, 1 }, { 0.5, 0.5 },
        { 1.0 / 3, 0.5 }, { 0.25, 0.5 } };
    for (const auto &[pixel, thickness] : cases)
        EXPECT_DOUBLE_EQ(BarPanelHairline::thickness(pixel), thickness) << pixel;
    // The line starts 2 below the top of the given rectangle, at 50 + 2 = 52, and reaches 10 past
    // it on both sides, so 300 becomes 320 and x 10 becomes 0.
    EXPECT_EQ(BarPanelHairline::line(QRectF(10, 50, 300, 40), 2, 1), QRectF(0, 52, 320, 1));
}

TEST(BarContrastEdge, isDrawnOnlyUnderIncreasedContrast)
{
    // The state is passed in directly, so this test needs no forced appearance and leaves nothing
    // to reset.
    const auto draw = [](BarAppearanceState state) {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        BarContrastEdge::paint(painter, QRectF(0, 0, 60, 40), 12, state);
        return image;
    };
    const QImage plain = draw(BarAppearanceState::dark());
    const QImage contrast = draw(BarAppearanceState::contrastDark());
    EXPECT_EQ(qAlpha(plain.pixel(30, 0)), 0);
    EXPECT_GT(qAlpha(contrast.pixel(30, 0)), 0);
    EXPECT_EQ(qAlpha(contrast.pixel(30, 20)), 0) << "only the edge is drawn";
    EXPECT_NEAR(BarContrastEdge::color(BarAppearanceState::contrastLight()).alphaF(), 0.5, 0.01);
}

TEST_F(AppearanceTest, aLinkShowsItsArrowOnlyWhenItOpensSomethingAndTurnsToTheLinkColourOnHover)
{
    BarPanelLink plain("Settings", 12, false, {});
    BarPanelLink opening("Settings", 12, true, {});
    // The arrow's rectangle is an optional, which is empty for a link that shows no arrow.
    EXPECT_FALSE(plain.arrowRect());
    ASSERT_TRUE(opening.arrowRect());
    // The gap between text and arrow is 4. These are QRectF values, whose right edge is left plus
    // width, so no 1 has to be added as with QRect.
    EXPECT_DOUBLE_EQ(opening.arrowRect()->left(), opening.textRect().right() + 4);
    EXPECT_GT(opening.sizeHint().width(), plain.sizeHint().width());

    const auto light = BarAppearanceState::light();
    // The colour depends on the hover amount: 0 gives the secondary ink and 1 the link colour, so
    // the animation has only that one number to move.
    EXPECT_EQ(BarPanelLink::color(0, light), BarPalette::secondaryInk().color(light));
    EXPECT_EQ(BarPanelLink::color(1, light), BarPalette::link().color(light));
    hover(opening, true);
    advance(1);
    EXPECT_DOUBLE_EQ(opening.hoverAmount(), 1);
    hover(opening, false);
    advance(1);
    EXPECT_DOUBLE_EQ(opening.hoverAmount(), 0);
}

TEST_F(AppearanceTest, aTitleIs38HighAndItsChangingDetailCrossFades)
{
    BarPanelTitle bare("Git");
    EXPECT_EQ(bare.detail(), nullptr);
    BarPanelTitle title("Git", QString("2"));
    // The long title would need several lines if it wrapped. The column then keeps the 38 of a
    // single line.
    const auto holder = column({ new BarPanelTitle("A title far too long to fit on one line of "
                                                   "the panel at all, however it is set") });
    EXPECT_EQ(holder->height(), 38);
    ASSERT_NE(title.detail(), nullptr);
    // Replacing one detail by another cross-fades, and the label reports the transition until time
    // has moved on.
    title.setDetail(QString("3"));
    EXPECT_TRUE(title.detail()->isTransitioning());
    advance(1);
    EXPECT_FALSE(title.detail()->isTransitioning());
    EXPECT_EQ(title.detail()->text(), "3");
    // Removing the detail drops its label at once, without a fade, so a pointer taken from
    // detail() earlier must not be used afterwards.
    title.setDetail(std::nullopt);
    EXPECT_EQ(title.detail(), nullptr);
}

TEST_F(AppearanceTest, aTitlesTrailingPaddingMovesItsTrailingViewIntoTheSideInset)
{
    auto *trailing = new QWidget;
    trailing->setFixedSize(26, 26);
    BarPanelTitle title("Notes", std::nullopt, trailing);
    title.resize(320, title.height());
    title.show();
    // QRect::right() is left + width - 1, so 1 is added to get the true edge. The same goes for
    // bottom() in the panel tests below.
    EXPECT_EQ(trailing->geometry().right() + 1, 320 - 10);
    // The padding is added to the inset of 10, so -4 leaves 6 and moves the view closer to the
    // edge.
    title.setTrailingPadding(-4);
    title.layout()->activate();
    EXPECT_EQ(trailing->geometry().right() + 1, 320 - 6);
}

TEST_F(AppearanceTest, aFadedChangeLaysThePanelAsItWasOverTheNewContentUntilItFadesOut)
{
    // With reduced motion there is no fade at all, so the setting is fixed first instead of being
    // taken from the surroundings. It is shared, and the last line sets it back to false.
    KitMotion::setReducesMotion(false);
    BarPanel panel({ new BarPanelTitle("Before") });
    panel.show();
    // Has to come before setContent, since it takes the picture of the panel while the old content
    // is still there.
    panel.fadeNextChange();
    QWidget *fade = panel.changeFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->geometry(), panel.rect());
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the new content";

    panel.setContent({ new BarPanelTitle("After"), BarPanelFoot::withText("More") });
    // Qt keeps direct children in stacking order with the topmost last, so the fade has to be at
    // the back of the list even after setContent has added new widgets.
    const QWidgetList children = panel.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children.back(), fade) << "the old picture stays over the new content";
    // Taken while the fade is still running, to be compared with the finished panel below.
    const QImage shortly = [&] {
        advance(0.05);
        return render(panel);
    }();
    advance(1);
    EXPECT_EQ(panel.changeFade(), nullptr);
    EXPECT_NE(render(panel), shortly) << "the old title no longer shows through";

    KitMotion::setReducesMotion(true);
    panel.fadeNextChange();
    EXPECT_EQ(panel.changeFade(), nullptr) << "reduced motion changes at once";
    KitMotion::setReducesMotion(false);
}

TEST(BarPanel, laysOutSectionsAndFooterWithTheirSeparatorsAcrossTheFullWidth)
{
    auto *title = new BarPanelTitle("Git");
    auto *line = new BarPanelLine(40, { new BarRowText("main") });
    auto *section = new BarPanelModule({ 4, 0, 4, 0 }, { line });
    auto *foot = BarPanelFoot::withText("Updated now");
    BarPanel panel({ title, section, foot });
    panel.show();

    EXPECT_EQ(panel.width(), 320);
    // The panel is 320 wide with 10 on either side, which leaves 300 for the content. The title
    // starts 2 from the top and ends at 40, where the section begins.
    EXPECT_EQ(title->geometry(), QRect(10, 2, 300, 38));
    EXPECT_EQ(section->y(), title->geometry().bottom() + 1);
    // The section starts at 40, so its first line is at 50: the gap of 6 holds the separator, and
    // the 4 is the top value given to the module.
    EXPECT_EQ(frameIn(*line, panel).y(), section->y() + 6 + 4) << "6 of gap, then the padding";
    EXPECT_EQ(foot->height(), 42);
    EXPECT_EQ(panel.height(), foot->geometry().bottom() + 1 + 2)
        << "the footer reaches into the bottom inset: the panel ends 2 below it";

    const std::vector<QRectF> lines = panel.hairlines();
    ASSERT_EQ(lines.size(), 2U);
    // The separators belong to the panel and not to the sections, so they can run over its full
    // 320 and past the inset of 10.
    EXPECT_EQ(lines[0], QRectF(0, section->y(), 320, 1));
    // The footer's separator lies 2 below the footer's top, while a section's lies right on its
    // top edge.
    EXPECT_EQ(lines[1], QRectF(0, foot->y() + 2, 320, 1));
}

// A panel made again while open never shows a frame with the old content gone and the new one
// not there yet: the new content is shown and laid out in the same turn.
TEST(BarPanel, showsNewContentAndLaysItOutAtOnceWhileOpen)
{
    BarPanel panel({ new BarPanelTitle("Before") });
    panel.show();
    // Lets everything posted by the opening finish first. No events are processed after
    // setContent, so what is checked below is the work of that call alone.
    QApplication::processEvents();
    auto *title = new BarPanelTitle("After");
    auto *foot = BarPanelFoot::withText("More");
    panel.setContent({ title, foot });

    EXPECT_TRUE(title->isVisible());
    EXPECT_TRUE(foot->isVisible());
    // The position must be final already. A layout left to a posted request would still have the
    // new title at its initial geometry here.
    EXPECT_EQ(title->geometry(), QRect(10, 2, 300, 38));
    EXPECT_EQ(foot->y(), title->geometry().bottom() + 1);
}

TEST(BarPanel, endsTenBelowContentThatIsNoFooter)
{
    auto *title = new BarPanelTitle("CPU");
    BarPanel panel({ title });
    panel.show();
    // The inset is 2 above and 10 below, which makes 50 with the title's 38.
    EXPECT_EQ(panel.height(), 2 + 38 + 10);
    EXPECT_TRUE(panel.hairlines().empty());
}

TEST(BarPanel, isAsTallAsItsWrappedTextsNeedAtItsOwnWidth)
{
    // Builds panels that differ only in the detail text. They are never shown, so the size hint
    // has to be right before the first layout.
    const auto panelFor = [](QString detail) {
        return std::make_unique<BarPanel>(std::vector<QWidget *> { new BarPanelTitle("Now Playing"),
            new BarPanelEmpty(BarModuleID::nowPlaying, std::nullopt, "Nothing is playing",
                std::move(detail)) });
    };
    const auto brief = panelFor("Play something.");
    const auto wrapped = panelFor("Play some music, a podcast or a video, and it shows here.");
    // The hint is tied to the height for the panel's own width of 320, and not to the width the
    // text would like to have.
    EXPECT_EQ(wrapped->sizeHint(), QSize(320, wrapped->heightForWidth(320)));
    // Measured at the width of its one long line, the detail would take a single line.
    EXPECT_GT(wrapped->sizeHint().height(), brief->sizeHint().height() + 10);
}

// A row rebuilt while its own drag runs (a file dropped on its own panel, a timer's refresh)
// stays alive until the drag has returned to it, and goes once it has. Offscreen drags do not
// nest, so the drag here is a plain loop under the same hold a real one runs in.
TEST(BarPanel, aRowRebuiltUnderItsOwnDragLivesUntilTheDragReturns)
{
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *row)> make;
        // Replaces the holder's content. The casts in the table are sound because each entry's
        // rebuild is only ever given the holder made by its own make.
        std::function<void(QWidget &holder, QWidget *row)> rebuild;
    };
    const std::vector<Case> cases {
        { "panel", [](QWidget *row) { return new BarPanel({ row }); },
            [](QWidget &holder, QWidget *row) { static_cast<BarPanel &>(holder).setContent({ row }); } },
        { "section", [](QWidget *row) { return new BarPanelModule({ 4, 0, 4, 0 }, { row }); },
            [](QWidget &holder, QWidget *row) { static_cast<BarPanelModule &>(holder).setContent({ row }); } },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A QPointer becomes null when its object is destroyed, so the test can ask about the row
        // without touching freed memory.
        const QPointer<QWidget> row(new BarPanelLine(40, { new BarRowText("report.pdf") }));
        const std::unique_ptr<QWidget> holder(test.make(row));
        holder->show();
        // Stays empty if the timer never runs, so the check below fails in that case too and not
        // only when the row is gone.
        std::optional<bool> aliveInside;
        NestedLoops::holdingDeletion(row, [&] {
            QEventLoop loop;
            // A timer of 0 fires as soon as the loop runs, so the rebuild happens inside the hold,
            // as it would in the middle of a drag.
            QTimer::singleShot(0, [&] {
                test.rebuild(*holder, new BarPanelLine(40, { new BarRowText("report.pdf") }));
                // Delivers the pending deletions by hand, since deleteLater does not act in a
                // nested loop for objects it was called on outside. A row that was not held would
                // be gone after this.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                aliveInside = !row.isNull();
                loop.quit();
            });
            loop.exec();
        });
        EXPECT_EQ(aliveInside, std::optional<bool>(true));
        // The row is dereferenced right below, so the test must not go on without it.
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->isVisible());
        EXPECT_FALSE(holder->isAncestorOf(row)) << "the old row is out of the rebuilt content";
        // The hold has ended, so delivering the deletions once more now does remove the row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(row) << "the row goes once the drag has returned";
    }
}

TEST(BarPanelActions, everyActionClosesThePanelFirstEvenWhenItsNextStepDoesNothing)
{
    // Records each callback as it is called, so a comparison checks the order as well as the calls
    // themselves.
    std::vector<std::string> journal;
    // The callbacks go by position: close, module settings, start an app, calendar, calendar
    // privacy, and the lookup of the reminders app. The lookup writes no entry, since it only
    // supplies the id that is then passed to the third.
    const BarPanelActions wired({ [&] { journal.push_back("close"); },
        [&](BarModuleID id) { journal.push_back("settings " + std::string(toString(id))); },
        [&](const std::string &app) { journal.push_back("app " + app); },
        [&] { journal.push_back("calendar"); },
        [&] { journal.push_back("calendar privacy"); },
        [] { return std::optional(DesktopApplication { "org.gnome.Todo", "Endeavour" }); } });
    // Everything but close is an empty std::function here. Calling one throws, so each action has
    // to check its next step before taking it.
    const BarPanelActions bare({ [&] { journal.push_back("close"); }, {}, {}, {}, {}, {} });

    struct Case
    {
        // A pointer to a member function, so one loop can run the same action on both the wired
        // and the bare object.
        void (BarPanelActions::*action)() const;
        std::vector<std::string> wired;
    };
    const std::vector<Case> cases {
        { &BarPanelActions::openCountdownSettings, { "close", "settings countdown" } },
        { &BarPanelActions::openSunMoonSettings, { "close", "settings sunMoon" } },
        { &BarPanelActions::openWeatherSettings, { "close", "settings weather" } },
        { &BarPanelActions::openClocksSettings, { "close", "settings clocks" } },
        { &BarPanelActions::openGitSettings, { "close", "settings git" } },
        { &BarPanelActions::openReminders, { "close", "app org.gnome.Todo" } },
        { &BarPanelActions::openCalendar, { "close", "calendar" } },
        { &BarPanelActions::openCalendarPrivacy, { "close", "calendar privacy" } },
    };
    for (const Case &row : cases) {
        // Cleared before each run, so that an entry left from the previous action cannot stand in
        // for a missing one.
        journal.clear();
        (wired.*row.action)();
        EXPECT_EQ(journal, row.wired);
        journal.clear();
        (bare.*row.action)();
        EXPECT_EQ(journal, std::vector<std::string> { "close" });
    }
    journal.clear();
    // closeThen gives any other step the same order: the panel closes first, then the step runs.
    wired.closeThen([&] { journal.push_back("then"); });
    EXPECT_EQ(journal, (std::vector<std::string> { "close", "then" }));
}

} // namespace
} // namespace tarnwick
