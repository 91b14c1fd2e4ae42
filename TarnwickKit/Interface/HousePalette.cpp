/*
 * Pairs a light and a dark colour for the kit's parts and decides which of the two a widget draws
 * with. KitAppearance::of climbs the parents for a forced appearance and falls back to
 * application(); HouseColour::resolved then picks the half. The forced property and the
 * application-wide atomic store the same packed integer, so packed() and unpacked() must stay
 * inverses of each other.
 */
#include <TarnwickKit/Interface/HousePalette.h>

#include <QGuiApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace tarnwick {

namespace {

constexpr const char *forcedAppearanceProperty = "tarnwickKitAppearance";
// QColor::lightness runs from 0 to 255, so this is the midpoint: a window colour of #202020 has
// lightness 32 and counts as dark.
constexpr int lightnessOfDarkWindows = 128;

// Packed so one atomic holds it: bit 0 dark, bit 1 increased contrast; -1 while unset.
int packed(KitAppearance appearance)
{
    // Dark with increased contrast gives 1 | 2 = 3, plain light gives 0. No result is negative,
    // which keeps -1 free to mean unset.
    return (appearance.isDark() ? 1 : 0) | (appearance.increasedContrast ? 2 : 0);
}

KitAppearance unpacked(int bits)
{
    return { (bits & 1) != 0 ? KitColourScheme::dark : KitColourScheme::light, (bits & 2) != 0 };
}

std::atomic<int> &applicationAppearance()
{
    static std::atomic<int> bits { -1 };
    return bits;
}

} // namespace

KitAppearance KitAppearance::of(const QWidget *widget)
{
    // A null widget skips the loop and gets the application's appearance. parentWidget() also
    // leads out of a window that has a parent, so a dialog inherits what is forced on its owner.
    for (const QWidget *current = widget; current != nullptr; current = current->parentWidget()) {
        if (auto appearance = forced(*current))
            return *appearance;
    }
    return application();
}

void KitAppearance::force(QWidget &widget, std::optional<KitAppearance> appearance)
{
    // An invalid QVariant removes a dynamic property, so after clearing, forced() finds nothing
    // here and the search moves on to the parent.
    widget.setProperty(forcedAppearanceProperty, appearance ? QVariant(packed(*appearance)) : QVariant());
    widget.update();
}

std::optional<KitAppearance> KitAppearance::forced(const QWidget &widget)
{
    const QVariant value = widget.property(forcedAppearanceProperty);
    if (!value.isValid())
        return std::nullopt;
    return unpacked(value.toInt());
}

KitAppearance KitAppearance::application()
{
    // Loaded once, so the test and the unpacking see the same value even if another thread stores
    // in between.
    const int bits = applicationAppearance().load();
    if (bits >= 0)
        return unpacked(bits);
    if (qGuiApp == nullptr)
        return light();
    const bool darkWindows = QGuiApplication::palette().color(QPalette::Window).lightness() < lightnessOfDarkWindows;
    return darkWindows ? dark() : light();
}

void KitAppearance::setApplication(KitAppearance appearance)
{
    // No widget is told, so a view shows the new appearance from its next repaint. Nothing stores
    // -1 again, so after one call the Qt palette no longer counts.
    applicationAppearance().store(packed(appearance));
}

namespace House {

QColor rgb(unsigned hex, double opacity)
{
    // 0x0A6FE8 splits into 10, 111 and 232. Bits above the lowest 24 are masked away, so alpha
    // comes from the opacity alone.
    QColor colour(static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF), static_cast<int>(hex & 0xFF));
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QColor white(double opacity)
{
    return rgb(0xFFFFFF, opacity);
}

QColor black(double opacity)
{
    return rgb(0x000000, opacity);
}

HouseColour dynamic(QColor light, QColor dark)
{
    return HouseColour::adaptive(light, dark);
}

// Function-local statics: made once on first read, safe from any thread.
const HouseColour &secondaryInk()
{
    static const HouseColour colour = dynamic(rgb(0x45454C), rgb(0xC4C4CC));
    return colour;
}

const HouseColour &wellFill()
{
    static const HouseColour colour = dynamic(black(0.07), white(0.12));
    return colour;
}

const HouseColour &ink()
{
    static const HouseColour colour = dynamic(rgb(0x1D1D1F), rgb(0xF5F5F7));
    return colour;
}

const HouseColour &accent()
{
    static const HouseColour colour = HouseColour::fixed(rgb(0x0A6FE8));
    return colour;
}

const HouseColour &accentShadow()
{
    static const HouseColour colour = dynamic(rgb(0x0A6FE8, 0.3), black(0.4));
    return colour;
}

const HouseColour &hoverFill()
{
    static const HouseColour colour = dynamic(black(0.06), white(0.08));
    return colour;
}

const HouseColour &glassTint()
{
    static const HouseColour colour = dynamic(rgb(0xF6F7FB, 0.7), rgb(0x1E202A, 0.66));
    return colour;
}

const HouseColour &highlight()
{
    static const HouseColour colour = dynamic(white(0.95), white(0.14));
    return colour;
}

const HouseColour &rim()
{
    static const HouseColour colour = dynamic(white(0.92), white(0.16));
    return colour;
}

const HouseColour &outline()
{
    static const HouseColour colour = dynamic(rgb(0x0A1E50, 0.08), black(0.4));
    return colour;
}

const HouseColour &glassBase()
{
    // The light half is fully transparent, so this layer adds colour in the dark appearance alone.
    static const HouseColour colour = dynamic(QColor(Qt::transparent), rgb(0x161A2C, 0.55));
    return colour;
}

const HouseColour &glassShadow()
{
    static const HouseColour colour = dynamic(rgb(0x081848, 0.34), black(0.55));
    return colour;
}

const HouseColour &moduleFill()
{
    // Opacity climbs from rest through hover to pressed: 0.72, 0.86, 0.94 in light and 0.08, 0.13,
    // 0.17 in dark. Keep that order when changing one of the three.
    static const HouseColour colour = dynamic(white(0.72), white(0.08));
    return colour;
}

const HouseColour &moduleHoverFill()
{
    static const HouseColour colour = dynamic(white(0.86), white(0.13));
    return colour;
}

const HouseColour &modulePressedFill()
{
    static const HouseColour colour = dynamic(white(0.94), white(0.17));
    return colour;
}

const HouseColour &moduleRim()
{
    static const HouseColour colour = dynamic(white(0.95), white(0.12));
    return colour;
}

const HouseColour &moduleShadow()
{
    static const HouseColour colour = dynamic(rgb(0x0E2460, 0.12), black(0.3));
    return colour;
}

const HouseColour &separator()
{
    static const HouseColour colour = dynamic(black(0.1), white(0.12));
    return colour;
}

const HouseColour &track()
{
    static const HouseColour colour = dynamic(black(0.12), white(0.16));
    return colour;
}

void setTextColour(QWidget &label, const QColor &colour)
{
    // Starting from the label's own palette keeps its other roles. setColor() without a group
    // covers active, inactive and disabled alike, so disabling the label does not change this
    // colour.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    label.setPalette(palette);
}

} // namespace House

} // namespace tarnwick
