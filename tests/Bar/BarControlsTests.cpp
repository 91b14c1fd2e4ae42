/*
 * Checks the bar controls one by one in three ways: look and layout functions are compared with
 * exact numbers and palette colours, live widgets are driven with synthetic mouse and key events,
 * and a few drawn images are read pixel by pixel. Tests of motion use the BarAnimatedControlsTest
 * fixture, where advance() moves virtual time, so a test can stop partway through a spring and
 * then let it settle. Bindings are pairs of lambdas over local variables, so a control's write
 * shows up in the local, which must outlive the control.
 */
#include <QtSupport/Children.h>
#include <Support/VirtualTime.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Bar/BarItemImage.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Controls/BarSearchField.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarTilePieces.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QLayout>

#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include <QtSupport/Mouse.h>

namespace tarnwick {
namespace {

constexpr BarAppearanceState light = BarAppearanceState::light();
constexpr BarAppearanceState dark = BarAppearanceState::dark();

// Sends the events straight to the widget, so it needs neither focus nor an active window, and
// they are handled before the call returns. A line edit inserts the text carried by the event, not
// the key, so both must be given.
void type(QWidget &widget, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &release);
}

TEST(BarPressStylesTest, PressedLooks)
{
    EXPECT_EQ(BarPressFade::opacity(true), 0.72);
    EXPECT_EQ(BarPressFade::opacity(false), 1.0);

    struct Case
    {
        bool pressed;
        bool reduceMotion;
        BarTilePress::Look look;
    };
    // The look is scale first, then opacity. A press normally shrinks the tile to 0.97 at full
    // opacity; with reduced motion the size stays at 1 and the tile dims to 0.8 instead.
    const std::vector<Case> cases { { false, false, { 1, 1 } }, { true, false, { 0.97, 1 } },
        { false, true, { 1, 1 } }, { true, true, { 1, 0.8 } } };
    for (const auto &[pressed, reduceMotion, look] : cases)
        EXPECT_EQ(BarTilePress::look(pressed, reduceMotion), look) << pressed << reduceMotion;
}

TEST(BarPressStylesTest, ATilePressShrinksAboutTheCentre)
{
    QImage canvas(100, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    const QRectF tile(10, 10, 80, 40);
    BarTilePress::apply(painter, tile, BarTilePress::look(true, false));
    // The centre (50, 30) must stay fixed, or the tile would drift towards the canvas origin as it
    // shrinks.
    EXPECT_EQ(painter.transform().map(tile.center()), tile.center());
    // The left edge is 40 from the centre and moves in by 3 percent of that, so x goes from 10 to
    // 11.2.
    EXPECT_NEAR(painter.transform().map(tile.topLeft()).x(), 10 + 0.03 * 40, 1e-9);
    EXPECT_EQ(painter.opacity(), 1.0);
}

// Runs animations on virtual time: nothing moves until a test calls advance(), so values midway
// through a spring do not depend on how fast the machine is.
class BarAnimatedControlsTest : public test::VirtualTimeTest
{
protected:
    // The point (10, 10) is fixed, so the widget has to be larger than that for the event to land
    // inside it.
    static void sendMouse(QWidget &widget, QEvent::Type type)
    {
        const QPointF point(10, 10);
        // Qt reports the buttons held after the event, so a release of the left button carries
        // none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, point, widget.mapToGlobal(point), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // Finds a label by the text it has at the moment of the call and returns null if none matches.
    // Tests keep the pointer, so they can follow the same label after its text has changed.
    static BarTextLabel *labelShowing(const QWidget &widget, const QString &text)
    {
        for (auto *label : test::childrenOfType<BarTextLabel>(widget))
            if (label->text() == text)
                return label;
        return nullptr;
    }
};

TEST_F(BarAnimatedControlsTest, ATileButtonSpringsIntoItsPressLookAndBack)
{
    // Both settings take the same path: press, settle, release, settle. They differ in which half
    // of the look moves.
    for (const bool reduceMotion : { false, true }) {
        QPushButton tile("Tile");
        // The widget takes ownership of its graphics effect, so the effect goes away with the tile
        // and is not deleted here.
        auto *effect = new BarTilePressEffect(&tile, [reduceMotion] { return reduceMotion; });
        ASSERT_EQ(tile.graphicsEffect(), effect);
        tile.resize(120, 80);

        sendMouse(tile, QEvent::MouseButtonPress);
        EXPECT_EQ(effect->look(), BarTilePress::Look {}) << "the look moves, it does not jump";
        advance(1);
        // Exact equality holds only once the spring has come to rest, and a full virtual second
        // gives it time for that.
        EXPECT_EQ(effect->look(), BarTilePress::look(true, reduceMotion)) << reduceMotion;

        sendMouse(tile, QEvent::MouseButtonRelease);
        advance(0.02);
        const auto leaving = effect->look();
        // Either value may show the way back. Normally the scale rises from 0.97 while opacity
        // stays at 1; with reduced motion the opacity rises from 0.8 while the scale stays at 1.
        EXPECT_TRUE(leaving.scale > BarTilePress::look(true, reduceMotion).scale
            || leaving.opacity > BarTilePress::look(true, reduceMotion).opacity) << reduceMotion;
        advance(1);
        EXPECT_EQ(effect->look(), BarTilePress::Look {}) << reduceMotion;
    }
}

TEST_F(BarAnimatedControlsTest, APressedTileIsDrawnShrunkAboutItsCentre)
{
    // Paints its whole rectangle in one colour, so a pixel that is not red has been uncovered by
    // the effect and not left blank by the button.
    class RedTile : public QAbstractButton
    {
    protected:
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
    };
    RedTile tile;
    tile.resize(100, 100);
    tile.show();
    new BarTilePressEffect(&tile, [] { return false; });
    const auto drawn = [&tile] {
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared first; otherwise the alpha check
        // at the corner would mean nothing.
        image.fill(Qt::transparent);
        tile.render(&image);
        return image;
    };
    EXPECT_EQ(drawn().pixelColor(0, 0), QColor(Qt::red));
    sendMouse(tile, QEvent::MouseButtonPress);
    advance(1);
    const QImage pressed = drawn();
    // At scale 0.97 the 100-point tile loses 1.5 points on each side, so pixel 0 is fully
    // uncovered while the centre stays red.
    EXPECT_EQ(pressed.pixelColor(0, 0).alpha(), 0) << "the edge is uncovered as the tile shrinks";
    EXPECT_EQ(pressed.pixelColor(50, 50), QColor(Qt::red));
}

TEST_F(BarAnimatedControlsTest, AHeadingFigureRollsAndARowDetailCrossFadesOnlyWhenAlreadyShown)
{
    BarHeading heading("Repositories", std::nullopt, true);
    heading.setTrailing(QStringLiteral("3"));
    // The label is looked up once while it shows "3". The later checks on the same pointer prove
    // that the heading changes this label's text and does not swap in a new label.
    auto *figure = labelShowing(heading, QStringLiteral("3"));
    ASSERT_NE(figure, nullptr);
    EXPECT_FALSE(figure->isTransitioning()) << "a figure that was not on show just appears";
    heading.setTrailing(QStringLiteral("4"));
    EXPECT_TRUE(figure->isTransitioning());
    advance(1);
    EXPECT_FALSE(figure->isTransitioning());
    EXPECT_EQ(figure->text(), QStringLiteral("4"));

    // The row starts without a detail, so the first setDetail() makes the text appear at once and
    // the second one has something to fade from.
    BarRow row(BarRow::Fields::titled("Refresh", std::nullopt), nullptr);
    row.setDetail(QStringLiteral("Every second"));
    auto *detail = labelShowing(row, QStringLiteral("Every second"));
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->isTransitioning());
    row.setDetail(QStringLiteral("Every minute"));
    EXPECT_TRUE(detail->isTransitioning());
    advance(1);
    EXPECT_FALSE(detail->isTransitioning());
}

TEST(BarToggleCircleTest, OnTakesTheTintAShadowAndAWhiteSymbol)
{
    const BarColor tint = BarPalette::accent();
    const auto on = BarToggleCircle::look(true, 30, tint, dark);
    EXPECT_EQ(on.fill, tint.color(dark));
    EXPECT_EQ(on.symbolColor, QColor(Qt::white));
    // QColor stores alpha as an integer, so reading it back gives only about 0.32 and needs a
    // tolerance.
    EXPECT_NEAR(on.shadow.color.alphaF(), 0.32, 0.01);
    EXPECT_EQ(on.shadow.radius, 3);
    EXPECT_EQ(on.shadow.dy, 2);
    // The symbol takes 0.52 of the diameter: 30 * 0.52 = 15.6.
    EXPECT_NEAR(on.symbolPoints, 15.6, 1e-9);

    const auto off = BarToggleCircle::look(false, 30, tint, dark);
    EXPECT_EQ(off.fill, BarPalette::circleFill().color(dark));
    EXPECT_EQ(off.symbolColor, BarPalette::circleSymbol().color(dark));
    // The off face has a fully transparent shadow instead of none, which lets the shadow fade in
    // as the circle switches on.
    EXPECT_EQ(off.shadow.color.alpha(), 0);
}

TEST_F(BarAnimatedControlsTest, ASwitchedCircleSpringsBetweenItsFaces)
{
    const BarColor tint = BarPalette::accent();
    BarToggleCircle circle("cpu", false, 30, tint);
    circle.setOn(true, TarnwickMotion::quick);
    // The state flips at once and only the drawn progress lags behind, so callers can read isOn()
    // without waiting for the spring.
    EXPECT_TRUE(circle.isOn());
    advance(0.05);
    const double midway = circle.onProgress();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 1);
    // look() also takes a progress between 0 and 1, where 0.0 is the off face and 1.0 the on face.
    // Midway, the fill must match neither end and the shadow must be partly faded in.
    const auto face = BarToggleCircle::look(midway, 30, tint, light);
    EXPECT_NE(face.fill, BarToggleCircle::look(0.0, 30, tint, light).fill);
    EXPECT_NE(face.fill, BarToggleCircle::look(1.0, 30, tint, light).fill);
    EXPECT_GT(face.shadow.color.alphaF(), 0);
    EXPECT_LT(face.shadow.color.alphaF(), BarToggleCircle::look(1.0, 30, tint, light).shadow.color.alphaF());
    advance(1);
    EXPECT_EQ(circle.onProgress(), 1);
}

// Takes one chip through dimming, a change of content and a repeat of the same content. The order
// matters, since the cross-fade is checked on a chip that is already dimmed.
TEST_F(BarAnimatedControlsTest, AChipDimsWithTheSpringAndCrossFadesAReplacedItem)
{
    BarItemContent cpu;
    cpu.pieces.push_back(BarItemContent::Symbol { "cpu" });
    // Starts as a copy of the first content and gains a text piece, so the two differ and the
    // replacement has something to fade.
    BarItemContent figure = cpu;
    figure.pieces.push_back(BarItemContent::Text { "42%", "100%" });
    BarItemChip chip(cpu, false, 22);
    chip.resize(80, 22);

    chip.setDimmed(true, TarnwickMotion::standard);
    advance(0.05);
    EXPECT_LT(chip.drawnOpacity(), 1);
    EXPECT_GT(chip.drawnOpacity(), BarItemChip::dimmedOpacity);
    advance(1);
    EXPECT_DOUBLE_EQ(chip.drawnOpacity(), BarItemChip::dimmedOpacity);

    chip.replaceContent(figure, TarnwickMotion::standard);
    // The outgoing picture starts at the opacity the chip had, here the dimmed one, so nothing
    // flashes up to full strength when the change begins.
    EXPECT_DOUBLE_EQ(chip.replacedOpacity(), BarItemChip::dimmedOpacity);
    advance(0.05);
    EXPECT_GT(chip.replacedOpacity(), 0);
    EXPECT_GT(chip.drawnOpacity(), 0);
    // The two pictures share the chip's opacity. When the new one has reached a quarter of the
    // dimmed opacity, the old one still has three quarters, so the sum stays the same throughout.
    EXPECT_NEAR(chip.replacedOpacity() + chip.drawnOpacity(), BarItemChip::dimmedOpacity, 1e-9);
    // Both pictures exist as child views during the fade, and the old one must be gone afterwards,
    // or views would pile up with each change.
    EXPECT_EQ(test::childrenOfType<BarItemImageView>(chip).size(), 2u);
    advance(1);
    EXPECT_EQ(chip.replacedOpacity(), 0);
    EXPECT_EQ(test::childrenOfType<BarItemImageView>(chip).size(), 1u);

    // Replacing the content with equal content starts no fade, so repeated updates do not make the
    // chip flicker.
    chip.replaceContent(figure, TarnwickMotion::standard);
    EXPECT_EQ(chip.replacedOpacity(), 0);
}

TEST(BarGripTest, SixDotsInTwoColumns)
{
    const auto dots = BarGrip::dots();
    // Dots run down the left column first, indices 0 to 2, and then down the right, 3 to 5. Index
    // 3 is therefore level with index 0, 4.5 further right.
    EXPECT_EQ(dots[0], QRectF(1.05, 1.13, 2.4, 2.4));
    EXPECT_EQ(dots[2], QRectF(1.05, 10.47, 2.4, 2.4));
    EXPECT_EQ(dots[3], QRectF(5.55, 1.13, 2.4, 2.4));
    for (const QRectF &dot : dots)
        EXPECT_TRUE(QRectF(QPointF(0, 0), BarGrip::canvas).contains(dot));
}

TEST(BarButtonStyleTest, LooksByKindAndState)
{
    struct Case
    {
        BarButtonStyle style;
        bool pressed;
        bool enabled;
        QColor text;
        QColor fill;
        bool boxed;
        double opacity;
    };
    const QColor ink = BarPalette::ink().color(light);
    const QColor red = BarPalette::red().color(light);
    const QColor accent = BarPalette::accent().color(light);
    const QColor box = BarPalette::buttonFill().color(light);
    // The styles read prominent, then destructive. A press wins over being disabled, so that case
    // gives 0.72 and not 0.45. Prominent wins over destructive, so the text is white on the accent
    // colour and not red.
    const std::vector<Case> cases {
        { { false, false }, false, true, ink, box, true, 1.0 },
        { { false, false }, true, true, ink, box, true, 0.72 },
        { { false, false }, false, false, ink, box, true, 0.45 },
        { { false, false }, true, false, ink, box, true, 0.72 },
        { { false, true }, false, true, red, box, true, 1.0 },
        { { true, false }, false, true, Qt::white, accent, false, 1.0 },
        { { true, false }, false, false, Qt::white, accent, false, 0.45 },
        { { true, true }, false, true, Qt::white, accent, false, 1.0 },
    };
    for (const auto &row : cases) {
        const auto look = row.style.look(row.pressed, row.enabled, light);
        // Labels a failing case with four digits, for example 1001 for a prominent,
        // non-destructive, unpressed, enabled button.
        const std::string name = std::to_string(row.style.prominent) + std::to_string(row.style.destructive)
            + std::to_string(row.pressed) + std::to_string(row.enabled);
        EXPECT_EQ(look.text, row.text) << name;
        EXPECT_EQ(look.fill, row.fill) << name;
        // The border and the shadow come and go together: plain buttons have both and prominent
        // ones have neither.
        EXPECT_EQ(look.border.has_value(), row.boxed) << name;
        EXPECT_EQ(look.shadow.has_value(), row.boxed) << name;
        EXPECT_EQ(look.opacity, row.opacity) << name;
        EXPECT_EQ(look.weight, row.style.prominent ? QFont::Medium : QFont::Normal) << name;
    }
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ((BarButtonStyle { false, false }.look(false, true, dark).fill), BarPalette::buttonFill().color(dark));
}

TEST(BarButtonTest, GrowsWithItsTitleAndStays26High)
{
    BarButton shortButton(QStringLiteral("Add"), {}, {});
    BarButton longButton(QStringLiteral("Add every repository found in this folder and below"), {}, {});
    BarButton withIcon(QStringLiteral("Add"), {}, {}, std::string("plus"));
    EXPECT_EQ(shortButton.sizeHint().height(), 26);
    EXPECT_EQ(longButton.sizeHint().height(), 26);
    EXPECT_GT(longButton.sizeHint().width(), 3 * shortButton.sizeHint().width());
    // The symbol adds 12 for itself and 6 for the gap before the title, and nothing else about the
    // width changes.
    EXPECT_EQ(withIcon.sizeHint().width() - shortButton.sizeHint().width(), 12 + 6);
}

TEST(BarButtonTest, DisabledButtonsDoNotAct)
{
    int clicks = 0;
    QWidget container;
    auto *button = new BarButton(QStringLiteral("Remove"), { false, true }, [&] { ++clicks; }, std::nullopt, &container);
    auto *arrow = new BarArrowButton("chevron.left", QStringLiteral("Move Memory left"), [&] { ++clicks; }, &container);
    // The container has no layout, so the buttons are sized by hand to make sure the click at (5,
    // 5) falls inside them.
    button->resize(button->sizeHint());
    arrow->resize(arrow->sizeHint());
    // Disabling the parent disables its children too, so this also covers buttons that were not
    // disabled themselves.
    container.setEnabled(false);
    test::click(*button, { 5, 5 });
    test::click(*arrow, { 5, 5 });
    EXPECT_EQ(clicks, 0);
    container.setEnabled(true);
    test::click(*button, { 5, 5 });
    test::click(*arrow, { 5, 5 });
    // One click on each button after enabling gives exactly 2, which also shows that the earlier
    // clicks were dropped and not queued.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(arrow->sizeHint(), QSize(30, 26));
}

TEST(BarSymbolButtonsTest, HelpIsTooltipAndAccessibilityLabelAndDisabledArrowsGrey)
{
    BarIconButton icon("xmark", QStringLiteral("Remove Lisbon"), BarPalette::mutedInk(), {});
    // The same text serves as tooltip and accessible name, since a button with only a symbol has
    // no title for a screen reader to read.
    EXPECT_EQ(icon.toolTip(), QStringLiteral("Remove Lisbon"));
    EXPECT_EQ(icon.accessibleName(), QStringLiteral("Remove Lisbon"));
    EXPECT_EQ(icon.sizeHint(), QSize(22, 22));
    EXPECT_EQ(BarArrowButton::symbolColor(true, dark), BarPalette::ink().color(dark));
    EXPECT_EQ(BarArrowButton::symbolColor(false, dark), BarPalette::pebbleGrey().color(dark));
}

TEST(BarSegmentsTest, LayoutWidthsHeightsAndHighlight)
{
    // Each segment is its title width plus 20, but at least 52: 6 gives 52, 40 gives 60 and 80
    // gives 100. They stand edge to edge from x = 2, so they start at 2, 54 and 114. The last one
    // ends at 214, and the margin of 2 makes 216.
    const auto laid = BarSegments::layout({ 6, 40, 80 }, std::size_t { 1 }, light);
    ASSERT_EQ(laid.segments.size(), 3u);
    EXPECT_EQ(laid.segments[0].frame, QRectF(2, 2, 52, 22)); // a one-letter title still gets 52
    EXPECT_EQ(laid.segments[1].frame, QRectF(54, 2, 60, 22));
    EXPECT_EQ(laid.segments[2].frame, QRectF(114, 2, 100, 22));
    EXPECT_EQ(laid.size, QSizeF(216, 26));
    ASSERT_TRUE(laid.highlight);
    EXPECT_EQ(*laid.highlight, laid.segments[1].frame);
    EXPECT_EQ(laid.segments[1].titleColor, BarPalette::ink().color(light));
    EXPECT_EQ(laid.segments[0].titleColor, BarPalette::secondaryInk().color(light));

    // A value that matches no option is passed as nullopt. No segment is highlighted then, and all
    // titles take the secondary colour.
    const auto none = BarSegments::layout({ 6, 40 }, std::nullopt, light);
    EXPECT_FALSE(none.highlight);
    for (const auto &segment : none.segments)
        EXPECT_EQ(segment.titleColor, BarPalette::secondaryInk().color(light));
}

TEST(BarSegmentsTest, ClicksWriteTheValueEvenWhenAlreadyChosen)
{
    enum class Unit { celsius, fahrenheit };
    Unit unit = Unit::celsius;
    int writes = 0;
    // make() returns a plain pointer and the control gets no parent here, so the unique_ptr has to
    // own it.
    std::unique_ptr<BarSegments> segments(BarSegments::make<Unit>(
        { [&] { return unit; }, [&](Unit chosen) { unit = chosen, ++writes; } },
        { { Unit::celsius, "°C" }, { Unit::fahrenheit, "°F" } }, QStringLiteral("Temperature")));
    // The control is sized before its layout is read, so the centre of the second segment is a
    // point that a click can really reach.
    segments->resize(segments->sizeHint());
    const auto laid = segments->currentLayout();
    test::click(*segments, laid.segments[1].frame.center().toPoint());
    EXPECT_EQ(unit, Unit::fahrenheit);
    test::click(*segments, laid.segments[1].frame.center().toPoint());
    // The second click leaves the unit unchanged, so only the counter can show that it was written
    // again.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(unit, Unit::fahrenheit);
    EXPECT_EQ(segments->sizeHint().height(), 26);
}

TEST(BarSegmentsTest, AnAccessoryStandsBeforeItsTitle)
{
    BarSegments plain({ "Symbols", "Labels" }, { [] { return std::optional<std::size_t>(0); }, [](auto) { } },
        QStringLiteral("Look"));
    // This constructor works with option indices instead of values. The last argument names a
    // symbol for an index, or gives nullopt for none.
    BarSegments withGlyph({ "Symbols", "Labels" }, { [] { return std::optional<std::size_t>(0); }, [](auto) { } },
        QStringLiteral("Look"), [](std::size_t index) {
            return index == 1 ? std::optional<std::string>("tag") : std::nullopt;
        });
    EXPECT_EQ(withGlyph.contentWidth(0), plain.contentWidth(0));
    // The symbol takes 12 and its gap 5, so the second segment grows by 17 while the first, which
    // has no symbol, keeps its width.
    EXPECT_EQ(withGlyph.contentWidth(1) - plain.contentWidth(1), 12 + 5);
}

TEST(BarPopUpTest, ListsOptionsInOrderAndWritesTheChosenValue)
{
    int rate = 2;
    std::unique_ptr<BarPopUp> popUp(BarPopUp::make<int>({ [&] { return rate; }, [&](int chosen) { rate = chosen; } },
        { { 1, "Every second" }, { 2, "Every 2 seconds" }, { 5, "Every 5 seconds" } }, QStringLiteral("Rate")));
    ASSERT_EQ(popUp->count(), 3);
    EXPECT_EQ(popUp->itemText(2), QStringLiteral("Every 5 seconds"));
    // The index comes from looking up the value: rate 2 is the second option, so the index is 1.
    EXPECT_EQ(popUp->currentIndex(), 1);
    EXPECT_EQ(popUp->accessibleName(), QStringLiteral("Rate"));
    // Qt emits activated only when a user picks an item, not when code sets the index, so the
    // signal is sent by hand. Index 2 must be turned back into its value, 5.
    Q_EMIT popUp->activated(2);
    EXPECT_EQ(rate, 5);
}

TEST(BarSwitchTest, ClickFlipsTheBindingAndTheLabelIsOnlyForAccessibility)
{
    bool on = false;
    BarSwitchRow row(QStringLiteral("Open at login"), std::nullopt, { [&] { return on; }, [&](bool value) { on = value; } });
    row.resize(400, 44);
    BarSwitch *control = row.control();
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Open at login"));
    // The switch draws no text of its own because the row already shows the title; the name is
    // there for screen readers.
    EXPECT_TRUE(control->text().isEmpty());
    test::click(*control, { 5, 5 });
    EXPECT_TRUE(on);
    test::click(row, { 10, 20 }); // the title takes no clicks
    EXPECT_TRUE(on);
    EXPECT_EQ(BarSwitch::look(true, light).track, BarPalette::accent().color(light));
    EXPECT_EQ(BarSwitch::look(false, light).knobPosition, 0);
}

TEST(BarSearchFieldTest, ClearEmptiesTheTextWithoutSubmitting)
{
    std::string text;
    int submits = 0;
    BarSearchField field({ [&] { return text; }, [&](std::string typed) { text = std::move(typed); } },
        QStringLiteral("Search"), std::string("magnifyingglass"), [&] { ++submits; });
    field.resize(240, 28);
    // isVisible() is false for children of a hidden window, so without this the later check that
    // the clear button appears could not pass.
    field.show();
    EXPECT_FALSE(field.clearButton()->isVisible());
    EXPECT_EQ(field.field()->placeholderText(), QStringLiteral("Search"));

    type(*field.field(), Qt::Key_L, QStringLiteral("L"));
    EXPECT_EQ(text, "L");
    EXPECT_TRUE(field.clearButton()->isVisible());
    EXPECT_EQ(field.clearButton()->toolTip(), QStringLiteral("Clear"));
    EXPECT_EQ(field.clearButton()->accessibleName(), QStringLiteral("Clear the search"));

    // Return carries no text, so it submits once and leaves "L" in place.
    type(*field.field(), Qt::Key_Return, QString());
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(text, "L");

    field.clearButton()->click();
    EXPECT_EQ(text, "");
    EXPECT_FALSE(field.clearButton()->isVisible());
    // Clearing goes through the binding but must not count as a search, so the number of submits
    // stays at 1.
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(field.height(), 28);
}

TEST(BarListRowTest, LongLinesAreShortenedInTheMiddle)
{
    BarListRow row(QStringLiteral("Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch"),
        QStringLiteral("Isle of Anglesey, Wales, United Kingdom"), true);
    // Asks what would be shown in a width of 120. The ellipsis replaces the middle, so both the
    // start and the end of a long name stay readable.
    const QString shown = row.title()->shownText(120);
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Ll")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("och")));
    EXPECT_EQ(BarListRow::titleWeight(true), QFont::DemiBold);
    EXPECT_EQ(BarListRow::titleWeight(false), QFont::Normal);
    EXPECT_EQ(row.minimumHeight(), 44);

    BarListRow plain(QStringLiteral("Lisbon"), std::nullopt, false);
    // Without a detail no label is created, so code that uses detail() has to allow for null.
    EXPECT_EQ(plain.detail(), nullptr);
}

TEST(BarRadioTest, SelectedIsAnAccentDiscWithAWhiteDot)
{
    const auto on = BarRadio::look(true, dark);
    EXPECT_EQ(on.fill, BarPalette::accent().color(dark));
    // The dot and the border are optional and exclude each other: a selected radio has a dot of 6
    // and no border, an unselected one has a border and no dot.
    EXPECT_EQ(on.dot, 6);
    EXPECT_FALSE(on.border);
    const auto off = BarRadio::look(false, dark);
    EXPECT_EQ(off.fill, BarPalette::buttonFill().color(dark));
    EXPECT_FALSE(off.dot);
    EXPECT_EQ(off.border, BarPalette::buttonStroke().color(dark));
}

TEST(BarSettingsRowsTest, RowAndHeadingGeometry)
{
    // The flag marks the first heading on a page, which needs only 4 above it; later ones get 18
    // to set them apart from the group before.
    EXPECT_EQ(BarHeading::insets(true), QMargins(4, 4, 4, 7));
    EXPECT_EQ(BarHeading::insets(false), QMargins(4, 18, 4, 7));
    EXPECT_FALSE(BarRow::showsDetail(std::nullopt));
    // An empty string counts as no detail, just like nullopt, so a row does not keep space for a
    // blank line.
    EXPECT_FALSE(BarRow::showsDetail(QString()));
    EXPECT_TRUE(BarRow::showsDetail(QStringLiteral("Every second")));
    EXPECT_EQ(BarRow::squareColor(std::nullopt), BarPalette::accent());
    // Both sizes scale with the square: 22 * 0.27 = 5.94 for the corner and 22 * 0.52 = 11.44 for
    // the symbol.
    EXPECT_NEAR(BarSquare::cornerRadius(22), 5.94, 1e-9);
    EXPECT_NEAR(BarSquare::symbolPoints(22), 11.44, 1e-9);
    // Leaves out the top line of the card, where the first row's separator would be: 132 high
    // becomes 131, starting at 1.
    EXPECT_EQ(BarGroup::visibleRows(QSize(300, 132)), QRect(0, 1, 300, 131));
}

TEST(BarSettingsRowsTest, AShortRowIsExactlyItsMinimumHeightAndALongDetailMakesItTaller)
{
    BarRow shortRow(BarRow::Fields::titled(QStringLiteral("Sampling")), nullptr);
    BarRow longRow(BarRow::Fields::titled(QStringLiteral("Sampling"),
                       QStringLiteral("How often the figures are read. Faster sampling shows changes sooner and "
                                      "costs a little more energy; slower sampling is kinder to the battery.")),
        nullptr);
    // What a layout gives a row of 300 points: its height for that width, never below its minimum.
    const auto heightIn300 = [](const BarRow &row) { return std::max(row.minimumHeight(), row.heightForWidth(300)); };
    EXPECT_EQ(heightIn300(shortRow), 44);
    EXPECT_GT(heightIn300(longRow), 44);
}

// The middle of the rows holding ink in columns [from, to) of a drawn row, below its separator.
double inkMiddle(const QImage &image, int from, int to)
{
    // Skips the top 2 points so that a separator is not taken for ink: 2 pixel rows at scale 1 and
    // 3 at scale 1.5.
    const int separator = static_cast<int>(std::ceil(2 * image.devicePixelRatio()));
    int top = -1;
    int bottom = -1;
    for (int y = separator; y < image.height(); ++y) {
        for (int x = from; x < to; ++x) {
            // Only pixels more than half opaque count, so faint antialiased edges do not move the
            // result.
            if (qAlpha(image.pixel(x, y)) > 128) {
                // The top is set once, at the first row with ink, while the bottom moves down with
                // each further one.
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    // Adding 1 measures to the lower edge of the last row: ink in rows 14 to 29 gives 22, the
    // middle of a 44-pixel image. Columns without ink give -0.5.
    return (top + bottom + 1) / 2.0;
}

// A one-line title stands level with its value, both centred in the row's height, at the
// screen's scale: the same text on both sides draws its ink on the same rows.
TEST(BarSettingsRowsTest, AOneLineTitleIsCentredLevelWithItsValue)
{
    for (const double scale : { 1.0, 1.5 }) {
        BarRow row(BarRow::Fields::titled(QStringLiteral("Light mode")),
            new BarTextLabel(QStringLiteral("Light mode"), BarPalette::bodyFont().font(), BarPalette::mutedInk()));
        row.resize(400, 44);
        // The row is not shown, so its layout is run by hand; otherwise the labels might not have
        // their final places when it is drawn.
        row.layout()->activate();
        ASSERT_EQ(row.height(), 44);
        // The image is sized in pixels and then told its ratio, so the row still draws in points.
        // At 1.5 it is 600 by 66 pixels and the middle to hit is 33.
        QImage image(QSize(400, 44) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        row.render(&image);
        // The title sits in the left half and the value at the right end, so splitting down the
        // middle measures them separately.
        const int half = image.width() / 2;
        const double title = inkMiddle(image, 0, half);
        const double value = inkMiddle(image, half, image.width());
        EXPECT_NEAR(title, value, 1.0) << "at scale " << scale;
        EXPECT_NEAR(value, image.height() / 2.0, 1.5) << "at scale " << scale;
    }
}

TEST(BarLinkRowTest, AClickAnywhereRunsTheActionOnce)
{
    int runs = 0;
    BarLinkRow row(QStringLiteral("Open-source notices"), std::nullopt, [&] { ++runs; });
    EXPECT_EQ(row.sizeHint().height(), 44);
    row.resize(400, 44);
    test::click(row, { 200, 22 }); // the empty space between title and chevron
    // Exactly one run shows that a click on the row is not also passed on to a child that would
    // trigger the action again.
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace tarnwick
