/*
 * Checks the two steps that lead from a picture to a tint. averageColor reduces the pixels to one
 * opaque colour, weighing each by opacity and vividness, or gives none for a transparent picture.
 * tint then keeps a colour's hue and moves its saturation and brightness into bands, which differ
 * between bright and dark, or gives none for a colour that is too grey.
 */
#include <TarnwickKit/NowPlaying/ArtworkTint.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// One step of an 8-bit channel is about 0.004, so this leaves room for two steps of rounding.
constexpr double tolerance = 0.01;

ArtworkImage filled(int side, std::array<std::uint8_t, 4> pixel)
{
    ArtworkImage image { side, side, {} };
    for (int i = 0; i < side * side; ++i)
        image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    return image;
}

// The assertion leaves only this helper, before the empty optional would be read; the calling test
// carries on.
void expectColor(const std::optional<ArtworkColor> &color, double red, double green, double blue)
{
    ASSERT_TRUE(color);
    EXPECT_NEAR(color->red, red, tolerance);
    EXPECT_NEAR(color->green, green, tolerance);
    EXPECT_NEAR(color->blue, blue, tolerance);
    EXPECT_EQ(color->alpha, 1);
}

// An alpha of 12, under 5 % of 255, still counts as transparent. A picture without any pixels has
// no average either.
TEST(ArtworkTint, TransparentPicturesHaveNoAverage)
{
    EXPECT_EQ(ArtworkTint::averageColor(filled(20, { 255, 0, 0, 0 })), std::nullopt);
    EXPECT_EQ(ArtworkTint::averageColor(filled(20, { 255, 0, 0, 12 })), std::nullopt);
    EXPECT_EQ(ArtworkTint::averageColor(ArtworkImage {}), std::nullopt);
}

TEST(ArtworkTint, OpaqueRedAveragesToRed)
{
    expectColor(ArtworkTint::averageColor(filled(30, { 255, 0, 0, 255 })), 1, 0, 0);
    expectColor(ArtworkTint::averageColor(filled(5, { 255, 0, 0, 255 })), 1, 0, 0);
}

TEST(ArtworkTint, HalfTransparentPixelsKeepTheirColourAtHalfWeight)
{
    // When all pixels share the same alpha it cancels out, so the average is full blue and not a
    // darker one.
    expectColor(ArtworkTint::averageColor(filled(12, { 0, 0, 255, 128 })), 0, 0, 1);
    // Left half opaque grey, right half half-transparent red: red counts by its weight only.
    ArtworkImage image { 12, 12, {} };
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            image.pixels.insert(image.pixels.end(), x < 6 ? std::initializer_list<std::uint8_t> { 128, 128, 128, 255 }
                                                             : std::initializer_list<std::uint8_t> { 255, 0, 0, 128 });
    // Worked out by hand: grey weighs 0.2 * 0.502 + 0.08 = 0.180, without the term of 2 because it
    // has no saturation. Red weighs 0.502 * 2.28 = 1.144. The expected average is therefore about
    // 0.932 red and 0.068 green and blue.
    const double grey = 128.0 / 255;
    const double greyWeight = 0.2 * grey + 0.08;
    const double redAlpha = 128.0 / 255;
    const double redWeight = redAlpha * (0.2 + 2 + 0.08);
    const double total = greyWeight + redWeight;
    expectColor(ArtworkTint::averageColor(image), (grey * greyWeight + redWeight) / total,
                grey * greyWeight / total, grey * greyWeight / total);
}

// A colour to be tinted and the result in hue, saturation and brightness; an empty `expected`
// means that no tint may come back.
struct TintCase
{
    const char *name;
    ArtworkColor::HSB input;
    bool bright;
    std::optional<ArtworkColor::HSB> expected;
};

class ArtworkTintBands : public testing::TestWithParam<TintCase> { };

TEST_P(ArtworkTintBands, HoldSaturationAndBrightness)
{
    const auto &c = GetParam();
    const auto tint = ArtworkTint::tint(ArtworkColor::fromHSB(c.input), c.bright);
    // Both must be present or both empty. This has to come first, as the lines after it read
    // `expected` without asking again.
    ASSERT_EQ(tint.has_value(), c.expected.has_value());
    if (!tint)
        return;
    const auto hsb = tint->hsb();
    EXPECT_NEAR(hsb.hue, c.expected->hue, tolerance);
    EXPECT_NEAR(hsb.saturation, c.expected->saturation, tolerance);
    EXPECT_NEAR(hsb.brightness, c.expected->brightness, tolerance);
}

// Full red comes down to saturation 0.8 and to brightness 0.95 or 0.72; the dull colour is raised
// to saturation 0.45 and to brightness 0.82 or 0.5. Saturation 0.17 is too grey for a tint while
// 0.2 is enough, and values already within the bands stay as they are.
INSTANTIATE_TEST_SUITE_P(Cases, ArtworkTintBands, testing::Values(
    TintCase { "redBright", { 0, 1, 1 }, true, ArtworkColor::HSB { 0, 0.8, 0.95 } },
    TintCase { "redDark", { 0, 1, 1 }, false, ArtworkColor::HSB { 0, 0.8, 0.72 } },
    TintCase { "greyNone", { 0, 0, 0.5 }, true, std::nullopt },
    TintCase { "blackNone", { 0, 0, 0 }, true, std::nullopt },
    TintCase { "dullBright", { 0.6, 0.2, 0.3 }, true, ArtworkColor::HSB { 0.6, 0.45, 0.82 } },
    TintCase { "dullDark", { 0.6, 0.2, 0.3 }, false, ArtworkColor::HSB { 0.6, 0.45, 0.5 } },
    TintCase { "justBelowSaturation", { 0.3, 0.17, 0.9 }, true, std::nullopt },
    TintCase { "inBandsKept", { 0.3, 0.6, 0.9 }, true, ArtworkColor::HSB { 0.3, 0.6, 0.9 } }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tarnwick
