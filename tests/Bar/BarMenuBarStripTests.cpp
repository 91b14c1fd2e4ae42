/*
 * Checks the menu bar strip at two levels. The static layout, clock text and item functions are
 * tested on plain values, without a widget; then live strips are given new items and read back for
 * appearance, motion and the region they repaint. Rows are laid from the trailing edge leftwards,
 * so most expectations start at the clock and work back. The dark and light cases force the
 * appearance shared by the whole process, which has to be released again afterwards.
 */
#include <TarnwickBar/Bar/BarMenuBarStrip.h>
#include <TarnwickBar/App/DesktopAppearance.h>
#include <TarnwickBarCore/Items/BarItemComposer.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>

#include <utility>

namespace tarnwick {
namespace {

constexpr double stripWidth = 400;
constexpr double barHeight = 26;

// The label serves as both strings of the text piece and as the accessibility label, so two items
// are equal exactly when label and fading match.
BarMenuBarStrip::Item item(const std::string &label, bool faded = false)
{
    BarItemContent content;
    content.pieces = { BarItemContent::Text { label, label } };
    content.accessibilityLabel = label;
    return { content, faded };
}

// Gives every item a width of 30, so that positions follow from the paddings alone and no font is
// measured. The clock and the empty text are passed as widths, and nullopt leaves them out.
BarMenuBarStrip::Layout laid(const std::vector<BarMenuBarStrip::Item> &items, std::optional<double> clock,
    std::optional<double> emptyText, double width = stripWidth)
{
    return BarMenuBarStrip::layout(items, std::vector<double>(items.size(), 30), clock, emptyText, width, barHeight);
}

TEST(BarMenuBarStrip, RowIsAlignedToTheTrailingEdgeWithTheClockLast)
{
    const auto row = laid({ item("a"), item("b") }, 60, 100);
    ASSERT_TRUE(row.clock);
    EXPECT_DOUBLE_EQ(row.clock->right(), stripWidth - BarMenuBarStrip::rowTrailingPadding - BarMenuBarStrip::clockPadding);
    ASSERT_EQ(row.items.size(), 2u);
    // Each neighbour is its padding plus the row's one-point spacing away.
    EXPECT_DOUBLE_EQ(row.items[1].right() + BarMenuBarStrip::itemPadding + BarMenuBarStrip::rowSpacing,
        row.clock->left() - BarMenuBarStrip::clockPadding);
    // Two items meet here, so the padding counts twice: once right of the first and once left of
    // the second, with the row's spacing between them.
    EXPECT_DOUBLE_EQ(row.items[0].right() + 2 * BarMenuBarStrip::itemPadding + BarMenuBarStrip::rowSpacing,
        row.items[1].left());
    EXPECT_DOUBLE_EQ(row.items[0].height(), BarMenuBarStrip::itemHeight);
    EXPECT_DOUBLE_EQ(row.items[0].center().y(), barHeight / 2);
    EXPECT_FALSE(row.emptyText) << "the empty text shows only without items";
}

TEST(BarMenuBarStrip, EmptyTextStandsJustLeftOfTheClockOnlyWhenGivenAndNoItems)
{
    struct Case
    {
        const char *name;
        std::vector<BarMenuBarStrip::Item> items;
        std::optional<double> emptyText;
        bool showsEmptyText;
    };
    // The last row passes a width for the empty text along with an item, to show that the item
    // wins.
    const Case cases[] = {
        { "no items, empty text", {}, 120, true },
        { "no items, no empty text", {}, std::nullopt, false },
        { "items and empty text", { item("a") }, 120, false },
    };
    for (const auto &c : cases) {
        const auto row = laid(c.items, 60, c.emptyText);
        EXPECT_EQ(row.emptyText.has_value(), c.showsEmptyText) << c.name;
        ASSERT_TRUE(row.clock) << c.name;
        if (row.emptyText) {
            EXPECT_DOUBLE_EQ(row.emptyText->right() + BarMenuBarStrip::emptyTextPadding + BarMenuBarStrip::rowSpacing,
                row.clock->left() - BarMenuBarStrip::clockPadding)
                << c.name;
        }
    }
}

TEST(BarMenuBarStrip, OneFadedItemDimsTheClock)
{
    // The faded item is the second of two, so a single one is enough to dim the clock.
    EXPECT_DOUBLE_EQ(laid({ item("a"), item("b", true) }, 60, std::nullopt).clockOpacity, BarMenuBarStrip::fadedOpacity);
    EXPECT_DOUBLE_EQ(laid({ item("a"), item("b") }, 60, std::nullopt).clockOpacity, 1);
    EXPECT_FALSE(laid({ item("a") }, std::nullopt, std::nullopt).clock);
}

TEST(BarMenuBarStrip, ItemsThatDoNotFitRunOffTheLeadingEdgeWhileTheClockStays)
{
    // Twenty items of 30 need 600 points before any padding, three times the 200 given, so the
    // first must start left of zero.
    const std::vector<BarMenuBarStrip::Item> many(20, item("a"));
    const auto row = laid(many, 60, std::nullopt, 200);
    EXPECT_LT(row.items.front().left(), 0);
    EXPECT_GT(row.items.back().left(), 0);
    EXPECT_GT(row.clock->left(), 0);
    EXPECT_LT(row.clock->right(), 200);
}

TEST(BarMenuBarStrip, ClockTextIsTheAbbreviatedWeekdayAndTheShortTime)
{
    // Sunday 13 December 2026, 09:41 UTC.
    const Date date { 1797154860 };
    // The date is 20800 days and 34860 seconds after the start of 1970, which is 09:41 in UTC.
    // Naming the zone keeps the hour the same on any machine; only the weekday's language differs
    // between the two locales.
    const IcuCalendar calendar = IcuCalendar::gregorian("UTC");
    EXPECT_EQ(BarMenuBarStrip::clockText(date, calendar, "en_GB").toStdString(), "Sun 09:41");
    EXPECT_EQ(BarMenuBarStrip::clockText(date, calendar, "de_DE").toStdString(), "So 09:41");
}

TEST(BarMenuBarStrip, ItemsForConfigsAreComposedInOrderAndNotFaded)
{
    BarItemComposer::Context context;
    const std::vector<BarModuleConfig> configs { { BarModuleID::uptime, true, std::nullopt },
        { BarModuleID::cpu, true, std::nullopt } };
    const auto items = BarMenuBarStrip::items(configs, context);
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t index = 0; index < configs.size(); ++index) {
        EXPECT_EQ(items[index].content, BarItemComposer::compose(configs[index], context));
        EXPECT_FALSE(items[index].faded);
    }
    // Guards the loop above: were both modules to compose to the same content, a swapped order
    // would go unnoticed.
    EXPECT_NE(items[0].content, items[1].content);
}

TEST(BarMenuBarStrip, DarkFlagWinsOverTheDesktopAndItsAbsenceFollowsIt)
{
    // The forced state belongs to the shared appearance, not to a strip, so it decides for each
    // strip built without a dark flag.
    DesktopAppearance::shared().force(BarAppearanceState::light());
    BarMenuBarStrip forcedDark({ {}, true, 38, 26, std::nullopt, std::nullopt });
    BarMenuBarStrip following({ {}, std::nullopt, 38, 26, std::nullopt, std::nullopt });
    EXPECT_TRUE(forcedDark.isDark());
    EXPECT_FALSE(following.isDark());
    DesktopAppearance::shared().force(BarAppearanceState::dark());
    // The same strip as before, not rebuilt: the desktop's state is followed after construction
    // too.
    EXPECT_TRUE(following.isDark());
    BarMenuBarStrip forcedLight({ {}, false, 38, 26, std::nullopt, std::nullopt });
    EXPECT_FALSE(forcedLight.isDark());
    EXPECT_EQ(BarMenuBarStrip::ink(false), QColor(0x1D, 0x1D, 0x1F));
    EXPECT_EQ(BarMenuBarStrip::ink(true), QColor(Qt::white));
    // Lets go of the forced state, so that tests run later in this process do not inherit it.
    DesktopAppearance::shared().force(std::nullopt);
}

TEST(BarMenuBarStrip, OnlyItemsAtNewPositionsAppearAndItemsPastTheEndLeave)
{
    BarMenuBarStrip strip({ { item("a") }, false, 38, 26, QStringLiteral("9:41"), std::nullopt });
    strip.resize(static_cast<int>(stripWidth), 38);

    strip.setItems({ item("a"), item("b") });
    // Read straight after setItems, with no event loop in between, so the transition is still at
    // its start: the old item is fully there and the new one not yet.
    EXPECT_DOUBLE_EQ(strip.transitionProgress(), 0);
    EXPECT_DOUBLE_EQ(strip.appearance(0), 1);
    EXPECT_DOUBLE_EQ(strip.appearance(1), 0);

    strip.setItems({ item("c"), item("b") });
    EXPECT_DOUBLE_EQ(strip.appearance(0), 1) << "a new content at the same place does not appear anew";
    // The second item was at 0 a moment ago. The next setItems finds its position already taken,
    // so it counts as present in full.
    EXPECT_DOUBLE_EQ(strip.appearance(1), 1);
    EXPECT_EQ(strip.leavingCount(), 0u);

    strip.setItems({ item("c") });
    // The removed item is still counted as leaving, while the fields already hold just the one
    // that stays.
    EXPECT_EQ(strip.leavingCount(), 1u);
    EXPECT_EQ(strip.fields().items.size(), 1u);
}

// What a widget was asked to paint since the last look.
class PaintedRegion final : public QObject
{
public:
    explicit PaintedRegion(QWidget &watched) { watched.installEventFilter(this); }

    QRegion take()
    {
        // Paint requests wait in the event queue, so they are delivered before the region is read.
        // The exchange empties it, and the next call reports only what was painted since.
        QApplication::processEvents();
        return std::exchange(m_painted, {});
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent *>(event)->region();
        // Returning false passes the event on, so the widget still paints itself.
        return false;
    }

private:
    QRegion m_painted;
};

// A figure that changes every second in an item of constant width, as the settings window's
// previews show them: the row stays still and only that item is drawn again.
TEST(BarMenuBarStrip, AFigureChangedInPlaceRepaintsItsItemAloneWithoutMotion)
{
    // Only the first string changes with the value. The second stays "100%", which keeps the
    // item's width constant, and the accessibility label stays as item set it.
    const auto figure = [](const std::string &value) {
        BarMenuBarStrip::Item made = item("8%");
        made.content.pieces = { BarItemContent::Text { value, "100%" } };
        return made;
    };
    BarMenuBarStrip strip(
        { { item("a"), figure("8%"), item("c") }, false, 38, 26, QStringLiteral("9:41"), std::nullopt });
    strip.resize(static_cast<int>(stripWidth), 38);
    // Only a shown widget receives paint events, and the first of them covers more than the item,
    // so the first take below is thrown away.
    strip.show();
    PaintedRegion painted(strip);
    painted.take();
    const QRectF changed = strip.currentLayout().items[1];

    strip.setItems({ item("a"), figure("12%"), item("c") });
    // A progress of 1 straight after the change means that no transition was started.
    EXPECT_DOUBLE_EQ(strip.transitionProgress(), 1) << "nothing moves";
    const QRegion region = painted.take();
    EXPECT_FALSE(region.isEmpty());
    // Two points of leeway on each side, since the item's frame is in fractions and a painted
    // region in whole pixels.
    EXPECT_TRUE(changed.adjusted(-2, -2, 2, 2).contains(region.boundingRect()))
        << "painted " << region.boundingRect().x() << "," << region.boundingRect().width()
        << " for the item at " << changed.x() << "," << changed.width();
    EXPECT_EQ(strip.currentLayout().items[1], changed);

    strip.setItems({ item("a"), figure("12%"), item("c"), item("d") });
    EXPECT_DOUBLE_EQ(strip.transitionProgress(), 0) << "an item that comes still moves the row";
}

TEST(BarMenuBarStrip, RendersLightAndDarkAtItsHeight)
{
    for (const bool dark : { false, true }) {
        BarMenuBarStrip strip({ { item("a"), item("b", true) }, dark, 38, 26, QStringLiteral("Sun 9:41"),
            QStringLiteral("Nothing in the menu bar yet") });
        // The 40 extra points fall on the leading side, as the row is aligned to the trailing
        // edge.
        strip.resize(strip.sizeHint().width() + 40, strip.sizeHint().height());
        EXPECT_EQ(strip.height(), 38);
        const QImage image = strip.grab().toImage();
        EXPECT_FALSE(image.isNull());
        const auto row = strip.currentLayout();
        EXPECT_GE(row.items.front().left(), BarMenuBarStrip::itemPadding) << "the size hint holds the whole row";
    }
}

} // namespace
} // namespace tarnwick
