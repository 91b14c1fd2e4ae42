/*
 * Checks the table that turns symbol names into glyphs and the painting that draws them. The tests
 * go from the table to pixels: first each used name must lead to a glyph the font has, then the
 * states of an item and the filled and unfilled forms of a symbol must come out as different
 * pictures, and last a symbol must keep its pixels at fractional scales. Pictures are drawn into
 * transparent images in memory, so ink is found by its alpha. Tests that depend on the real font
 * call loadFont first and stop if it fails.
 */
#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Bar/BarSymbols.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickBarCore/Everyday/BarSunMoonText.h>
#include <TarnwickBarCore/Feeds/BarFamilyItems.h>
#include <TarnwickBarCore/System/BarNetworkItems.h>

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QFontInfo>
#include <QFontMetrics>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {
namespace {

// Every symbol name that items, panels and windows ask for, as found in the module catalogue,
// the item composers, the readers' symbol rules and the views; panel row icons draw a circled
// symbol's bare form, so those are here too.
constexpr std::string_view usedSymbolNames[] = {
    "airpod.gen3.left", "airpod.gen3.right", "airpod.left", "airpod.right", "airpodpro.left",
    "airpodpro.right", "airpods", "airpods.chargingcase", "airpods.gen3",
    "airpods.gen3.chargingcase.wireless", "airpods.gen4", "airpodsmax", "airpodspro",
    "airpodspro.chargingcase.wireless", "antenna.radiowaves.left.and.right", "arrow.clockwise",
    "arrow.down", "arrow.down.circle", "arrow.triangle.branch", "arrow.triangle.merge",
    "arrow.up", "arrow.up.arrow.down", "arrow.up.arrow.down.circle", "arrow.up.circle",
    "arrow.up.right", "arrow.up.to.line", "backward.fill", "battery.0percent",
    "battery.100percent", "battery.100percent.bolt", "battery.100percent.circle",
    "battery.25percent", "battery.50percent", "battery.75percent", "beats.fitpro",
    "beats.headphones", "beats.powerbeats", "beats.powerbeats.pro", "beats.studiobuds", "bolt.fill",
    "cable.connector.horizontal", "calendar", "calendar.badge.exclamationmark", "calendar.circle",
    "checklist", "checklist.checked", "checkmark", "checkmark.circle", "checkmark.circle.fill",
    "chevron.left", "chevron.left.forwardslash.chevron.right", "chevron.right",
    "chevron.up.chevron.down", "circle.lefthalf.filled", "clock.arrow.circlepath",
    "cloud.drizzle.fill", "cloud.fill", "cloud.sun", "cloud.sun.fill", "computermouse", "cpu",
    "cube.transparent", "cup.and.saucer", "cup.and.saucer.fill",
    "cup.and.saucer.fill.badge.exclamationmark", "cursorarrow.click",
    "desktopcomputer", "dot.radiowaves.left.and.right", "earbuds", "earbuds.case", "eject",
    "eject.fill", "ellipsis", "exclamationmark.triangle", "externaldrive", "eyedropper",
    "forward.fill", "gamecontroller", "gauge.with.dots.needle.33percent",
    "gauge.with.dots.needle.67percent", "gearshape", "globe", "gobackward", "gobackward.10", "gobackward.15",
    "gobackward.30", "gobackward.45", "gobackward.5", "gobackward.60", "gobackward.75",
    "gobackward.90", "goforward", "goforward.10", "goforward.15", "goforward.30", "goforward.45",
    "goforward.5", "goforward.60", "goforward.75", "goforward.90", "hand.raised.fill",
    "headphones", "hifispeaker", "hourglass", "info", "info.circle", "internaldrive", "keyboard",
    "laptopcomputer", "list.bullet", "list.bullet.circle", "location.fill", "lock.fill", "lock.shield",
    "lock.shield.fill", "macmini", "macpro.gen3", "macstudio", "magicmouse", "magnifyingglass",
    "memorychip", "minus", "minus.circle.fill", "moon", "moon.stars", "moon.stars.fill",
    "moonphase.first.quarter", "moonphase.full.moon", "moonphase.last.quarter",
    "moonphase.new.moon", "moonphase.waning.crescent", "moonphase.waning.gibbous",
    "moonphase.waxing.crescent", "moonphase.waxing.gibbous", "music.note", "network", "note.text",
    "pause", "pause.circle", "pause.fill", "pencil", "pencil.circle", "play.fill", "plus", "powerplug.fill",
    "questionmark", "rectangle.and.hand.point.up.left", "repeat", "server.rack", "shippingbox",
    "slider.horizontal.3", "sparkles", "square.grid.2x2", "square.grid.2x2.fill", "stop.fill",
    "stopwatch", "stopwatch.fill", "sun.max", "sun.max.fill", "sunrise", "sunset", "terminal",
    "terminal.fill", "thermometer.medium", "timer", "timer.timers", "tray", "tray.full",
    "video.fill", "wifi", "wifi.slash", "xmark", "xmark.circle.fill",
};

TEST(BarSymbols, everyUsedSymbolNameHasAGlyphInTheSymbolFont)
{
    // Fatal on failure, because without the symbol font the metrics below would describe whatever
    // font was put in its place.
    ASSERT_TRUE(BarSymbols::loadFont()) << "the symbol font is not installed: "
                                        << BarSymbols::fontFile;
    const QFontMetrics metrics(BarItemPicture::symbolFont());
    for (const std::string_view name : usedSymbolNames) {
        // Two separate things can fail: the table may not know the name, or it may give a
        // codepoint that this font has no glyph for. The first ends the test, the second is noted
        // and the loop goes on.
        const auto glyph = BarSymbols::glyph(name);
        ASSERT_TRUE(glyph) << "no glyph for " << name;
        EXPECT_TRUE(metrics.inFontUcs4(*glyph)) << name << " maps to a codepoint the font lacks";
    }
}

TEST(BarSymbols, theSymbolFontIsPickedByItsFamily)
{
    ASSERT_TRUE(BarSymbols::loadFont());
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromUtf8(BarSymbols::fontFamily)));
    // QFontInfo tells the family that was really matched, while a QFont only repeats the one asked
    // for. A silent fallback to another font would show here.
    EXPECT_EQ(QFontInfo(BarItemPicture::symbolFont()).family(),
        QString::fromUtf8(BarSymbols::fontFamily));
}

// Lookup is exact and minds the case: "cpu" is among the used names, yet "CPU" finds nothing, and
// neither does a known name with more words after it.
TEST(BarSymbols, aNameOutsideTheTableHasNoGlyph)
{
    EXPECT_FALSE(BarSymbols::glyph(""));
    EXPECT_FALSE(BarSymbols::glyph("cpu.fill.nothing"));
    EXPECT_FALSE(BarSymbols::glyph("CPU"));
}

TEST(BarSymbols, aSymbolDrawsItsGlyphCentredInThePiece)
{
    const BarItemPicture picture = BarItemPicture::render(
        { { BarItemContent::Symbol { "wifi" } }, "Wi-Fi" }, false, 2);
    const QImage &image = picture.image.bitmap;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Only pixels more than half opaque count, so the faint edges left by smoothing can't make
        // up the number by themselves.
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    EXPECT_GT(inked, 40);
    // A clear corner shows that the ink counted above is the glyph's and not a filled background.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

// Each state an item tells by its symbol, as its own composer names it, against the shape its
// page describes: "A shield, filled while a VPN is connected"; "Its cup fills while it's on", and
// carries a warning while on but not held here; "A sun in light mode, a moon in dark"; the
// stopwatch at rest, running and paused. The states of one item must draw pictures a user can
// tell apart.
TEST(BarSymbols, eachStateAnItemTellsDrawsTheShapeItsPageDescribes)
{
    ASSERT_TRUE(BarSymbols::loadFont());
    // Reads the name from the first piece of the content. The content must have at least one
    // piece, and std::get throws if that piece isn't a symbol, so a composer that answers with
    // text fails the test.
    const auto symbolOf = [](const BarItemContent &content) {
        return std::get<BarItemContent::Symbol>(content.pieces.front()).name;
    };
    // Composes the item from a reading with these tunnels. An empty vector stands for no
    // connection, one name such as "wg0" for a connected VPN.
    const auto vpn = [&](std::vector<std::string> tunnels) {
        BarItemComposer::Context context;
        context.snapshot.vpn = BarVPNReading { std::move(tunnels) };
        return symbolOf(BarVPNModule::content(BarModuleID::vpn, context));
    };
    const auto keepAwake = [&](bool on, bool failed = false) {
        BarItemComposer::Context context;
        context.family.keepAwakeOn = on;
        context.family.keepAwakeFailed = failed;
        return symbolOf(BarItemComposer::familyItem(BarModuleID::keepAwake, BarItemStyle::glyph, context));
    };
    // A fixed moment, so the stopwatch's states don't depend on when the test runs.
    const Date now { 1765729620 };
    SharedStopwatch stopwatch = SharedStopwatch::fresh(UUID());
    // The first toggle starts the watch 90 seconds before now, and the second one, at now, pauses
    // it. The running symbol has to be taken between the two, since both calls act on the same
    // stopwatch.
    stopwatch.toggle(now.adding(-90));
    const std::string running = BarStopwatchText::item(stopwatch, now, "en_US").symbol;
    stopwatch.toggle(now);
    const std::string paused = BarStopwatchText::item(stopwatch, now, "en_US").symbol;

    struct Case
    {
        const char *item;
        const char *state;
        std::string symbol;
        // The glyph and the outline flag together tell the shapes apart. Both shields are 0xE9E0
        // and differ only in whether they are outlined, while the paused stopwatch has a codepoint
        // of its own.
        char32_t glyph;
        bool outlined;
        const char *shape;
        // Zero means that no badge is expected, which the check below turns into an empty string.
        // Only the keep-awake row that failed sets one.
        char32_t badge = 0;
    };
    const Case cases[] {
        { "vpn", "not connected", vpn({}), 0xE9E0, true, "a shield, not filled" },
        { "vpn", "connected", vpn({ "wg0" }), 0xE9E0, false, "a filled shield" },
        { "keepAwake", "off", keepAwake(false), 0xEFEF, true, "an empty cup" },
        { "keepAwake", "on", keepAwake(true), 0xEFEF, false, "a filled cup" },
        { "keepAwake", "on but not held here", keepAwake(true, true), 0xEFEF, false,
            "a filled cup with a warning sign", 0xE002 },
        { "appearance", "light", BarAppearanceText::symbol(false), 0xE430, true, "a sun" },
        { "appearance", "dark", BarAppearanceText::symbol(true), 0xE51C, false, "a moon" },
        { "stopwatch", "at rest", BarStopwatchText::item(std::nullopt, now, "en_US").symbol, 0xE425, true, "an empty stopwatch" },
        { "stopwatch", "running", running, 0xE425, false, "a filled stopwatch" },
        { "stopwatch", "paused", paused, 0xE036, false, "a pause sign in a circle" },
    };
    // Keyed by item, so a picture is compared only with earlier states of the same item. Two
    // different items are free to look alike.
    std::map<std::string, std::vector<std::pair<std::string, QImage>>> drawn;
    for (const Case &row : cases) {
        const std::string where = std::string(row.item) + " " + row.state + " (" + row.symbol + "), " + row.shape;
        EXPECT_EQ(BarSymbols::glyph(row.symbol), row.glyph) << where;
        EXPECT_EQ(BarSymbols::isOutlined(row.symbol), row.outlined) << where;
        EXPECT_EQ(BarSymbols::badge(row.symbol), row.badge ? QString::fromUcs4(&row.badge, 1) : QString()) << where;
        // A new image has undefined pixels, so it is cleared before painting. Without that, two
        // equal drawings could compare as different.
        QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        EXPECT_TRUE(BarPainting::drawSymbol(painter, row.symbol, 18, Qt::black, QRectF(picture.rect()))) << where;
        // Painting is finished before the picture is compared and copied into the map.
        painter.end();
        // The first state of an item has nothing to be compared with, and each later one meets all
        // those before it. The three stopwatch rows so give three comparisons: running with rest,
        // then paused with rest and with running.
        for (const auto &[other, image] : drawn[row.item])
            EXPECT_NE(image, picture) << where << " draws what " << other << " draws";
        drawn[row.item].emplace_back(row.state, picture);
    }
}

// Every pair whose only difference is the fill draws its two names apart.
TEST(BarSymbols, aSymbolAndItsFilledTwinDrawApart)
{
    ASSERT_TRUE(BarSymbols::loadFont());
    for (const std::string_view name : usedSymbolNames) {
        const std::string filled = std::string(name) + ".fill";
        // Skips names that are filled already and names whose filled form has no glyph.
        // "stopwatch" is drawn against "stopwatch.fill". The filled form only has to be in the
        // symbol table, not in the list of used names.
        if (name.ends_with(".fill") || !BarSymbols::glyph(filled))
            continue;
        // Both names are drawn with the same size, colour and place, so a difference between the
        // pictures can only come from the symbol.
        const auto draw = [](std::string_view symbol) {
            QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            BarPainting::drawSymbol(painter, symbol, 18, Qt::black, QRectF(picture.rect()));
            return picture;
        };
        EXPECT_NE(draw(name), draw(filled)) << name;
    }
}

// At a fractional scale a whole point is not a whole device pixel: the sidebar's square at x 1
// puts its symbol 1.5 pixels in, where a glyph drawn there smears each stem over two columns.
// Drawn on the device's grid, the symbol shows the same pixels wherever the square stands.
TEST(BarSymbols, aSymbolAtAFractionalScaleShowsTheSamePixelsWhereverItStands)
{
    ASSERT_TRUE(BarSymbols::loadFont());
    constexpr double squarePoints = 22;
    // 22 * 0.52 gives 11.44 points, which is a fractional size in pixels too at the scales tried
    // below.
    constexpr double symbolPoints = squarePoints * 0.52;
    // Draws the symbol in a square at the given corner, then cuts the picture down to its inked
    // pixels. The place where the symbol landed drops out, and what is left can be compared pixel
    // by pixel.
    const auto inked = [](double scale, QPointF corner) {
        // The 8 points beyond the square leave room for the largest offset used, 7. At scale 1.25
        // the side is 30 * 1.25 = 37.5, rounded up to 38 pixels.
        const int side = static_cast<int>(std::ceil((squarePoints + 8) * scale));
        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter takes its coordinates in points, while the loops further
        // down still count device pixels.
        picture.setDevicePixelRatio(scale);
        picture.fill(Qt::transparent);
        {
            // The painter lives in a block of its own, so that it is gone before the pixels are
            // read.
            QPainter painter(&picture);
            EXPECT_TRUE(BarPainting::drawSymbol(painter, "slider.horizontal.3", symbolPoints, Qt::black,
                QRectF(corner, QSizeF(squarePoints, squarePoints))));
        }
        // Starts as a null rectangle and grows to the smallest one around all the ink. Even the
        // faintest pixel counts, because a smeared stem would show up as an extra pale column.
        QRect ink;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (qAlpha(picture.pixel(x, y)) > 0)
                    ink |= QRect(x, y, 1, 1);
        picture.setDevicePixelRatio(1);
        return picture.copy(ink);
    };
    for (const double scale : { 1.25, 1.5, 1.75 }) {
        const QImage atOrigin = inked(scale, { 0, 0 });
        EXPECT_GT(atOrigin.width(), 8) << "scale " << scale;
        // The corners land between device pixels in different ways. At scale 1.25, x 1 falls on
        // pixel 1.25 and x 7 on 8.75; at 1.5 they fall on 1.5 and 10.5. The corner (1, 0) shifts
        // one axis only.
        for (const QPointF corner : { QPointF(1, 1), QPointF(1, 0), QPointF(7, 3) })
            EXPECT_TRUE(inked(scale, corner) == atOrigin) << "scale " << scale << " at " << corner.x() << "," << corner.y();
    }
}

} // namespace
} // namespace tarnwick
