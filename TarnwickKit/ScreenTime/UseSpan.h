#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace tarnwick {

class IcuCalendar;

// A stretch of use, in seconds since 2001-01-01 00:00 UTC (the screen-time database's scale).
struct UseSpan
{
    double start = 0;
    double end = 0;

    double duration() const { return end - start; }

    friend bool operator==(const UseSpan &, const UseSpan &) = default;
};

// Joins spans handed over in order of their starts: a span that starts at or before the end of
// the last joined span extends it, any other starts a new one.
class UseSpanUnion
{
public:
    void add(UseSpan span)
    {
        if (!m_spans.empty() && !(span.start > m_spans.back().end))
            m_spans.back().end = std::max(m_spans.back().end, span.end);
        else
            m_spans.push_back(span);
    }
    const std::vector<UseSpan> &spans() const { return m_spans; }
    std::vector<UseSpan> take() { return std::move(m_spans); }

private:
    std::vector<UseSpan> m_spans;
};

namespace UseSpans {

// Sorted by start, with overlapping and touching spans joined.
std::vector<UseSpan> mergeSpans(std::vector<UseSpan> spans);
double totalSeconds(const std::vector<UseSpan> &spans);

} // namespace UseSpans

// The wall-clock hours of a calendar's time zone. The zone is resolved once, so slicing many
// spans costs one offset lookup per hour piece.
class HourClock
{
public:
    // A span slices into at most this many hour pieces; the rest of a longer span is not counted.
    static constexpr int pieceLimit = 64;

    struct Hour
    {
        int hour = 0; // of the day, 0 to 23
        double end = 0; // reference seconds at which the wall-clock hour ends
    };

    explicit HourClock(const IcuCalendar &calendar);
    ~HourClock();
    HourClock(HourClock &&) noexcept;
    HourClock &operator=(HourClock &&) noexcept;

    // The hour that holds the moment (reference seconds). On the day the clocks go back the
    // repeated hour is two hours of the same number; the skipped hour never comes.
    Hour hourAt(double moment) const;

    // Calls piece(hour, seconds) for each hour the span falls in, in time order.
    template<typename Piece> void forEachPiece(UseSpan span, Piece &&piece) const
    {
        double cursor = span.start;
        for (int count = 0; cursor < span.end && count < pieceLimit; ++count) {
            const Hour hour = hourAt(cursor);
            const double sliceEnd = hour.end > cursor ? std::min(span.end, hour.end) : span.end;
            if (hour.hour >= 0 && hour.hour <= 23)
                piece(hour.hour, sliceEnd - cursor);
            cursor = sliceEnd;
        }
    }

private:
    std::unique_ptr<icu::TimeZone> m_zone;
};

} // namespace tarnwick
