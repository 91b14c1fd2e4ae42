/*
 * Builds an SVG picture by joining text from constant tables. The document is written in painting
 * order, since later SVG elements cover earlier ones: sky, stars, sun glow, then the hills from
 * far to near with mist laid between them. The gradients come first in a defs block, and the
 * shapes refer to them by id, so the ids written in both places must agree. The svg function keeps
 * the finished text in a static string and hands out a view of it.
 */
#include <TarnwickKit/Day/TarnwickDawn.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace tarnwick::TarnwickDawn {

namespace {

struct Point
{
    double x;
    double y;
};

struct Stop
{
    std::string_view offset;
    std::string_view colour;
    std::string_view opacity; // empty when opaque
};

// One ridge and its two gradient colours. The crest span does not own its points, so it has to
// refer to an array that lives as long as the hill, as the constants below do.
struct Hill
{
    std::span<const Point> crest;
    // Equal to the smallest y in the crest, which is its highest peak because y grows downwards.
    // Move this along with the crest, or the gradient starts above or below the peak.
    int gradientTop;
    std::string_view from;
    std::string_view to;
};

struct MistBand
{
    int y;
    std::string_view opacity;
};

struct StarGroup
{
    int count;
    std::string_view opacity;
};

constexpr int width = 2560;
constexpr int height = 1664;
constexpr int hillBottom = 2064; // below the frame, so no edge shows
// With the width this reaches from -200 to 2760, 200 beyond the frame on either side.
constexpr int mistLeft = -200;
constexpr int mistWidth = 2960;
constexpr int mistHeight = 180;
constexpr int starTop = 1;
constexpr int starBottom = 681;

constexpr std::array skyStops { Stop { "0", "#16215a", {} }, Stop { "0.28", "#2a3a8c", {} },
    Stop { "0.48", "#5d55ad", {} }, Stop { "0.6", "#a374b4", {} }, Stop { "0.68", "#e595a6", {} },
    Stop { "0.74", "#f6b394", {} } };
constexpr std::array sunStops { Stop { "0", "rgb(255,222,180)", "0.95" },
    Stop { "0.18", "rgb(255,196,160)", "0.6" }, Stop { "0.45", "rgb(240,150,170)", "0.25" },
    Stop { "1", "rgb(240,150,170)", "0" } };
// Clear at top and bottom and densest at 0.6 of the height, so a band has no hard edge.
constexpr std::array mistStops { Stop { "0", "rgb(255,230,240)", "0" },
    Stop { "0.6", "rgb(255,230,240)", "1" }, Stop { "1", "rgb(255,230,240)", "0" } };

// Crests run from x -120 to 2680, past both sides of the frame, and their points go from left to
// right because crestCurve joins them in this order.
constexpr std::array crest0 { Point { -120, 1018 }, Point { 240, 930 }, Point { 560, 988 },
    Point { 900, 896 }, Point { 1240, 962 }, Point { 1560, 880 }, Point { 1900, 952 },
    Point { 2240, 902 }, Point { 2680, 978 } };
constexpr std::array crest1 { Point { -120, 1122 }, Point { 320, 1036 }, Point { 700, 1102 },
    Point { 1060, 1028 }, Point { 1420, 1112 }, Point { 1780, 1046 }, Point { 2160, 1118 },
    Point { 2680, 1056 } };
constexpr std::array crest2 { Point { -120, 1236 }, Point { 380, 1168 }, Point { 800, 1244 },
    Point { 1250, 1178 }, Point { 1700, 1252 }, Point { 2110, 1188 }, Point { 2680, 1250 } };
constexpr std::array crest3 { Point { -120, 1366 }, Point { 500, 1298 }, Point { 1000, 1372 },
    Point { 1500, 1308 }, Point { 2000, 1382 }, Point { 2680, 1318 } };
constexpr std::array crest4 { Point { -120, 1506 }, Point { 600, 1450 }, Point { 1300, 1524 },
    Point { 1900, 1462 }, Point { 2680, 1532 } };

// Farthest first. The position in this array is also the number in the gradient id and picks the
// mist band that follows the hill.
constexpr std::array hills { Hill { crest0, 880, "#c895c4", "#a088c6" },
    Hill { crest1, 1028, "#8468b0", "#5e509a" }, Hill { crest2, 1168, "#4d4588", "#34346f" },
    Hill { crest3, 1298, "#2c2e5e", "#1d2046" }, Hill { crest4, 1450, "#171a3c", "#0e1030" } };
// The band after each hill but the nearest.
constexpr std::array mistBands { MistBand { 938, "0.22" }, MistBand { 1042, "0.16" },
    MistBand { 1172, "0.12" }, MistBand { 1302, "0.08" } };
constexpr std::array starGroups { StarGroup { 14, "0.3" }, StarGroup { 16, "0.5" },
    StarGroup { 14, "0.4" }, StarGroup { 12, "0.2" }, StarGroup { 14, "0.6" } };

// One decimal place keeps the path data short; 1003.333 becomes "1003.3".
std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string stops(std::span<const Stop> list)
{
    std::string text;
    for (const Stop &stop : list) {
        text += joinedText({ "<stop offset=\"", stop.offset, "\" stop-color=\"", stop.colour, "\"" });
        if (!stop.opacity.empty())
            text += joinedText({ " stop-opacity=\"", stop.opacity, "\"" });
        text += "/>\n";
    }
    return text;
}

std::string gradients()
{
    std::string text = joinedText({ "<defs>\n<linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n",
        stops(skyStops),
        "</linearGradient>\n<radialGradient id=\"sun\" cx=\"1640\" cy=\"980\" r=\"980\" "
        "gradientUnits=\"userSpaceOnUse\">\n",
        stops(sunStops), "</radialGradient>\n" });
    // These gradients use frame coordinates rather than the shape's own box. The hills reach down
    // to 2064, so a box-based gradient would get to its last colour below the visible frame
    // instead of at its bottom edge.
    for (std::size_t index = 0; index < hills.size(); ++index) {
        const Hill &hill = hills[index];
        text += joinedText({ "<linearGradient id=\"hill-", std::to_string(index), "\" x1=\"0\" y1=\"",
            std::to_string(hill.gradientTop), "\" x2=\"0\" y2=\"", std::to_string(height),
            "\" gradientUnits=\"userSpaceOnUse\">\n",
            stops(std::array { Stop { "0", hill.from, {} }, Stop { "1", hill.to, {} } }), "</linearGradient>\n" });
    }
    return joinedText({ text, "<linearGradient id=\"mist\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n",
        stops(mistStops), "</linearGradient>\n</defs>\n" });
}

// A fixed sequence, so the stars stand in the same places on every run.
class StarScatter
{
public:
    double next(double low, double high)
    {
        // The unsigned product wraps at 2^32, which the generator relies on. The low 8 bits are
        // dropped because they are the least random in such a sequence; the other 24, divided by
        // 2^24, give a fraction from 0 up to below 1, so high itself is not reached.
        m_state = m_state * 1664525u + 1013904223u;
        return low
            + (high - low) * (static_cast<double>(m_state >> 8) / static_cast<double>(1u << 24));
    }

private:
    uint32_t m_state = 20'250'601;
};

// A full circle as two half-circle arcs.
std::string star(double x, double y, double radius)
{
    // A single arc that ends where it starts draws nothing, hence the two halves. Centre 100, 50
    // with radius 2 gives "M98.0 50.0a2.0 2.0 0 1 0 4.0 0a2.0 2.0 0 1 0 -4.0 0".
    const std::string r = decimal(radius);
    return joinedText({ "M", decimal(x - radius), " ", decimal(y), "a", r, " ", r, " 0 1 0 ", decimal(2 * radius),
        " 0a", r, " ", r, " 0 1 0 ", decimal(-2 * radius), " 0" });
}

std::string stars()
{
    // One scatter serves all groups, so changing a count moves every star drawn after it.
    StarScatter scatter;
    std::string text;
    for (const StarGroup &group : starGroups) {
        text += joinedText({ "<path fill=\"#fff\" opacity=\"", group.opacity, "\" d=\"" });
        for (int index = 0; index < group.count; ++index) {
            // Each star takes three draws in the order x, y, radius. Drawing x and y in statements
            // of their own fixes that order, which C++ leaves open between the arguments of one
            // call.
            const double x = scatter.next(0, width);
            const double y = scatter.next(starTop, starBottom);
            text += star(x, y, scatter.next(0.8, 2.4));
        }
        text += "\"/>\n";
    }
    return text;
}

// A uniform Catmull-Rom spline through the crest, one cubic Bézier per pair of neighbours.
std::string crestCurve(std::span<const Point> crest)
{
    std::string text = joinedText({ "M", decimal(crest.front().x), " ", decimal(crest.front().y) });
    for (std::size_t index = 0; index + 1 < crest.size(); ++index) {
        // The ends have no outer neighbour, so the end point stands in for it. For the first piece
        // of crest0 this gives "C-60.0 1003.3 126.7 935.0 240.0 930.0". The crest must not be
        // empty, as its front is read above.
        const Point p0 = crest[index == 0 ? 0 : index - 1];
        const Point p1 = crest[index];
        const Point p2 = crest[index + 1];
        const Point p3 = crest[index + 2 < crest.size() ? index + 2 : index + 1];
        text += joinedText({ "C", decimal(p1.x + (p2.x - p0.x) / 6), " ", decimal(p1.y + (p2.y - p0.y) / 6), " ",
            decimal(p2.x - (p3.x - p1.x) / 6), " ", decimal(p2.y - (p3.y - p1.y) / 6), " ", decimal(p2.x), " ",
            decimal(p2.y) });
    }
    return text;
}

std::string hill(std::size_t index)
{
    const auto crest = hills[index].crest;
    // From the last crest point the outline drops to hillBottom, runs back to the left and closes.
    return joinedText({ "<path fill=\"url(#hill-", std::to_string(index), ")\" d=\"", crestCurve(crest), "L",
        decimal(crest.back().x), " ", std::to_string(hillBottom), "L", decimal(crest.front().x), " ",
        std::to_string(hillBottom), "Z\"/>\n" });
}

std::string mist(const MistBand &band)
{
    return joinedText({ "<rect x=\"", std::to_string(mistLeft), "\" y=\"", std::to_string(band.y), "\" width=\"",
        std::to_string(mistWidth), "\" height=\"", std::to_string(mistHeight), "\" fill=\"url(#mist)\" opacity=\"",
        band.opacity, "\"/>\n" });
}

std::string fullFrame(std::string_view fill)
{
    return joinedText({ "<rect width=\"", std::to_string(width), "\" height=\"", std::to_string(height),
        "\" fill=\"url(#", fill, ")\"/>\n" });
}

std::string document()
{
    // The frame size is spelled out here and has to match width and height.
    std::string text = joinedText({ "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 2560 1664\" "
                                    "width=\"2560\" height=\"1664\" preserveAspectRatio=\"xMidYMid slice\">\n",
        gradients(), fullFrame("sky"), stars(), fullFrame("sun") });
    for (std::size_t index = 0; index < hills.size(); ++index) {
        text += hill(index);
        if (index < mistBands.size())
            text += mist(mistBands[index]);
    }
    return text + "</svg>";
}

} // namespace

std::string_view svg()
{
    // Initialising a local static is thread-safe in C++, and the returned view stays valid because
    // the string is not changed afterwards.
    static const std::string text = document();
    return text;
}

} // namespace tarnwick::TarnwickDawn
