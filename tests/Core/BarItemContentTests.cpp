/*
 * Pins down when two BarItemContent values are equal: same pieces in kind, number and values, and
 * the same label. Each row of the table holds two contents and the expected answer, and one
 * parameterised test compares them. A separate test covers hasSwatch.
 */
#include <TarnwickBarCore/Items/BarItemContent.h>

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

using Content = BarItemContent;

// The default label is the same on both sides of a row, so the pieces alone decide unless a row
// passes its own labels.
Content withPieces(std::vector<Content::Piece> pieces, std::string label = "CPU")
{
    return { std::move(pieces), std::move(label) };
}

struct EqualityRow
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    Content a;
    Content b;
    bool equal;
};

class BarItemContentEquality : public testing::TestWithParam<EqualityRow> { };

TEST_P(BarItemContentEquality, ComparesPiecesAndLabel)
{
    const auto &row = GetParam();
    EXPECT_EQ(row.a == row.b, row.equal);
    // Compares the other way round too, since equality has to be symmetric.
    EXPECT_EQ(row.b == row.a, row.equal);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// A missing value differs from zero, so a gap in a graph isn't 0.0. Numbers compare as doubles do:
// -0.0 equals 0.0, while a content holding NaN differs even from its own copy. Text compares by
// canonical equivalence: U+00E9 equals e followed by U+0301, which a comparison of bytes would
// call different.
INSTANTIATE_TEST_SUITE_P(Cases, BarItemContentEquality,
    testing::Values(
        EqualityRow { "emptyPieces", withPieces({}), withPieces({}), true },
        EqualityRow { "labelOnly", withPieces({}, "CPU 4%"), withPieces({}, "CPU 5%"), false },
        EqualityRow { "sameText", withPieces({ Content::Text { "4%", "88%" } }),
            withPieces({ Content::Text { "4%", "88%" } }), true },
        EqualityRow { "widestDiffers", withPieces({ Content::Text { "4%", "88%" } }),
            withPieces({ Content::Text { "4%", "100%" } }), false },
        EqualityRow { "kindsDiffer", withPieces({ Content::Symbol { "cpu" } }),
            withPieces({ Content::Label { "cpu" } }), false },
        EqualityRow { "pieceCount", withPieces({ Content::Symbol { "cpu" } }),
            withPieces({ Content::Symbol { "cpu" }, Content::Symbol { "cpu" } }), false },
        EqualityRow { "gapVersusZero", withPieces({ Content::Graph { { 0.5, std::nullopt }, 1 } }),
            withPieces({ Content::Graph { { 0.5, 0.0 }, 1 } }), false },
        EqualityRow { "graphMaximum", withPieces({ Content::Graph { { 0.5 }, 1 } }),
            withPieces({ Content::Graph { { 0.5 }, 2 } }), false },
        EqualityRow { "mirroredBottom",
            withPieces({ Content::Mirrored { { 1.0 }, { 2.0 }, 10 } }),
            withPieces({ Content::Mirrored { { 1.0 }, { std::nullopt }, 10 } }), false },
        EqualityRow { "ringAbsentVersusZero", withPieces({ Content::Ring { std::nullopt } }),
            withPieces({ Content::Ring { 0.0 } }), false },
        EqualityRow { "negativeZero", withPieces({ Content::Bars { { -0.0 } } }),
            withPieces({ Content::Bars { { 0.0 } } }), true },
        EqualityRow { "nanNeverEqual", withPieces({ Content::Level { "battery", nan } }),
            withPieces({ Content::Level { "battery", nan } }), false },
        EqualityRow { "stackedBottom", withPieces({ Content::Stacked { "R", "W 1", "W 8" } }),
            withPieces({ Content::Stacked { "R", "W 2", "W 8" } }), false },
        EqualityRow { "canonicalText", withPieces({ Content::Text { "Caf\u00E9", "" } }),
            withPieces({ Content::Text { "Cafe\u0301", "" } }), true },
        EqualityRow { "canonicalLabel", withPieces({}, "\u00C5"), withPieces({}, "A\u030A"), true },
        EqualityRow { "swatch", withPieces({ Content::Swatch { "#FF0000" } }),
            withPieces({ Content::Swatch { "#FF0001" } }), false }),
    [](const testing::TestParamInfo<EqualityRow> &info) { return info.param.name; });

// The kind of piece decides, not its text: a colour code inside a Text is no swatch. The true case
// has its swatch in second place, so looking at the first piece is not enough.
TEST(BarItemContent, HasSwatchOnlyWithASwatchPiece)
{
    EXPECT_FALSE(withPieces({ Content::Symbol { "eyedropper" }, Content::Text { "#FF0000", "" } })
                     .hasSwatch());
    EXPECT_TRUE(withPieces({ Content::Symbol { "eyedropper" }, Content::Swatch { "#FF0000" } })
                    .hasSwatch());
}

} // namespace
} // namespace tarnwick
