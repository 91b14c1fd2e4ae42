/*
 * Formats the welcome's clock line and supplies its card and shade colours. The text joins a
 * localised date and a short time; the colours pair black or white tones of given opacities, and
 * the shared ones are built once, on first use.
 */
#include <TarnwickBar/Welcome/BarWelcomeClock.h>

namespace tarnwick {

namespace {

// Abbreviated weekday, day without a leading zero, abbreviated month.
constexpr std::string_view dateSkeleton = "EEEdMMM";

// Removes ASCII commas only, so "Mon, 3 Feb" becomes "Mon 3 Feb", while other scripts' comma
// characters stay.
std::string withoutPlainCommas(std::string text)
{
    std::erase(text, ',');
    return text;
}

QColor white(double opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QColor black(double opacity)
{
    QColor colour(Qt::black);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

} // namespace

std::string welcomeClockText(Date date, const IcuCalendar &calendar, std::string_view locale)
{
    return withoutPlainCommas(calendar.format(date, dateSkeleton, locale)) + " "
        + calendar.formatShortTime(date, locale);
}

namespace BarWelcomeInk {

BarColor tint(double blackOpacity, double whiteOpacity)
{
    return BarColor { black(blackOpacity), white(whiteOpacity), std::nullopt, std::nullopt };
}

const BarColor &card()
{
    static const BarColor made { white(1), white(0.1), std::nullopt, std::nullopt };
    return made;
}

const BarColor &shade()
{
    static const BarColor made = tint(0.055, 0.08);
    return made;
}

} // namespace BarWelcomeInk

} // namespace tarnwick
