/*
 * Compares two item contents piece by piece, so a caller can tell whether what is shown has
 * changed. Equality of the whole runs down through the vector and the variant to the operator of
 * each piece type, and every text on the way goes through sameText. That function tries the cheap
 * byte comparison first and normalises only when non-ASCII text could still match.
 */
#include <TarnwickBarCore/Items/BarItemContent.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <algorithm>

namespace tarnwick {

namespace {

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass the
// test.
bool isASCII(const std::string &text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool sameText(const std::string &a, const std::string &b)
{
    if (a == b)
        return true;
    // ASCII is already in its canonical form.
    if (isASCII(a) && isASCII(b))
        return false;
    // Reached when at least one side has non-ASCII bytes: "é" as one code point equals "e" plus a
    // combining accent. Both sides must be ASCII to skip this, since some non-ASCII characters
    // compose to ASCII ones.
    return UnicodeText::canonicallyComposed(a) == UnicodeText::canonicallyComposed(b);
}

bool operator==(const BarItemContent::Symbol &a, const BarItemContent::Symbol &b)
{
    return sameText(a.name, b.name);
}

bool operator==(const BarItemContent::Text &a, const BarItemContent::Text &b)
{
    return sameText(a.value, b.value) && sameText(a.widest, b.widest);
}

bool operator==(const BarItemContent::Stacked &a, const BarItemContent::Stacked &b)
{
    return sameText(a.top, b.top) && sameText(a.bottom, b.bottom) && sameText(a.widest, b.widest);
}

bool operator==(const BarItemContent::Graph &a, const BarItemContent::Graph &b)
{
    return a.samples == b.samples && a.maximum == b.maximum;
}

bool operator==(const BarItemContent::Mirrored &a, const BarItemContent::Mirrored &b)
{
    return a.top == b.top && a.bottom == b.bottom && a.maximum == b.maximum;
}

bool operator==(const BarItemContent::Bars &a, const BarItemContent::Bars &b)
{
    return a.fractions == b.fractions;
}

bool operator==(const BarItemContent::Ring &a, const BarItemContent::Ring &b)
{
    // Two absent fractions are equal, but an absent one differs from 0.
    return a.fraction == b.fraction;
}

bool operator==(const BarItemContent::Level &a, const BarItemContent::Level &b)
{
    return sameText(a.name, b.name) && a.fraction == b.fraction;
}

bool operator==(const BarItemContent::Label &a, const BarItemContent::Label &b)
{
    return sameText(a.text, b.text);
}

bool operator==(const BarItemContent::Swatch &a, const BarItemContent::Swatch &b)
{
    return sameText(a.colour, b.colour);
}

bool BarItemContent::hasSwatch() const
{
    return std::ranges::any_of(
        pieces, [](const Piece &piece) { return std::holds_alternative<Swatch>(piece); });
}

bool operator==(const BarItemContent &a, const BarItemContent &b)
{
    return a.pieces == b.pieces && sameText(a.accessibilityLabel, b.accessibilityLabel)
        && a.stale == b.stale;
}

} // namespace tarnwick
