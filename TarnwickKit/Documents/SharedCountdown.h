#pragma once

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A countdown to a day the user cares about, one-time or yearly. Days are day stamps; the
// calendar passed in is the day-stamp calendar, made at the time of the call.
struct SharedCountdown
{
    static constexpr std::size_t titleLimit = 80;
    static constexpr std::string_view defaultTitle = "Countdown";

    UUID id;
    std::string title;
    // The target day; for a yearly countdown, any year's date of its month and day.
    std::string day;
    bool repeatsYearly = false;
    // The day the counting started.
    std::optional<std::string> from;
    // The Tarnwick Jetty widget the countdown was imported from.
    std::optional<UUID> ownerWidget;
    Date created;

    // A new countdown from `today` to `date`; the title is trimmed and cut to 80 characters,
    // "Countdown" when nothing is left.
    static SharedCountdown make(std::string_view title, Date date, Date today, bool repeatsYearly,
        const IcuCalendar &calendar, const Clock &clock = Clock::system());

    // The target seen from a moment: the next occurrence on or after it for a yearly countdown,
    // else the day itself; nothing when `day` is not a day stamp.
    std::optional<Date> target(Date from, const IcuCalendar &calendar) const;
    std::optional<std::int64_t> days(Date from, const IcuCalendar &calendar) const;
    // The way from the start to the target, 0 to 1.
    std::optional<double> fraction(Date at, const IcuCalendar &calendar) const;

    friend bool operator==(const SharedCountdown &, const SharedCountdown &);
};

// The value of the shared document "countdowns".
struct SharedCountdowns
{
    static constexpr std::string_view documentName = "countdowns";
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maximumCount = 50;

    // What put() did; a full list refuses a new countdown, which its caller must say.
    enum class PutOutcome { added, replaced, refusedFull };

    std::int64_t version = currentVersion;
    // In the order they were added; no two with one id.
    std::vector<SharedCountdown> countdowns;
    std::vector<std::string> imported;

    SharedCountdowns() = default;
    SharedCountdowns(std::vector<SharedCountdown> countdowns, std::vector<std::string> imported)
        : countdowns(std::move(countdowns))
        , imported(std::move(imported))
    {
    }

    PutOutcome put(const SharedCountdown &countdown);
    void remove(const UUID &id);
    void adoptJettyWidgets(const std::vector<JettyWidgetRecord> &records, std::string_view app);
    std::optional<SharedCountdown> countdown(const UUID &id) const;
    // Upcoming ones soonest first, then past ones most recent first; countdowns whose day is
    // not a day stamp are left out.
    std::vector<SharedCountdown> ordered(Date today, const IcuCalendar &calendar) const;

    // The import of older storage, passed as the document's `migrate`.
    static std::optional<SharedCountdowns> migrated();

    static std::optional<SharedCountdowns> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedCountdowns &, const SharedCountdowns &);
};

namespace CountdownCalendar {

// Whole days from the day of one moment to the day of the other (negative backwards).
std::int64_t days(Date from, Date to, const IcuCalendar &calendar);
// The first occurrence of the day's month and day on or after the day of `onOrAfter`; 29
// February falls on 28 February in other years.
Date next(Date day, Date onOrAfter, const IcuCalendar &calendar);
// The coming 1 January: the start of the day itself when it is one.
Date newYear(Date after, const IcuCalendar &calendar);
// "Today", "Tomorrow", "Yesterday", or the number in the locale (the user's when empty)
// followed by " days to go" or " days ago".
std::string distance(std::int64_t days, std::string_view locale = {});

} // namespace CountdownCalendar

} // namespace tarnwick
