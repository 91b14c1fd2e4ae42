/*
 * Checks the way from a bar item's content to its pixels, and the painter that decides when a new
 * picture is handed out. Most picture cases render a content at a chosen scale and probe the alpha
 * at points of the layout; others compare measured widths, cached symbols or whole bitmaps. The
 * label case follows a picture further, into bars of other scales and a preview. The painter cases
 * make several updates in a row, and each result depends on the content, picture and kept pictures
 * that the earlier updates left behind, so their order matters.
 */
#include <TarnwickBar/Bar/BarItemPainter.h>
#include <TarnwickBar/Bar/BarStrip.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <functional>
#include <limits>

namespace tarnwick {
namespace {

using Content = BarItemContent;

// Contents built without a label share the default one, so in the painter tests they differ only
// in their pieces.
Content contentOf(std::vector<Content::Piece> pieces, std::string label = "label")
{
    return { std::move(pieces), std::move(label) };
}

// Takes points counted from the top left and truncates to a pixel: at scale 2 the point (2.25,
// 17.5) reads pixel (4, 35). The image must carry its device pixel ratio, or the probe lands in
// the wrong place.
int alphaAt(const QImage &image, double xPoints, double yPoints)
{
    const double scale = image.devicePixelRatio();
    return qAlpha(image.pixel(static_cast<int>(xPoints * scale), static_cast<int>(yPoints * scale)));
}

struct WidthCase
{
    // Becomes the test's suffix, so it has to be unique in the list and made of letters, digits or
    // underscores.
    const char *name;
    Content::Piece piece;
    double width;
};

class PieceWidthTest : public testing::TestWithParam<WidthCase>
{
};

TEST_P(PieceWidthTest, isAsWideAsItsKindSaysAnd22High)
{
    // The result is a size despite the method's name, which is why the height can be checked here
    // too.
    const QSizeF size = BarItemPicture::pieceWidth(GetParam().piece);
    EXPECT_DOUBLE_EQ(size.width(), GetParam().width);
    EXPECT_DOUBLE_EQ(size.height(), 22);
}

// Bars are 4.5 wide with 2.5 between them, so three take 3 * 4.5 + 2 * 2.5 = 18.5, and an empty
// list still takes the room of one. An unknown symbol keeps the 16 points of a known one.
INSTANTIATE_TEST_SUITE_P(Kinds, PieceWidthTest,
    testing::Values(WidthCase { "graph", Content::Graph { { 1.0 }, 2 }, 26 },
        WidthCase { "mirrored", Content::Mirrored {}, 26 },
        WidthCase { "barsNone", Content::Bars {}, 4.5 },
        WidthCase { "barsOne", Content::Bars { { 0.5 } }, 4.5 },
        WidthCase { "barsThree", Content::Bars { { 0.1, 0.2, 0.3 } }, 18.5 },
        WidthCase { "ring", Content::Ring { 0.5 }, 14 },
        WidthCase { "swatch", Content::Swatch { "#FF0000" }, 15 },
        WidthCase { "symbol", Content::Symbol { "cpu" }, 16 },
        WidthCase { "unknownSymbol", Content::Symbol { "no.such.symbol" }, 16 },
        WidthCase { "level", Content::Level { "wifi", 0.5 }, 16 },
        WidthCase { "emptyLabel", Content::Label { "" }, 0 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PieceWidth, textsReserveTheWidthOfTheirWidestText)
{
    // The second string reserves room: a value that changes from "1" to "100%" leaves the width
    // alone, so the neighbouring pieces do not move.
    const double narrow = BarItemPicture::pieceWidth(Content::Text { "1", "888%" }).width();
    const double wide = BarItemPicture::pieceWidth(Content::Text { "100%", "888%" }).width();
    EXPECT_EQ(narrow, wide);
    EXPECT_GT(wide, BarItemPicture::pieceWidth(Content::Text { "1", "1" }).width());
    // Text widths come out in whole points, which a number equal to its own ceiling proves.
    EXPECT_EQ(wide, std::ceil(wide));

    const double stacked = BarItemPicture::pieceWidth(Content::Stacked { "CPU", "5%", "" }).width();
    // The third string reserves room for the second. A value of "100%" without a reserve must
    // measure the same as "5%" with "100%" reserved.
    EXPECT_EQ(BarItemPicture::pieceWidth(Content::Stacked { "CPU", "100%", "" }).width(),
        BarItemPicture::pieceWidth(Content::Stacked { "CPU", "5%", "100%" }).width());
    EXPECT_GT(stacked, 0);
}

TEST(PieceWidth, aLabelIsAsWideAsItsWidestLetter)
{
    // The letters stand one above another, so more letters add no width and the widest one
    // decides.
    EXPECT_EQ(BarItemPicture::labelWidth("MWM"), BarItemPicture::labelWidth("W"));
    EXPECT_GT(BarItemPicture::labelWidth("W"), BarItemPicture::labelWidth("I"));
}

TEST(ItemPicture, layoutAddsFourPointsBetweenPiecesAndRoundsUp)
{
    struct Row
    {
        Content content;
        double width;
    };
    // The second row is 26 + 4 + 11.5 = 41.5, rounded up to 42; the third is 14 + 4 + 15 + 4 + 26
    // = 63. The gap stands only between pieces, so a single ring stays at 14.
    const std::vector<Row> table {
        { contentOf({ Content::Ring { 0.5 } }), 14 },
        { contentOf({ Content::Graph { { 0.5 }, 1 }, Content::Bars { { 0.2, 0.4 } } }), 42 },
        { contentOf({ Content::Ring {}, Content::Swatch { "#000000" }, Content::Graph {} }), 63 },
        { contentOf({}), 0 },
    };
    for (const Row &row : table)
        EXPECT_EQ(BarItemPicture::contentWidth(row.content), row.width);
}

TEST(ItemPicture, rendersAtTheScaleInPixelsAnd22PointsHigh)
{
    const Content ring = contentOf({ Content::Ring { 0.5 } });
    const BarItemPicture two = BarItemPicture::render(ring, false, 2);
    EXPECT_EQ(two.image.size, QSizeF(14, 22));
    // The size stays in points while the bitmap counts pixels: 14 x 22 at scale 2 is 28 x 44, and
    // at scale 3 it is 42 x 66.
    EXPECT_EQ(two.image.bitmap.size(), QSize(28, 44));
    EXPECT_EQ(two.pixels.size(), two.image.bitmap.sizeInBytes());

    const BarItemPicture three = BarItemPicture::render(ring, false, 3);
    EXPECT_EQ(three.image.bitmap.size(), QSize(42, 66));
    // The same content at two scales is not the same picture, because equality goes by what was
    // rendered.
    EXPECT_FALSE(two == three);
}

TEST(ItemPicture, onlyASwatchMakesAColourImage)
{
    EXPECT_TRUE(BarItemPicture::render(contentOf({ Content::Ring { 0.5 } }), false, 2).image.isTemplate);
    const BarItemPicture swatch
        = BarItemPicture::render(contentOf({ Content::Swatch { "#FF0000" } }), false, 2);
    EXPECT_FALSE(swatch.image.isTemplate);
    // This reads device pixels rather than points: (15, 22) at scale 2 is the point (7.5, 11), the
    // middle of a swatch 15 wide and 22 high.
    const QColor centre = swatch.image.bitmap.pixelColor(15, 22);
    EXPECT_EQ(centre, QColor(255, 0, 0));
    EXPECT_FALSE(BarItemPicture::vectorImage(contentOf({ Content::Swatch { "#FF0000" } }), false)
                     .isTemplate);
}

TEST(ItemPicture, aSwatchThatIsNotAColourDrawsOnlyItsOutline)
{
    const BarItemPicture swatch
        = BarItemPicture::render(contentOf({ Content::Swatch { "red" } }), false, 2);
    // A colour name is not accepted as a swatch colour, so the middle stays clear while the
    // outline at the left edge is still drawn.
    EXPECT_EQ(swatch.image.bitmap.pixelColor(15, 22).alpha(), 0);
    EXPECT_GT(alphaAt(swatch.image.bitmap, 0.5, 11), 100);
}

TEST(ItemPicture, anEmptyContentIsAVectorImageWithoutPixels)
{
    const BarItemPicture empty = BarItemPicture::render(contentOf({}), false, 2);
    EXPECT_TRUE(empty.image.isVector());
    EXPECT_EQ(empty.image.size.width(), 0);
    EXPECT_TRUE(empty.pixels.isEmpty());
    // A picture without pixels does not even equal itself. The painter therefore cannot take an
    // empty render for an unchanged one, which its last test relies on.
    EXPECT_FALSE(empty == empty);
}

TEST(ItemPicture, barsGrowFromTheTrackWithAMinimumForSmallFractions)
{
    struct Row
    {
        double fraction;
        double height;
    };
    // A full bar is 15 points and fractions are held to 0 to 1, so 2 gives 15 and -1 gives 0. For
    // 0.05 the plain product is 0.75, which is raised to 1.5 so that a small load stays visible;
    // zero itself gets no such minimum.
    for (const Row row : std::vector<Row> { { -1, 0 }, { 0, 0 }, { 0.05, 1.5 }, { 0.5, 7.5 },
             { 1, 15 }, { 2, 15 } })
        EXPECT_DOUBLE_EQ(BarItemPicture::barHeight(row.fraction), row.height) << row.fraction;

    // Bars 4.5 wide with gaps of 2.5 have their centres at 2.25, 9.25 and 16.25, the columns
    // probed below.
    const QImage bars
        = BarItemPicture::render(contentOf({ Content::Bars { { 0, 0.05, 2 } } }), false, 2)
              .image.bitmap;
    // The faint track has 0.28 of full alpha, which is 71 of 255. A pixel near that value shows
    // the track and one at 255 shows the fill.
    const int track = qRound(0.28 * 255);
    // The bottom of each bar, just above the track's rounded foot.
    EXPECT_NEAR(alphaAt(bars, 2.25, 17.5), track, 3);
    // The 0.05 bar is 1.5 points high, so its fill covers 17.5 but has ended by 15, where the
    // track shows again. The fraction of 2 fills the last bar up to 4.5.
    EXPECT_EQ(alphaAt(bars, 9.25, 17.5), 255);
    EXPECT_NEAR(alphaAt(bars, 9.25, 15), track, 3);
    EXPECT_EQ(alphaAt(bars, 16.25, 4.5), 255);
}

TEST(ItemPicture, aHalfRingSweepsClockwiseFromTheTop)
{
    const QImage ring
        = BarItemPicture::render(contentOf({ Content::Ring { 0.5 } }), false, 4).image.bitmap;
    // The ring's line runs on a circle 11.75 across, set in by 1.125, so the centre is at 7, half
    // of the 14 points. Going 5.875 to either side lands on the middle of the line, at 12.875 and
    // 1.125.
    const double centreX = 1.125 + 11.75 / 2;
    const double centreY = 11; // rounded(midY - 7) + 1.125 + 5.875 from the bottom
    // Half a turn clockwise from the top fills the right side only, so the left shows the bare
    // track and the middle is clear. A sweep the other way would swap the first two results.
    EXPECT_EQ(alphaAt(ring, centreX + 5.875, centreY), 255);
    EXPECT_NEAR(alphaAt(ring, centreX - 5.875, centreY), qRound(0.28 * 255), 3);
    EXPECT_EQ(alphaAt(ring, centreX, centreY), 0);
}

TEST(ItemPicture, contrastChangesTheFaintColours)
{
    const BarItemColours normal = BarItemPicture::colours(false);
    const BarItemColours strong = BarItemPicture::colours(true);
    // QColor stores its channels as integers, so 0.28 does not come back exactly and a small
    // tolerance is needed.
    EXPECT_NEAR(normal.track.alphaF(), 0.28, 1e-3);
    EXPECT_NEAR(strong.track.alphaF(), 0.55, 1e-3);
    EXPECT_NEAR(normal.labelText.alphaF(), 0.72, 1e-3);
    EXPECT_NEAR(strong.labelText.alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(normal.lowerFill.alphaF(), 0.3, 1e-3);
    EXPECT_NEAR(strong.lowerLine.alphaF(), 0.85, 1e-3);

    // A graph without samples still paints its track, which gives a spot where no line or fill
    // covers the faint colour: 71 of 255 normally and 140 in stronger contrast.
    const Content graph = contentOf({ Content::Graph {} });
    const QImage faint = BarItemPicture::render(graph, false, 2).image.bitmap;
    const QImage firm = BarItemPicture::render(graph, true, 2).image.bitmap;
    EXPECT_NEAR(alphaAt(faint, 10, 17.5), qRound(0.28 * 255), 2);
    EXPECT_NEAR(alphaAt(firm, 10, 17.5), qRound(0.55 * 255), 2);
}

TEST(ItemPicture, aStaleItemIsDrawnFaded)
{
    Content graph = contentOf({ Content::Graph {} });
    graph.stale = true;
    const QImage faded = BarItemPicture::render(graph, false, 2).image.bitmap;
    // Staleness multiplies the alpha a colour already has, so the track's 0.28 is scaled by the
    // stale opacity rather than replaced by it.
    EXPECT_NEAR(alphaAt(faded, 10, 17.5), qRound(0.28 * BarItemPicture::staleOpacity * 255), 2);

    QImage drawn(faded.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // Set before the painter begins, so that the vector picture is drawn in points and alphaAt
    // reads the same spot as in the bitmap. Both ways of drawing have to fade alike.
    drawn.setDevicePixelRatio(2);
    QPainter painter(&drawn);
    const BarItemImage vector = BarItemPicture::vectorImage(graph, false);
    vector.draw(painter, QRectF(QPointF(0, 0), vector.size));
    painter.end();
    EXPECT_NEAR(alphaAt(drawn, 10, 17.5), qRound(0.28 * BarItemPicture::staleOpacity * 255), 2);
}

TEST(ItemPicture, aGraphSnapsSampleHeightsToPixels)
{
    // 30 samples at 0.3 of the maximum: 4.2 points high, 8 pixels at scale 2.
    const Content graph = contentOf({ Content::Graph {
        std::vector<std::optional<double>>(30, 0.3), 1 } });
    const QImage image = BarItemPicture::render(graph, false, 2).image.bitmap;
    const double base = 18; // the graph box's bottom, counted down from the top
    // Two points above the base lies the fill under the line, at 0.45 of full alpha. Two points
    // above the line there must be nothing, so the fill ends at the line.
    EXPECT_NEAR(alphaAt(image, 13, base - 2), qRound(0.45 * 255), 3);
    EXPECT_EQ(alphaAt(image, 13, base - 4.0), 255); // the line at the snapped height
    EXPECT_EQ(alphaAt(image, 13, base - 6), 0);
}

TEST(ItemPicture, aGapInTheSamplesBreaksTheLine)
{
    // Thirty slots share 26 points, so neighbours are 26 / 29, about 0.9 points, apart and the
    // probe sits near x = 25.55. A sample of 0.5 rises 7 of the 14 points, hence 18 - 7. Scale 4
    // gives enough pixels to tell the space between two slots from the slots themselves.
    const auto lineAt = [](std::vector<std::optional<double>> samples) {
        const Content graph = contentOf({ Content::Graph { std::move(samples), 1 } });
        const QImage image = BarItemPicture::render(graph, false, 4).image.bitmap;
        // Halfway between the last two slots, at the samples' height.
        return alphaAt(image, 26 - 26.0 / 29 / 2, 18 - 7);
    };
    // Samples fill the slots from the right, so even two of them meet at the probe.
    EXPECT_GT(lineAt({ 0.5, 0.5 }), 200);
    // The missing sample takes the last slot but one, so no line leads to the final sample and the
    // probe finds nothing. Joining across the gap would leave ink here.
    EXPECT_EQ(lineAt({ 0.5, std::nullopt, 0.5 }), 0);
    EXPECT_EQ(lineAt({ 0.5, std::numeric_limits<double>::quiet_NaN(), 0.5 }), 0);
}

struct AlikeCase
{
    const char *name;
    std::vector<Content::Piece> a;
    std::vector<Content::Piece> b;
    // One expectation serves both the quick judgement and the rendered pixels. Samples 0.5 and 1
    // on a maximum of 1 are the same fractions as 1 and 2 on a maximum of 2, so they are alike;
    // 0.5 and 0.6 of 28 pixels round to 14 and 17, so they are not.
    bool alike;
};

using Samples = std::vector<std::optional<double>>;

class DrawnAlikeTest : public testing::TestWithParam<AlikeCase>
{
};

// Contents judged alike must render to the same pixels; the others here differ in pixels too.
TEST_P(DrawnAlikeTest, agreesWithTheRenderedPixels)
{
    const AlikeCase &given = GetParam();
    // The scale given here has to match the renders below, because it decides which small moves
    // fall within one pixel.
    EXPECT_EQ(BarItemPicture::drawnAlike(given.a, given.b, 2), given.alike);
    const BarItemPicture a = BarItemPicture::render(contentOf(given.a), false, 2);
    const BarItemPicture b = BarItemPicture::render(contentOf(given.b), false, 2);
    EXPECT_EQ(BarItemPicture::pixelsEqual(a, b), given.alike);
}

// At scale 2 a graph's 14 points are 28 pixels: 0.10 to 0.12 of the maximum all rise 3 pixels.
INSTANTIATE_TEST_SUITE_P(Cases, DrawnAlikeTest,
    testing::Values(
        AlikeCase { "subPixelMove", { Content::Graph { Samples { 0.1, 0.11 }, 1 } },
            { Content::Graph { Samples { 0.1, 0.12 }, 1 } }, true },
        AlikeCase { "samePixelsOnAnotherMaximum", { Content::Graph { Samples { 0.5, 1.0 }, 1 } },
            { Content::Graph { Samples { 1.0, 2.0 }, 2 } }, true },
        AlikeCase { "notANumberIsAGapLikeAMissingSample",
            { Content::Graph { Samples { 0.5, std::nullopt, 0.5 }, 1 } },
            { Content::Graph {
                Samples { 0.5, std::numeric_limits<double>::quiet_NaN(), 0.5 }, 1 } },
            true },
        AlikeCase { "noMaximumDrawsNoLine", { Content::Graph { Samples { 0.5 }, 0 } },
            { Content::Graph { Samples { 0.9 }, -1 } }, true },
        AlikeCase { "aPixelHigher", { Content::Graph { Samples { 0.1, 0.5 }, 1 } },
            { Content::Graph { Samples { 0.1, 0.6 }, 1 } }, false },
        AlikeCase { "aGapInPlaceOfZero",
            { Content::Graph { Samples { 0.5, std::nullopt, 0.5 }, 1 } },
            { Content::Graph { Samples { 0.5, 0.0, 0.5 }, 1 } }, false },
        AlikeCase { "oneSampleMore", { Content::Graph { Samples { 0.5 }, 1 } },
            { Content::Graph { Samples { 0.5, 0.5 }, 1 } }, false },
        AlikeCase { "mirroredSubPixelMove",
            { Content::Mirrored { Samples { 0.2, 0.4 }, Samples { 0.3 }, 1 } },
            { Content::Mirrored { Samples { 0.2, 0.41 }, Samples { 0.31 }, 1 } }, true },
        AlikeCase { "mirroredLowerHalfMoves",
            { Content::Mirrored { Samples { 0.2 }, Samples { 0.3, 0.3 }, 1 } },
            { Content::Mirrored { Samples { 0.2 }, Samples { 0.3, 0.8 }, 1 } }, false },
        AlikeCase { "aNewTextBesideTheSameGraph",
            { Content::Text { "1%", "100%" }, Content::Graph { Samples { 0.1 }, 1 } },
            { Content::Text { "2%", "100%" }, Content::Graph { Samples { 0.1 }, 1 } }, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ItemPicture, aTextIsDrawnFlushRight)
{
    // Room is reserved for seven digits but only one is drawn, so most of the picture stays blank
    // on the left.
    const Content text = contentOf({ Content::Text { "1", "8888888" } });
    const QImage image = BarItemPicture::render(text, false, 2).image.bitmap;
    int leftmost = image.width();
    // A leftmost still equal to the width means no ink has been found, so the outer loop ends at
    // the first column that has some.
    for (int x = 0; x < image.width() && leftmost == image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                leftmost = x;
                break;
            }
        }
    }
    // One digit in the room of seven begins after about six sevenths of the width, well past three
    // quarters.
    EXPECT_GT(leftmost, image.width() * 3 / 4);
}

TEST(ItemPicture, aTextIsDrawnAtTheSizeItWasMeasuredAt)
{
    for (const double scale : { 2.0, 3.0 }) {
        const Content text = contentOf({ Content::Text { "8888", "8888" } });
        const QImage image = BarItemPicture::render(text, false, scale).image.bitmap;
        int left = image.width();
        // The two ends start crossed, so a picture without ink gives a negative width and fails
        // the lower bound below.
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                // Leaves out the faint fringe of smoothed edges, which would make the text look
                // wider than it is.
                if (qAlpha(image.pixel(x, y)) > 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // Both end columns hold ink, hence the extra one; dividing by the scale gives points,
        // comparable with the measured width.
        const double inked = (right - left + 1) / scale;
        const double width = BarItemPicture::contentWidth(text);
        // The missing fifth allows for the blank space at the sides of the digits. Text drawn
        // smaller than it was measured falls below this bound, and text drawn larger breaks the
        // next one.
        EXPECT_GT(inked, width * 0.8) << scale;
        EXPECT_LE(inked, width) << scale;
    }
}

TEST(ItemPicture, theScaleIsTheLargestScreensButAtLeastTwo)
{
    EXPECT_EQ(BarItemPicture::screenScale(std::vector<double> {}), 2);
    EXPECT_EQ(BarItemPicture::screenScale(std::vector<double> { 1, 1 }), 2);
    EXPECT_EQ(BarItemPicture::screenScale(std::vector<double> { 1, 3 }), 3);
    // Without a list the answer depends on the screens of the machine that runs the test, so only
    // the lower limit can be checked.
    EXPECT_GE(BarItemPicture::screenScale(), 2);
}

TEST(SymbolCache, levelsShareAnImagePerRoundedPercent)
{
    EXPECT_EQ(BarItemPicture::levelKey("wifi", -0.3), "wifi@0");
    EXPECT_EQ(BarItemPicture::levelKey("wifi", 1.7), "wifi@100");
    // 12.5 percent rounds up to 13, while levels outside 0 to 1 are first brought to the nearest
    // end.
    EXPECT_EQ(BarItemPicture::levelKey("wifi", 0.125), "wifi@13");

    // The cache outlives a single test, so the growth is measured instead of the total. No earlier
    // test may ask for wifi at 42 percent, or the count would not rise by one.
    const std::size_t before = BarItemPicture::symbolCacheSize();
    ASSERT_TRUE(BarItemPicture::levelImage("wifi", 0.421));
    ASSERT_TRUE(BarItemPicture::levelImage("wifi", 0.424));
    EXPECT_EQ(BarItemPicture::symbolCacheSize(), before + 1);
    // The first request made the image for 42 percent, so its level of 0.421 is what later
    // requests for the same key receive, even one for exactly 0.42.
    EXPECT_DOUBLE_EQ(*BarItemPicture::levelImage("wifi", 0.42)->level, 0.421);
}

TEST(SymbolCache, anUnknownNameIsNotRemembered)
{
    // A failed lookup must leave no entry, whether it was for a plain symbol or for a level.
    const std::size_t before = BarItemPicture::symbolCacheSize();
    EXPECT_FALSE(BarItemPicture::symbolImage("no.such.symbol"));
    EXPECT_FALSE(BarItemPicture::levelImage("no.such.symbol", 0.5));
    EXPECT_EQ(BarItemPicture::symbolCacheSize(), before);
}

TEST(ItemPicture, aVectorImageDrawsTheSameLayoutWithoutSnapping)
{
    const Content ring = contentOf({ Content::Ring { 0.5 } }, "Half");
    const BarItemImage image = BarItemPicture::vectorImage(ring, false);
    ASSERT_TRUE(image.draw);
    EXPECT_EQ(image.size, QSizeF(14, 22));
    EXPECT_EQ(image.accessibilityDescription, "Half");
    // 28 x 44 pixels at a ratio of 2 are the 14 x 22 points of the picture.
    QImage target(28, 44, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    target.setDevicePixelRatio(2);
    QPainter painter(&target);
    image.draw(painter, QRectF(0, 0, 14, 22));
    painter.end();
    // The right end of the ring's line, a quarter turn from the top, lies within the filled half.
    EXPECT_EQ(alphaAt(target, 1.125 + 11.75, 11), 255);
}

// The rows of an image that hold ink in the columns [0, width), grouped into runs of touching rows.
int inkRuns(const QImage &image, int width, const std::function<bool(QRgb)> &inked)
{
    int runs = 0;
    bool inRun = false;
    for (int row = 0; row < image.height(); ++row) {
        bool rowInked = false;
        for (int column = 0; column < width && !rowInked; ++column)
            rowInked = inked(image.pixel(column, row));
        // Adds one only on the first row of a run: inked, inked, clear, inked counts 1 + 0 + 0 + 1
        // = 2.
        runs += rowInked && !inRun;
        inRun = rowInked;
    }
    return runs;
}

// The darkest ink of each row, for a failure message.
std::string rowInks(const QImage &image)
{
    std::string text;
    for (int row = 0; row < image.height(); ++row) {
        // Red can stand for brightness because these images are black on white: 0 means a blank
        // row and 255 full ink.
        int darkest = 0;
        for (int column = 0; column < image.width(); ++column)
            darkest = std::max(darkest, 255 - qRed(image.pixel(column, row)));
        text += std::to_string(darkest) + " ";
    }
    return text;
}

// The cap height of the label font, in points, measured finer than whole pixels.
double labelCapHeight()
{
    constexpr int finer = 16;
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    // A point is 1/72 inch and an inch 0.0254 metres, so 72 * 16 / 0.0254, or 45354 dots per
    // metre, makes one point 16 pixels. Dividing the cap height by 16 turns it back into points.
    const int dotsPerMetre = static_cast<int>(std::lround(72.0 * finer / 0.0254));
    device.setDotsPerMeterX(dotsPerMetre);
    device.setDotsPerMeterY(dotsPerMetre);
    return QFontMetricsF(BarItemPicture::labelFont(), &device).capHeight() / finer;
}

// A picture drawn at 2 as a bar of `scale` shows it in black on white: as the strip takes it, each
// pixel from the picture's pixel under its centre, or through a painter where the scales are not
// whole multiples.
QImage shownInBar(const QImage &drawn, double width, double scale)
{
    QImage bar(static_cast<int>(std::ceil(width * scale)),
        static_cast<int>(std::ceil(BarItemPicture::height * scale)), QImage::Format_RGB32);
    // On white, the ink can be read from how far a pixel's red falls below 255.
    bar.fill(Qt::white);
    bar.setDevicePixelRatio(scale);
    // For a picture drawn at 2, bars of scale 1 and 2 are whole multiples and 1.5 is not, so 1.5
    // goes through the painter. That one works in points, thanks to the ratio set above.
    if (!BarStrip::paintTintedMask(bar, drawn, Qt::black)) {
        QPainter painter(&bar);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(QRectF(0, 0, width, BarItemPicture::height), BarStrip::tintedMask(drawn, Qt::black));
    }
    return bar;
}

// The lengths of the runs of touching rows that hold ink.
std::vector<int> inkRunLengths(const QImage &image, const std::function<bool(QRgb)> &inked)
{
    std::vector<int> lengths;
    bool inRun = false;
    for (int row = 0; row < image.height(); ++row) {
        bool rowInked = false;
        for (int column = 0; column < image.width() && !rowInked; ++column)
            rowInked = inked(image.pixel(column, row));
        // Opening the run with 0 before counting means back() is not called on an empty list. Rows
        // clear, inked, inked, clear, inked give 2 and 1.
        if (rowInked && !inRun)
            lengths.push_back(0);
        if (rowInked)
            ++lengths.back();
        inRun = rowInked;
    }
    return lengths;
}

bool rowInked(const QImage &image, int row)
{
    for (int column = 0; column < image.width(); ++column) {
        // Anything short of pure white counts, which is stricter than the ink limit used for
        // telling letters apart.
        if (qRed(image.pixel(column, row)) < 255)
            return true;
    }
    return false;
}

TEST(ItemPicture, aLabelsLettersStandApartInTheBarAtItsRealScale)
{
    const double cap = labelCapHeight();
    std::vector<std::string> labels;
    for (const auto id : allCases<BarModuleID>())
        if (const auto label = shortLabel(id))
            labels.emplace_back(*label);
    // Stops a catalogue without short labels from passing, since the loop below would then check
    // nothing.
    ASSERT_FALSE(labels.empty());
    for (const auto &label : labels) {
        const double width = BarItemPicture::labelWidth(label);
        const QRectF piece(0, 0, width, BarItemPicture::height);
        for (const double scale : { 1.0, 2.0, 1.5 }) {
            // The letters are placed for a given device transform, so each scale needs its own
            // call and its own checks.
            const auto letters = BarItemPicture::labelLetters(label, piece, QTransform::fromScale(scale, scale));
            // size() counts bytes, so this holds for labels with one byte to a letter.
            ASSERT_EQ(letters.size(), label.size()) << label;
            for (std::size_t index = 0; index < letters.size(); ++index) {
                EXPECT_TRUE(piece.contains(letters[index].ink)) << label << " letter " << index << " at " << scale;
                if (index > 0) {
                    // At least a whole device pixel of air between one letter's ink and the next.
                    const double gap = letters[index].ink.top() - letters[index - 1].ink.bottom();
                    EXPECT_GE(gap * scale, 1.0) << label << " letters " << index - 1 << " and " << index << " at "
                                                << scale;
                }
            }
            const double block = letters.back().origin.y() - letters.front().origin.y();
            // Baselines are 6.7 points apart, and the tolerance leaves room for whole pixels: a
            // block of 13 over two gaps would give 6.5. A label needs at least two letters here,
            // as the block is divided by the gaps.
            EXPECT_NEAR(block / static_cast<double>(letters.size() - 1), 6.7, 0.5) << label;
            // The lower end is the last baseline, not the ink's bottom, so a letter that reaches
            // below the baseline does not shift the middle.
            const double middle = (letters.front().ink.top() + letters.back().origin.y()) / 2;
            EXPECT_NEAR(middle, BarItemPicture::height / 2, 1.0) << label << " stands on the item's middle";
            // From the first cap line to the last baseline the block is centred on the middle, so
            // the first and last baselines straddle the middle moved down by half a cap height.
            const double baselines = (letters.front().origin.y() + letters.back().origin.y()) / 2;
            // Half a device pixel is 0.5 / scale in points, so 0.5 at scale 1 but only 0.25 at
            // scale 2.
            EXPECT_LT(std::abs(baselines - (BarItemPicture::height / 2 + cap / 2)), 0.5 / scale)
                << label << " centred within half a pixel at " << scale;
        }

        // As the bar shows it: drawn at scale 2, each pixel of a bar of scale 1 takes one of the picture's.
        const auto picture = BarItemPicture::render(contentOf({ Content::Label { label } }), false, 2);
        const QImage &drawn = picture.image.bitmap;
        // Three runs mean three letters, so a short label of another length would need this count
        // changed. Here even the faintest pixel counts as ink, because the bitmap itself has to
        // keep the rows between letters fully clear.
        EXPECT_EQ(inkRuns(drawn, drawn.width(), [](QRgb pixel) { return qAlpha(pixel) > 0; }), 3) << label;
        // A round letter's overshoot leaves a sixth of the ink in the row below it; a quarter of
        // the letters' full ink or less reads as air between them.
        const int airInk = qAlpha(BarItemPicture::colours(false).labelText.rgba()) / 4;
        const auto inked = [airInk](QRgb pixel) { return 255 - qRed(pixel) > airInk; };
        for (const double scale : { 1.0, 1.5, 2.0 }) {
            const QImage bar = shownInBar(drawn, width, scale);
            const auto letterRows = inkRunLengths(bar, inked);
            EXPECT_EQ(letterRows.size(), label.size())
                << label << " reads as separate letters in a bar of scale " << scale << "; ink by row: " << rowInks(bar);
            // Each letter as tall as the font's cap to the whole pixel (a round letter's overshoot
            // is faint enough to read as air).
            for (const int rows : letterRows) {
                // With a cap height of 5.3 points, for example, a bar of scale 1.5 would have 7.95
                // rows to a letter, so 7 and 8 both pass.
                EXPECT_GE(rows, std::floor(cap * scale)) << label << " at " << scale << "; ink by row: " << rowInks(bar);
                EXPECT_LE(rows, std::ceil(cap * scale)) << label << " at " << scale << "; ink by row: " << rowInks(bar);
            }
            EXPECT_FALSE(rowInked(bar, 0) || rowInked(bar, bar.height() - 1))
                << label << " keeps off the strip's edges at " << scale << "; ink by row: " << rowInks(bar);
        }

        // As a preview draws it on a screen of scale 1 (the style tiles, the welcome's chips), at
        // an offset that is not a whole pixel.
        const BarItemImage image = BarItemPicture::vectorImage(contentOf({ Content::Label { label } }), false);
        // The extra columns and rows keep the picture inside the image after the shift by 0.5 and
        // 0.7.
        QImage preview(static_cast<int>(std::ceil(width)) + 2, 24, QImage::Format_RGB32);
        preview.fill(Qt::white);
        {
            // Lives in its own block so that painting has ended before the pixels are read.
            QPainter painter(&preview);
            painter.setPen(Qt::black);
            painter.translate(0.5, 0.7);
            image.draw(painter, QRectF(QPointF(0, 0), image.size));
        }
        EXPECT_EQ(inkRuns(preview, preview.width(), [airInk](QRgb pixel) { return 255 - qRed(pixel) > airInk; }), 3)
            << label << " reads as separate letters in a preview; ink by row: " << rowInks(preview);
    }
}

class ItemPainterTest : public testing::Test
{
protected:
    // Each test gets a new fixture, so a painter starts without content, picture or kept pictures.
    BarItemPainter painter;
    const Content ring = contentOf({ Content::Ring { 0.5 } }, "Half");
};

TEST_F(ItemPainterTest, theFirstUpdateGivesTheImageAndTheLabel)
{
    // After the content come the forced render, the stronger contrast and the scale, in that
    // order. The two flags are easy to swap unnoticed.
    const auto update = painter.update(ring, false, false, 2);
    ASSERT_TRUE(update.image);
    EXPECT_EQ(update.image->size, QSizeF(14, 22));
    EXPECT_EQ(update.accessibilityLabel, "Half");
    EXPECT_EQ(painter.imagesGiven, 1);
}

TEST_F(ItemPainterTest, anUnchangedContentSetsNothing)
{
    painter.update(ring, false, false, 2);
    const auto update = painter.update(ring, false, false, 2);
    // An unset field means there is nothing to change, for the image and the label separately.
    EXPECT_FALSE(update.image);
    EXPECT_FALSE(update.accessibilityLabel);
    EXPECT_EQ(painter.imagesGiven, 1);
}

TEST_F(ItemPainterTest, aNewLabelAloneGivesOnlyTheLabel)
{
    painter.update(ring, false, false, 2);
    // The same pieces under a new label need no new picture, so only the label comes back.
    const auto update = painter.update(contentOf(ring.pieces, "Half full"), false, false, 2);
    EXPECT_FALSE(update.image);
    EXPECT_EQ(update.accessibilityLabel, "Half full");
}

TEST_F(ItemPainterTest, aForcedRenderWithTheSamePixelsKeepsThePicture)
{
    painter.update(ring, false, false, 2);
    const QByteArray pixels = painter.picture->pixels;
    // Forcing skips the check for unchanged content but not the comparison of pixels, so an equal
    // render is dropped and the count stays at one.
    const auto update = painter.update(ring, true, false, 2);
    EXPECT_FALSE(update.image);
    EXPECT_EQ(painter.imagesGiven, 1);
    EXPECT_EQ(painter.picture->pixels, pixels);
}

TEST_F(ItemPainterTest, aForcedRenderInStrongerContrastGivesANewImage)
{
    painter.update(ring, false, false, 2);
    EXPECT_TRUE(painter.update(ring, true, true, 2).image);
    EXPECT_EQ(painter.imagesGiven, 2);
}

TEST_F(ItemPainterTest, aNewScaleRendersAgain)
{
    painter.update(ring, false, false, 2);
    // A new scale is enough without forcing, although content and contrast are the same.
    const auto update = painter.update(ring, false, false, 3);
    ASSERT_TRUE(update.image);
    EXPECT_EQ(update.image->bitmap.size(), QSize(42, 66));
}

TEST_F(ItemPainterTest, changedPiecesWithIdenticalPixelsSetNoImage)
{
    painter.update(contentOf({ Content::Ring { 0.5 } }), false, false, 2);
    // A different fraction that rounds to the same sweep.
    const auto update = painter.update(contentOf({ Content::Ring { 0.5001 } }), false, false, 2);
    EXPECT_FALSE(update.image);
    EXPECT_EQ(painter.imagesGiven, 1);
    // The content is taken over even though its picture is not, so the next update is compared
    // with the latest values.
    EXPECT_EQ(std::get<Content::Ring>(painter.content->pieces.front()).fraction, 0.5001);
}

TEST_F(ItemPainterTest, changedPiecesWithNewPixelsGiveANewImage)
{
    painter.update(contentOf({ Content::Ring { 0.5 } }), false, false, 2);
    EXPECT_TRUE(painter.update(contentOf({ Content::Ring { 0.75 } }), false, false, 2).image);
}

TEST_F(ItemPainterTest, aGraphThatMovedLessThanAPixelIsNotDrawnAgain)
{
    const auto graphOf = [](double last) {
        return contentOf({ Content::Graph { Samples { 0.1, last }, 1 } });
    };
    // With 28 pixels to the maximum, 0.11 and 0.12 are 3.08 and 3.36 and both round to 3, while
    // 0.6 rounds to 17.
    painter.update(graphOf(0.11), false, false, 2);
    const auto update = painter.update(graphOf(0.12), false, false, 2);
    EXPECT_FALSE(update.image);
    // A second entry would mean that the small move had been rendered and kept as a picture of its
    // own.
    EXPECT_EQ(painter.keptPictures.size(), 1u);
    EXPECT_EQ(std::get<Content::Graph>(painter.content->pieces.front()).samples.back(), 0.12);
    EXPECT_TRUE(painter.update(graphOf(0.6), false, false, 2).image);
}

TEST_F(ItemPainterTest, aContentThatComesBackTakesItsKeptPicture)
{
    const Content quarter = contentOf({ Content::Ring { 0.25 } });
    const QImage first = painter.update(quarter, false, false, 2).image->bitmap;
    ASSERT_TRUE(painter.update(ring, false, false, 2).image);
    const auto back = painter.update(quarter, false, false, 2);
    ASSERT_TRUE(back.image);
    // The very pixels given before, not a drawing of them again.
    EXPECT_EQ(back.image->bitmap.cacheKey(), first.cacheKey());
    // A kept picture handed out again still counts as given: quarter, ring, quarter.
    EXPECT_EQ(painter.imagesGiven, 3);
}

TEST_F(ItemPainterTest, aKeptPictureServesOnlyItsOwnContrastScaleAndContent)
{
    struct Case
    {
        const char *what;
        Content content;
        bool increaseContrast;
        double scale;
    };
    const Content quarter = contentOf({ Content::Ring { 0.25 } });
    const std::vector<Case> cases {
        { "stronger contrast", quarter, true, 2 },
        { "another scale", quarter, false, 3 },
        { "stale", [&] { Content stale = quarter; stale.stale = true; return stale; }(), false, 2 },
        { "another label", contentOf(quarter.pieces, "Quarter"), false, 2 },
    };
    for (const Case &c : cases) {
        // A painter of its own for each case keeps the pictures of one case from serving the next.
        BarItemPainter fresh;
        const QImage first = fresh.update(quarter, false, false, 2).image->bitmap;
        // Puts another picture in front, so the quarter ring can only come from the kept ones.
        // Without this step a new label alone would return no image at all.
        fresh.update(ring, false, false, 2);
        const auto back = fresh.update(c.content, false, c.increaseContrast, c.scale);
        ASSERT_TRUE(back.image) << c.what;
        EXPECT_NE(back.image->bitmap.cacheKey(), first.cacheKey()) << c.what;
    }
}

TEST_F(ItemPainterTest, aForcedRenderDrawsAgainWhatWasKept)
{
    const Content quarter = contentOf({ Content::Ring { 0.25 } });
    const QImage first = painter.update(quarter, false, false, 2).image->bitmap;
    painter.update(ring, false, false, 2);
    const auto forced = painter.update(quarter, true, false, 2);
    ASSERT_TRUE(forced.image);
    // Different keys with equal pixels show that the ring was drawn again and not fetched. An
    // image is given because the one shown before it was the half ring.
    EXPECT_NE(forced.image->bitmap.cacheKey(), first.cacheKey());
    EXPECT_EQ(forced.image->bitmap, first);
}

TEST_F(ItemPainterTest, keepsOnlyTheLatestPictures)
{
    // The last 0.3 is still kept when it is asked for again and moves to the end, leaving 0.4,
    // 0.5, 0.3. This order fits a limit of three; with another limit the fractions must be chosen
    // anew.
    for (const double fraction : { 0.1, 0.2, 0.3, 0.4, 0.5, 0.3 })
        painter.update(contentOf({ Content::Ring { fraction } }), false, false, 2);
    ASSERT_EQ(painter.keptPictures.size(), BarItemPainter::mostKeptPictures);
    // The one taken again counts as the latest.
    EXPECT_EQ(painter.keptPictures.back().content, contentOf({ Content::Ring { 0.3 } }));
    EXPECT_EQ(painter.keptPictures.front().content, contentOf({ Content::Ring { 0.4 } }));
}

TEST_F(ItemPainterTest, anEmptyContentGivesANewImageEveryRender)
{
    painter.update(contentOf({}), false, false, 2);
    // Forced, because an unchanged content would otherwise not be rendered again. With no pixels
    // to match, the result counts as new and the count goes to two.
    EXPECT_TRUE(painter.update(contentOf({}), true, false, 2).image);
    EXPECT_EQ(painter.imagesGiven, 2);
}

} // namespace
} // namespace tarnwick

