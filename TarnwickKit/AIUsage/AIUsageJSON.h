#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

// Walks other tools' JSON in place: reads the keys a reader wants and steps over the rest
// undecoded. Every primitive moves `index` forward only; malformed or truncated input gives
// false or none. The bytes belong to the caller and must outlive the cursor.
struct AIUsageJSONCursor
{
    // A string's bytes between its quotes, escapes left as written.
    struct Range
    {
        std::size_t start = 0;
        std::size_t end = 0;

        std::size_t size() const { return end - start; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    const char *base = nullptr;
    std::size_t count = 0;
    std::size_t index = 0;

    AIUsageJSONCursor(const char *base, std::size_t count)
        : base(base)
        , count(count)
    {
    }
    explicit AIUsageJSONCursor(std::string_view bytes)
        : base(bytes.data())
        , count(bytes.size())
    {
    }

    void skipSpace();
    bool enterObject();
    bool enterArray();
    std::optional<Range> readString(); // `index` at the opening quote
    std::optional<Range> readKey();
    std::optional<Range> readStringValue();
    bool skipValue();
    bool nextMember();

    std::string_view text(Range range) const { return { base + range.start, range.size() }; }
    bool equals(Range range, std::string_view key) const { return text(range) == key; }

private:
    bool atEnd() const { return index >= count; }
    char current() const { return base[index]; }
    bool enterContainer(char open, char close);
};

// Value helpers shared by the AI usage readers; stateless and safe on any thread.
namespace AIUsageJSON {

// Seconds since 1970 of an internet date-time; "…Z" forms take a fast path of digit arithmetic.
std::optional<double> seconds(std::string_view iso);
// An internet date-time (RFC 3339) with "Z" or a numeric offset, with or without a fraction.
std::optional<Date> date(std::string_view iso);
// A number, or a text that is wholly a finite decimal number, as seconds since 1970; other text
// as an internet date-time; anything else (or nothing) none.
std::optional<Date> date(const nlohmann::json *value);
// A number, or a text that is wholly a finite decimal number.
std::optional<double> number(const nlohmann::json *value);
// The text as a finite decimal number: sign, digits, point, exponent; no spaces, no "inf",
// "nan" or hexadecimal.
std::optional<double> decimal(std::string_view text);
// Days since 1970-01-01 of a proleptic Gregorian date; days past a month's end run on.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);

} // namespace AIUsageJSON

// Keeps a counting pass near a share of one processor: after the first 40 ms of processor time,
// the pass sleeps (half a second at most at a time) whenever it is ahead of its share of the
// uptime that has passed since the pace was made. Made and used on one thread.
class AIUsagePace
{
public:
    explicit AIUsagePace(double share);

    void pause() const;

    // How long to sleep after `cpuUsed` seconds of processor time in `wallElapsed` seconds of
    // uptime; 0 when no sleep is owed.
    static double wait(double share, double cpuUsed, double wallElapsed);

    double share() const { return m_share; }

private:
    double m_share;
    double m_wall;
    double m_cpu;
};

} // namespace tarnwick
