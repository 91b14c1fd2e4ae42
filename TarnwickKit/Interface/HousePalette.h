#pragma once

#include <QColor>

#include <optional>

class QWidget;

namespace tarnwick {

enum class KitColourScheme {
    light,
    dark,
};

// The appearance a kit view draws in. The kit never reads the app's settings: the app (or a
// test) forces an appearance on a window or view, or sets the one the application uses.
struct KitAppearance
{
    KitColourScheme scheme = KitColourScheme::light;
    bool increasedContrast = false;

    bool isDark() const { return scheme == KitColourScheme::dark; }

    static constexpr KitAppearance light() { return {}; }
    static constexpr KitAppearance dark() { return { KitColourScheme::dark, false }; }

    // The appearance forced on the nearest of the widget and its ancestors, else the application's.
    static KitAppearance of(const QWidget *widget);
    // nullopt: the widget follows its parent again.
    static void force(QWidget &widget, std::optional<KitAppearance> appearance);
    static std::optional<KitAppearance> forced(const QWidget &widget);

    // Until set: dark when Qt's application palette has a dark window colour.
    static KitAppearance application();
    static void setApplication(KitAppearance appearance);

    friend constexpr bool operator==(const KitAppearance &, const KitAppearance &) = default;
};

// A colour for the light and the dark appearance. Increased contrast resolves through the same
// light-or-dark match, so it never picks a third colour.
class HouseColour
{
public:
    static HouseColour adaptive(QColor light, QColor dark) { return HouseColour(light, dark); }
    static HouseColour fixed(QColor colour) { return HouseColour(colour, colour); }

    QColor resolved(KitAppearance appearance) const { return appearance.isDark() ? m_dark : m_light; }
    QColor resolved(const QWidget *widget) const { return resolved(KitAppearance::of(widget)); }
    QColor light() const { return m_light; }
    QColor dark() const { return m_dark; }
    bool isAdaptive() const { return m_light != m_dark; }

    friend bool operator==(const HouseColour &, const HouseColour &) = default;

private:
    HouseColour(QColor light, QColor dark)
        : m_light(light)
        , m_dark(dark)
    {
    }

    QColor m_light;
    QColor m_dark;
};

// The kit's palette. Each colour is made once, on first read, from any thread.
namespace House {

const HouseColour &secondaryInk();
const HouseColour &wellFill();
const HouseColour &ink();
const HouseColour &accent();
const HouseColour &accentShadow();
const HouseColour &hoverFill();
const HouseColour &glassTint();
const HouseColour &highlight();
const HouseColour &rim();
const HouseColour &outline();
const HouseColour &glassBase();
const HouseColour &glassShadow();
const HouseColour &moduleFill();
const HouseColour &moduleHoverFill();
const HouseColour &modulePressedFill();
const HouseColour &moduleRim();
const HouseColour &moduleShadow();
const HouseColour &separator();
const HouseColour &track();

// A new adaptive colour, never cached.
HouseColour dynamic(QColor light, QColor dark);

// sRGB from hexadecimal bytes, with an opacity.
QColor rgb(unsigned hex, double opacity = 1);
QColor white(double opacity = 1);
QColor black(double opacity = 1);

// Draws a label's text in the colour, inside a button as well as outside one.
void setTextColour(QWidget &label, const QColor &colour);

} // namespace House

} // namespace tarnwick
