/*
 * Pins the text BarFormat produces for percentages, byte counts, rates, temperatures, durations
 * and other figures in US, British and German locales. Most checks are tables: a row struct holds
 * the input and the expected text, a TEST_P body formats one row, and INSTANTIATE_TEST_SUITE_P
 * supplies the rows. The expected strings fix the rounding, the point where a unit steps up, and
 * the en dash that takes the place of a value that is missing or not finite.
 */
#include <TarnwickBarCore/Items/BarFormat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace tarnwick {
namespace {

// German writes a no-break space before the percent sign.
constexpr const char *germanPercent = "\u00A0%";
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct LocaleText
{
    std::string locale;
    std::optional<double> value;
    std::string expected;

    // gtest finds this by argument-dependent lookup and uses it to describe a failing row; a
    // missing value is printed as -1.
    friend void PrintTo(const LocaleText &row, std::ostream *os) { *os << row.locale << " " << row.value.value_or(-1); }
};

class BarFormatPercent : public testing::TestWithParam<LocaleText> { };

TEST_P(BarFormatPercent, RoundsHalvesUpAndClamps)
{
    const auto &row = GetParam();
    EXPECT_EQ(BarFormat::percent(row.value, row.locale), row.expected);
}

// 0.424 is 42.4 and rounds down, while 0.425 is 42.5 and rounds up to 43. Finite values outside 0
// to 1 are clamped, so 1.7 gives 100%, but infinity is not clamped to 100% and shows the dash like
// NaN.
INSTANTIATE_TEST_SUITE_P(Locales, BarFormatPercent,
    testing::Values(LocaleText { "en_US", 0.424, "42%" }, LocaleText { "en_US", 0.425, "43%" },
        LocaleText { "en_US", 0.996, "100%" }, LocaleText { "en_US", 0.994, "99%" },
        LocaleText { "en_US", 1.7, "100%" }, LocaleText { "en_US", -0.2, "0%" },
        LocaleText { "en_GB", 0.88, "88%" }, LocaleText { "de_DE", 0.424, std::string("42") + germanPercent },
        LocaleText { "de_DE", 1.0, std::string("100") + germanPercent },
        LocaleText { "en_US", std::nullopt, "\u2013" }, LocaleText { "en_US", nan, "\u2013" },
        LocaleText { "de_DE", infinity, "\u2013" }));

// Same rounding and clamping as percent, but without the sign and without a locale.
TEST(BarFormat, PercentNumberIsPlainDigits)
{
    EXPECT_EQ(BarFormat::percentNumber(0.42), "42");
    EXPECT_EQ(BarFormat::percentNumber(0.425), "43");
    EXPECT_EQ(BarFormat::percentNumber(3.0), "100");
    EXPECT_EQ(BarFormat::percentNumber(-1.0), "0");
    EXPECT_EQ(BarFormat::percentNumber(std::nullopt), "\u2013");
}

struct PairRow
{
    std::string locale;
    std::optional<double> value;
    std::string number;
    std::string unit;

    friend void PrintTo(const PairRow &row, std::ostream *os) { *os << row.locale << " " << row.value.value_or(-1); }
};

class BarFormatBytes : public testing::TestWithParam<PairRow> { };

TEST_P(BarFormatBytes, StepsInThousands)
{
    const auto &row = GetParam();
    const auto result = BarFormat::bytes(row.value, row.locale);
    EXPECT_EQ(result.number, row.number);
    EXPECT_EQ(result.unit, row.unit);
}

// The step to the next unit looks at the rounded figure: 999'600 is 999.6 KB, which would round to
// 1000 KB, so it becomes 1 MB. PB is the last unit, so 1e18 stays 1000 PB. A tenth that is zero is
// dropped (2000 gives 2), negative input gives 0, and a missing value still carries the unit GB.
INSTANTIATE_TEST_SUITE_P(Locales, BarFormatBytes,
    testing::Values(PairRow { "en_US", 999, "999", "bytes" }, PairRow { "en_US", -5, "0", "bytes" },
        PairRow { "en_US", 1000, "1", "KB" }, PairRow { "en_US", 1500, "1.5", "KB" },
        PairRow { "en_US", 2000, "2", "KB" }, PairRow { "en_US", 999'600, "1", "MB" },
        PairRow { "en_US", 245e9, "245", "GB" }, PairRow { "en_US", 1e18, "1000", "PB" },
        PairRow { "en_US", 2.5e21, "2500000", "PB" }, PairRow { "de_DE", 1500, "1,5", "KB" },
        PairRow { "en_GB", 9'940, "9.9", "KB" }, PairRow { "en_US", std::nullopt, "\u2013", "GB" },
        PairRow { "en_US", nan, "\u2013", "GB" }));

TEST(BarFormat, BytesTextJoinsWithOneSpace)
{
    EXPECT_EQ(BarFormat::bytesText(1500, "en_US"), "1.5 KB");
    EXPECT_EQ(BarFormat::bytesText(std::nullopt, "en_US"), "\u2013 GB");
}

struct SizeRow
{
    std::string locale;
    std::uint64_t bytes;
    std::string expected;

    friend void PrintTo(const SizeRow &row, std::ostream *os) { *os << row.locale << " " << row.bytes; }
};

class BarFormatSize : public testing::TestWithParam<SizeRow> { };

TEST_P(BarFormatSize, UsesPowersOf1024)
{
    const auto &row = GetParam();
    EXPECT_EQ(BarFormat::sizeText(row.bytes, row.locale), row.expected);
}

// Unlike bytes, the unit is chosen before rounding: one byte less than 1 GB is 1023.999… MB and is
// written 1024 MB. GB is the last unit, so 2000 GB does not step up, and zero is written in MB.
INSTANTIATE_TEST_SUITE_P(Locales, BarFormatSize,
    testing::Values(SizeRow { "en_US", 1ULL << 30, "1 GB" },
        SizeRow { "en_US", (1ULL << 30) - 1, "1024 MB" }, SizeRow { "en_US", 512ULL << 20, "512 MB" },
        SizeRow { "en_US", 9'448'928'051, "8.8 GB" }, SizeRow { "en_GB", 16ULL << 30, "16 GB" },
        SizeRow { "de_DE", 9'448'928'051, "8,8 GB" }, SizeRow { "en_US", 2000ULL << 30, "2000 GB" },
        SizeRow { "en_US", 0, "0 MB" }));

struct RateRow
{
    std::string locale;
    std::optional<double> bytesPerSecond;
    bool bits;
    std::string expected;

    friend void PrintTo(const RateRow &row, std::ostream *os) { *os << row.locale << " " << row.bytesPerSecond.value_or(-1) << (row.bits ? " bits" : ""); }
};

class BarFormatRate : public testing::TestWithParam<RateRow> { };

TEST_P(BarFormatRate, StepsInThousandsWithATenthBelowTen)
{
    const auto &row = GetParam();
    EXPECT_EQ(BarFormat::rateText(row.bytesPerSecond, row.bits, row.locale), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Locales, BarFormatRate,
    testing::Values(RateRow { "en_US", 20, false, "0 KB/s" }, RateRow { "en_US", 60, false, "0.1 KB/s" },
        RateRow { "en_US", -60, false, "0 KB/s" },
        RateRow { "en_US", 1'234'567, false, "1.2 MB/s" }, RateRow { "en_US", 1'234'567, true, "9.9 Mb/s" },
        RateRow { "en_US", 999'499, false, "999 KB/s" }, RateRow { "en_US", 999'500, false, "1.0 MB/s" },
        RateRow { "en_US", 5e15, false, "5000 TB/s" }, RateRow { "de_DE", 1'234'567, false, "1,2 MB/s" },
        RateRow { "en_GB", 12'500'000, true, "100 Mb/s" },
        RateRow { "en_US", std::nullopt, false, "\u2013 KB/s" },
        RateRow { "en_US", std::nullopt, true, "\u2013 Kb/s" }));

struct TemperatureRow
{
    std::string locale;
    BarTemperatureUnit unit;
    std::optional<double> celsius;
    std::string text;
    std::string withUnit;

    friend void PrintTo(const TemperatureRow &row, std::ostream *os) { *os << row.locale << " " << row.celsius.value_or(-1); }
};

class BarFormatTemperature : public testing::TestWithParam<TemperatureRow> { };

TEST_P(BarFormatTemperature, FollowsTheLocaleUnlessSet)
{
    const auto &row = GetParam();
    EXPECT_EQ(BarFormat::temperatureText(row.celsius, row.unit, row.locale), row.text);
    EXPECT_EQ(BarFormat::temperatureWithUnit(row.celsius, row.unit, row.locale), row.withUnit);
}

using enum BarTemperatureUnit;

// 21.5 °C is 70.7 °F, hence 71 or 22. A mu keyword in the locale overrides its region; the BCP 47
// form cuts the unit to fahrenhe because a subtag may have at most eight characters. -0.4 must
// round to 0 without a minus sign, and a missing value drops the degree sign and unit too.
INSTANTIATE_TEST_SUITE_P(Locales, BarFormatTemperature,
    testing::Values(TemperatureRow { "en_US", automatic, 21.5, "71\u00B0", "71 \u00B0F" },
        TemperatureRow { "en_GB", automatic, 21.5, "22\u00B0", "22 \u00B0C" },
        TemperatureRow { "de_DE", automatic, 21.5, "22\u00B0", "22 \u00B0C" },
        TemperatureRow { "en_GB@mu=fahrenheit", automatic, 21.5, "71\u00B0", "71 \u00B0F" },
        TemperatureRow { "en_US@mu=celsius", automatic, 21.5, "22\u00B0", "22 \u00B0C" },
        TemperatureRow { "en-GB-u-mu-fahrenhe", automatic, 0, "32\u00B0", "32 \u00B0F" },
        TemperatureRow { "en_US", celsius, -0.4, "0\u00B0", "0 \u00B0C" },
        TemperatureRow { "de_DE", fahrenheit, 100, "212\u00B0", "212 \u00B0F" },
        TemperatureRow { "en_US", automatic, std::nullopt, "\u2013", "\u2013" }));

TEST(BarFormat, TemperatureUnitOfTheLocale)
{
    EXPECT_EQ(BarFormat::localeTemperatureUnit("en_GB@MU=FAHRENHEIT"), fahrenheit);
    EXPECT_EQ(BarFormat::localeTemperatureUnit("de-DE-u-mu-celsius"), celsius);
    // Reports just a unit that the locale names outright; the region's habit comes in later, when
    // resolvedTemperatureUnit settles automatic.
    EXPECT_EQ(BarFormat::localeTemperatureUnit("en_US"), std::nullopt);
    EXPECT_EQ(BarFormat::resolvedTemperatureUnit(automatic, "en_US"), fahrenheit);
    EXPECT_EQ(BarFormat::resolvedTemperatureUnit(automatic, "en_GB"), celsius);
    // A unit that was set wins over the locale.
    EXPECT_EQ(BarFormat::resolvedTemperatureUnit(celsius, "en_US"), celsius);
    EXPECT_DOUBLE_EQ(BarFormat::displayTemperature(100, automatic, "en_US"), 212);
}

struct MinutesRow
{
    std::string locale;
    std::int64_t minutes;
    std::string hoursMinutes;
    std::string duration;

    friend void PrintTo(const MinutesRow &row, std::ostream *os) { *os << row.locale << " " << row.minutes; }
};

class BarFormatMinutes : public testing::TestWithParam<MinutesRow> { };

TEST_P(BarFormatMinutes, WritesHoursAndMinutes)
{
    const auto &row = GetParam();
    EXPECT_EQ(BarFormat::hoursMinutes(row.minutes, row.locale), row.hoursMinutes);
    EXPECT_EQ(BarFormat::duration(row.minutes, row.locale), row.duration);
}

// 125 is 2 × 60 + 5, and the minutes are padded to two digits in 2:05. The duration leaves out a
// part that is zero, so 120 is 2 hr and 45 is 45 min, whereas hoursMinutes keeps both parts.
// Negative minutes count as zero.
INSTANTIATE_TEST_SUITE_P(Locales, BarFormatMinutes,
    testing::Values(MinutesRow { "en_US", 125, "2:05", "2 hr, 5 min" },
        MinutesRow { "en_US", 120, "2:00", "2 hr" }, MinutesRow { "en_US", 45, "0:45", "45 min" },
        MinutesRow { "en_US", -5, "0:00", "0 min" }, MinutesRow { "en_GB", 125, "2:05", "2 hrs, 5 mins" },
        MinutesRow { "de_DE", 125, "2:05", "2 Std., 5 Min." }));

TEST(BarFormat, FiguresWithSuffixes)
{
    EXPECT_EQ(BarFormat::fanSpeed(2149.5, "en_US"), "2,150 rpm");
    EXPECT_EQ(BarFormat::fanSpeed(2150, "de_DE"), "2.150 rpm");
    EXPECT_EQ(BarFormat::fanSpeed(std::nullopt, "en_US"), "\u2013");
    // Watts lose their sign, and a small figure keeps a tenth while 60.5 is rounded to a whole
    // number.
    EXPECT_EQ(BarFormat::watts(-4.25, "en_US"), "4.3 W");
    EXPECT_EQ(BarFormat::watts(60.5, "en_GB"), "61 W");
    EXPECT_EQ(BarFormat::watts(4.25, "de_DE"), "4,3 W");
    EXPECT_EQ(BarFormat::watts(nan, "en_US"), "\u2013");
    // The double nearest to 1.005 lies slightly below it, so rounding its exact binary value would
    // give 1.00; the expected text follows the decimal value as written.
    EXPECT_EQ(BarFormat::hundredths(1.005, "en_US"), "1.01");
    EXPECT_EQ(BarFormat::hundredths(2, "de_DE"), "2,00");
    EXPECT_EQ(BarFormat::integer(2150, "en_GB"), "2,150");
    // Halves round away from zero on the negative side as well.
    EXPECT_EQ(BarFormat::integer(-2.5, "en_US"), "-3");
    // number writes no thousands separator, unlike integer above, and keeps exactly the decimals
    // asked for.
    EXPECT_EQ(BarFormat::number(1234.5, 1, "en_US"), "1234.5");
    EXPECT_EQ(BarFormat::number(1234.5, 0, "de_DE"), "1235");
    EXPECT_EQ(BarFormat::number(2.5, 2, "de_DE"), "2,50");
}

TEST(BarFormat, WidthTemplateReplacesEveryNumericCharacter)
{
    EXPECT_EQ(BarFormat::widthTemplate("12:05"), "88:88");
    EXPECT_EQ(BarFormat::widthTemplate("1d 23h"), "8d 88h");
    // Each of these Arabic-Indic digits takes two bytes in UTF-8 yet must give a single 8, so the
    // replacement has to work on characters, not bytes.
    EXPECT_EQ(BarFormat::widthTemplate("\u0661\u0662 %"), "88 %");
    EXPECT_EQ(BarFormat::widthTemplate("\u2013"), "\u2013");
    EXPECT_EQ(BarFormat::widthTemplate(""), "");
}

TEST(BarFormat, ShowsFigureUnlessItStartsWithThePlaceholder)
{
    EXPECT_FALSE(BarFormat::showsFigure("\u2013"));
    EXPECT_FALSE(BarFormat::showsFigure("\u2013 KB/s"));
    // A hyphen-minus is not the en dash of the placeholder, so negative figures count as figures.
    EXPECT_TRUE(BarFormat::showsFigure("-3"));
    EXPECT_TRUE(BarFormat::showsFigure(""));
    // The en dash is three bytes in UTF-8; code that cuts or compares the placeholder must count
    // bytes, not characters.
    EXPECT_EQ(BarFormat::placeholder.size(), 3U);
}

} // namespace
} // namespace tarnwick
