/*
 * Pins the house palette to literal colours and checks how an appearance is found for a widget.
 * The first half is a table: each row pairs an accessor with its light and dark value, and a
 * parameterised test resolves both, with and without increased contrast. The second half forces
 * appearances on small widget trees and asks what a widget resolves to: its own forced appearance,
 * else that of its parent, else the application's. The application's appearance is shared state,
 * so a fixture resets it around those tests.
 */
#include <TarnwickKit/Interface/HousePalette.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

// Holds the accessor rather than the colour, so the colour is fetched when the test body runs and
// not while the table is being built.
struct PaletteRow
{
    const char *name;
    std::function<const HouseColour &()> colour;
    QRgb light;
    QRgb dark;
};

// Empty on purpose: it just ties the row type to the parameterised test.
class HousePaletteRows : public testing::TestWithParam<PaletteRow>
{
};

TEST_P(HousePaletteRows, ResolvesEachAppearance)
{
    const PaletteRow &row = GetParam();
    const HouseColour &colour = row.colour();

    // rgba() carries the alpha in its top byte, so a wrong opacity fails here just as a wrong hue
    // does.
    EXPECT_EQ(colour.resolved(KitAppearance::light()).rgba(), row.light);
    EXPECT_EQ(colour.resolved(KitAppearance::dark()).rgba(), row.dark);
    // Increased contrast resolves through the same light-or-dark match.
    EXPECT_EQ(colour.resolved(KitAppearance { KitColourScheme::light, true }).rgba(), row.light);
    EXPECT_EQ(colour.resolved(KitAppearance { KitColourScheme::dark, true }).rgba(), row.dark);
}

// Replaces the top byte of a colour with an opacity from 0 to 1. Adding 0.5 before the cast rounds
// to the nearest step: 0.07 * 255 = 17.85 becomes 18, where plain truncation would give 17.
constexpr QRgb withAlpha(QRgb rgb, double opacity)
{
    return (rgb & 0xFFFFFFu) | (static_cast<QRgb>(opacity * 255 + 0.5) << 24);
}

// Opaque colours are written with a leading FF, the others through withAlpha. The last argument
// names each test after its row, so names must be unique and made of letters, digits or
// underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Table, HousePaletteRows,
    testing::Values(
        PaletteRow { "secondaryInk", House::secondaryInk, 0xFF45454C, 0xFFC4C4CC },
        PaletteRow { "wellFill", House::wellFill, withAlpha(0x000000, 0.07), withAlpha(0xFFFFFF, 0.12) },
        PaletteRow { "ink", House::ink, 0xFF1D1D1F, 0xFFF5F5F7 },
        PaletteRow { "accent", House::accent, 0xFF0A6FE8, 0xFF0A6FE8 },
        PaletteRow { "accentShadow", House::accentShadow, withAlpha(0x0A6FE8, 0.3), withAlpha(0x000000, 0.4) },
        PaletteRow { "hoverFill", House::hoverFill, withAlpha(0x000000, 0.06), withAlpha(0xFFFFFF, 0.08) },
        PaletteRow { "glassTint", House::glassTint, withAlpha(0xF6F7FB, 0.7), withAlpha(0x1E202A, 0.66) },
        PaletteRow { "highlight", House::highlight, withAlpha(0xFFFFFF, 0.95), withAlpha(0xFFFFFF, 0.14) },
        PaletteRow { "rim", House::rim, withAlpha(0xFFFFFF, 0.92), withAlpha(0xFFFFFF, 0.16) },
        PaletteRow { "outline", House::outline, withAlpha(0x0A1E50, 0.08), withAlpha(0x000000, 0.4) },
        PaletteRow { "glassBase", House::glassBase, 0x00000000, withAlpha(0x161A2C, 0.55) },
        PaletteRow { "glassShadow", House::glassShadow, withAlpha(0x081848, 0.34), withAlpha(0x000000, 0.55) },
        PaletteRow { "moduleFill", House::moduleFill, withAlpha(0xFFFFFF, 0.72), withAlpha(0xFFFFFF, 0.08) },
        PaletteRow { "moduleHoverFill", House::moduleHoverFill, withAlpha(0xFFFFFF, 0.86), withAlpha(0xFFFFFF, 0.13) },
        PaletteRow { "modulePressedFill", House::modulePressedFill, withAlpha(0xFFFFFF, 0.94), withAlpha(0xFFFFFF, 0.17) },
        PaletteRow { "moduleRim", House::moduleRim, withAlpha(0xFFFFFF, 0.95), withAlpha(0xFFFFFF, 0.12) },
        PaletteRow { "moduleShadow", House::moduleShadow, withAlpha(0x0E2460, 0.12), withAlpha(0x000000, 0.3) },
        PaletteRow { "separator", House::separator, withAlpha(0x000000, 0.1), withAlpha(0xFFFFFF, 0.12) },
        PaletteRow { "track", House::track, withAlpha(0x000000, 0.12), withAlpha(0xFFFFFF, 0.16) }),
    [](const testing::TestParamInfo<PaletteRow> &info) { return std::string(info.param.name); });

TEST(HousePalette, NamedColoursAreMadeOnce)
{
    // Compares addresses, not values: repeated calls must hand out the same object.
    EXPECT_EQ(&House::ink(), &House::ink());
    // The accent has the same value in light and dark, so it counts as not adaptive; ink has two
    // different values.
    EXPECT_FALSE(House::accent().isAdaptive());
    EXPECT_TRUE(House::ink().isAdaptive());
}

TEST(HousePalette, DynamicColoursResolveToTheirTwoColours)
{
    const HouseColour first = House::dynamic(Qt::red, Qt::blue);
    const HouseColour second = House::dynamic(Qt::red, Qt::blue);

    // Two separate calls build two objects, so this equality is about the colours held, not about
    // identity.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.resolved(KitAppearance::light()), QColor(Qt::red));
    EXPECT_EQ(first.resolved(KitAppearance::dark()), QColor(Qt::blue));
}

// Starts and ends each test with a light application, because setApplication is static and a dark
// one would leak into the tests that follow.
class KitAppearanceResolution : public testing::Test
{
protected:
    void SetUp() override { KitAppearance::setApplication(KitAppearance::light()); }
    void TearDown() override { KitAppearance::setApplication(KitAppearance::light()); }
};

TEST_F(KitAppearanceResolution, ForcedOnAWindowReachesItsChildrenWhileTheApplicationIsLight)
{
    QWidget window;
    auto *child = new QWidget(&window);
    KitAppearance::force(window, KitAppearance::dark());

    // Nothing was forced on the child itself; it gets the dark ink through its parent.
    EXPECT_EQ(House::ink().resolved(child), QColor(0xF5, 0xF5, 0xF7));
    // The cast picks the overload that takes a widget. Without a widget there is no chain of
    // parents to follow, so the application's light appearance decides.
    EXPECT_EQ(House::ink().resolved(static_cast<const QWidget *>(nullptr)), QColor(0x1D, 0x1D, 0x1F));
}

TEST_F(KitAppearanceResolution, TheNearestForcedAppearanceWinsAndLiftingItFollowsTheParent)
{
    QWidget window;
    auto *child = new QWidget(&window);
    KitAppearance::force(window, KitAppearance::dark());
    KitAppearance::force(*child, KitAppearance::light());
    EXPECT_EQ(KitAppearance::of(child), KitAppearance::light());

    // An empty optional lifts the forced appearance instead of setting one, so the child falls
    // back to the window's dark.
    KitAppearance::force(*child, std::nullopt);
    EXPECT_EQ(KitAppearance::of(child), KitAppearance::dark());
}

TEST_F(KitAppearanceResolution, UnforcedWidgetsFollowTheApplication)
{
    QWidget window;
    const KitAppearance darkWithContrast { KitColourScheme::dark, true };
    KitAppearance::setApplication(darkWithContrast);

    // Compares the whole appearance, so the contrast flag must arrive along with the scheme.
    EXPECT_EQ(KitAppearance::of(&window), darkWithContrast);
}

} // namespace
} // namespace tarnwick
