/*
 * Finds a representative colour of a picture and adjusts a colour for use as a tint.
 * `averageColor` shrinks the picture to a small square with `sampleBitmap`, then takes a mean that
 * favours colourful pixels. `tint` goes through hue, saturation and brightness, refuses colours
 * that are too grey or dark, and brings the rest into fixed ranges. The bitmap between the first
 * two steps holds colours multiplied by alpha, unlike the `ArtworkImage` it comes from.
 */
#include <TarnwickKit/NowPlaying/ArtworkTint.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr int components = 4;
constexpr double skippedAlpha = 0.05;
constexpr double brightnessWeight = 0.2;
constexpr double colourfulnessWeight = 2.0;
// Gives black pixels some weight, so an opaque black picture still has an average.
constexpr double baseWeight = 0.08;
constexpr double leastSaturation = 0.18;
constexpr double leastBrightness = 0.12;
constexpr double tintSaturationLow = 0.45;
constexpr double tintSaturationHigh = 0.8;
constexpr double brightTintLow = 0.82;
constexpr double brightTintHigh = 0.95;
constexpr double darkTintLow = 0.5;
constexpr double darkTintHigh = 0.72;

// The weights within one target cell add up to 1, apart from rounding, so weighted sums need no
// division afterwards.
struct Coverage
{
    int source;
    double weight;
};

// For each of the `target` cells, the source cells it covers with their share of it (area
// averaging, the same whether it scales down or up).
std::vector<std::vector<Coverage>> coverage(int source, int target)
{
    std::vector<std::vector<Coverage>> cells(static_cast<std::size_t>(target));
    // From 5 source cells to 2, the step is 2.5: the first target takes cells 0 and 1 at 0.4 each
    // and half of cell 2 at 0.2.
    const double step = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double start = i * step;
        const double end = start + step;
        // The `j < source` test keeps the index in range should rounding push `end` past the last
        // cell.
        for (int j = static_cast<int>(std::floor(start)); j < source && j < end; ++j) {
            const double overlap = std::min(end, j + 1.0) - std::max(start, static_cast<double>(j));
            if (overlap > 0)
                cells[static_cast<std::size_t>(i)].push_back({ j, overlap / step });
        }
    }
    return cells;
}

} // namespace

ArtworkColor ArtworkColor::fromHSB(HSB hsb)
{
    // The hue wraps around, so 1.25 and -0.75 both act as 0.25.
    const double h = (hsb.hue - std::floor(hsb.hue)) * 6.0;
    const double s = hsb.saturation;
    const double v = hsb.brightness;
    // A tiny negative hue can round to exactly 1 when wrapped, making `h` 6; the remainder brings
    // it back to sector 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return { v, t, p, 1 };
    case 1: return { q, v, p, 1 };
    case 2: return { p, v, t, 1 };
    case 3: return { p, q, v, 1 };
    case 4: return { t, p, v, 1 };
    default: return { v, p, q, 1 };
    }
}

ArtworkColor::HSB ArtworkColor::hsb() const
{
    const double hi = std::max({ red, green, blue });
    const double lo = std::min({ red, green, blue });
    const double delta = hi - lo;
    // Black would divide by zero, so its saturation is 0; greys keep hue 0.
    HSB result { 0, hi > 0 ? delta / hi : 0, hi };
    if (delta <= 0)
        return result;
    double hue = 0;
    if (hi == red)
        hue = (green - blue) / delta;
    else if (hi == green)
        hue = 2 + (blue - red) / delta;
    else
        hue = 4 + (red - green) / delta;
    hue /= 6;
    // When red is highest and blue exceeds green, the hue is negative. Red 1, green 0, blue 0.5
    // gives -0.083, moved up to 0.917.
    result.hue = hue < 0 ? hue + 1 : hue;
    return result;
}

namespace ArtworkTint {

std::vector<std::uint8_t> sampleBitmap(const ArtworkImage &image)
{
    std::vector<std::uint8_t> bitmap(sampleSide * sampleSide * components, 0);
    // An empty size or too few pixels gives a fully transparent bitmap, from which `averageColor`
    // answers nothing.
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * components)
        return bitmap;
    const auto columns = coverage(image.width, sampleSide);
    const auto rows = coverage(image.height, sampleSide);
    for (int y = 0; y < sampleSide; ++y) {
        for (int x = 0; x < sampleSide; ++x) {
            double sums[components] = {};
            for (const auto &row : rows[static_cast<std::size_t>(y)]) {
                for (const auto &column : columns[static_cast<std::size_t>(x)]) {
                    // The cast comes first so that the index is computed in `std::size_t` and
                    // cannot overflow `int`.
                    const auto *pixel = &image.pixels[(static_cast<std::size_t>(row.source) * image.width + column.source) * components];
                    const double share = row.weight * column.weight;
                    const double alpha = pixel[3] / 255.0;
                    for (int c = 0; c < 3; ++c)
                        sums[c] += pixel[c] * alpha * share;
                    sums[3] += pixel[3] * share;
                }
            }
            auto *target = &bitmap[(static_cast<std::size_t>(y) * sampleSide + x) * components];
            for (int c = 0; c < components; ++c)
                target[c] = static_cast<std::uint8_t>(std::clamp(std::lround(sums[c]), 0L, 255L));
        }
    }
    return bitmap;
}

std::optional<ArtworkColor> averageColor(const ArtworkImage &image)
{
    const auto bitmap = sampleBitmap(image);
    double red = 0, green = 0, blue = 0, total = 0;
    for (std::size_t i = 0; i < bitmap.size(); i += components) {
        const double alpha = bitmap[i + 3] / 255.0;
        // Nearly transparent samples are left out, which also keeps the divisions below away from
        // zero.
        if (alpha <= skippedAlpha)
            continue;
        // Undoes the multiplication by alpha done in `sampleBitmap`.
        const double r = bitmap[i] / 255.0 / alpha;
        const double g = bitmap[i + 1] / 255.0 / alpha;
        const double b = bitmap[i + 2] / 255.0 / alpha;
        const double hi = std::max({ r, g, b });
        const double lo = std::min({ r, g, b });
        // An opaque pure red weighs 0.2 + 2 + 0.08 = 2.28 and white 0.28, so one red sample counts
        // about as much as eight white ones.
        const double weight = alpha * (brightnessWeight * hi + colourfulnessWeight * (hi - lo) + baseWeight);
        red += r * weight;
        green += g * weight;
        blue += b * weight;
        total += weight;
    }
    // Zero when each sample was skipped.
    if (!(total > 0))
        return std::nullopt;
    return ArtworkColor { std::min(red / total, 1.0), std::min(green / total, 1.0),
                          std::min(blue / total, 1.0), 1 };
}

std::optional<ArtworkColor> tint(const ArtworkColor &color, bool bright)
{
    const auto hsb = color.hsb();
    if (hsb.saturation < leastSaturation || hsb.brightness < leastBrightness)
        return std::nullopt;
    // The hue stays as it is. Saturation 0.3 and brightness 0.6 become 0.45 and 0.82 for a bright
    // tint, while a dark one keeps brightness 0.6.
    const double saturation = std::clamp(hsb.saturation, tintSaturationLow, tintSaturationHigh);
    const double brightness = bright ? std::clamp(hsb.brightness, brightTintLow, brightTintHigh)
                                     : std::clamp(hsb.brightness, darkTintLow, darkTintHigh);
    return ArtworkColor::fromHSB({ hsb.hue, saturation, brightness });
}

} // namespace ArtworkTint

} // namespace tarnwick
