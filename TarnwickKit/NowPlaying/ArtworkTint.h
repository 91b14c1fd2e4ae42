#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>

#include <optional>

namespace tarnwick {

// An sRGB colour, components 0 to 1.
struct ArtworkColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    struct HSB
    {
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
    };

    static ArtworkColor fromHSB(HSB hsb);
    HSB hsb() const;

    friend bool operator==(const ArtworkColor &, const ArtworkColor &) = default;
};

// An accent colour drawn from artwork: its characteristic colour, weighted towards vivid and
// opaque pixels, and a tint of it held inside fixed saturation and brightness bands.
namespace ArtworkTint {

inline constexpr int sampleSide = 12;

// The premultiplied RGBA bitmap of 12 x 12 pixels that the image is drawn into.
std::vector<std::uint8_t> sampleBitmap(const ArtworkImage &image);

std::optional<ArtworkColor> averageColor(const ArtworkImage &image);
// Nothing for greys and near-blacks.
std::optional<ArtworkColor> tint(const ArtworkColor &color, bool bright);

} // namespace ArtworkTint

} // namespace tarnwick
