#pragma once

#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// A stopwatch keeps no ticking state: the start of its current run and the time banked by
// earlier runs, so every app works out the same elapsed time from its own clock.
struct SharedStopwatch
{
    struct Lap
    {
        std::int64_t number = 0;
        double length = 0;

        friend bool operator==(const Lap &, const Lap &) = default;
    };

    enum class Precision { seconds, hundredths };

    UUID id;
    std::optional<Date> startedAt;
    double banked = 0;
    // The elapsed time at each lap, oldest first, never decreasing.
    std::vector<double> laps;
    // The sibling app's widget this stopwatch was imported from.
    std::optional<UUID> ownerWidget;

    static SharedStopwatch fresh(const UUID &id)
    {
        return { id, std::nullopt, 0, {}, std::nullopt };
    }

    bool isRunning() const { return startedAt.has_value(); }
    bool isReset() const { return !isRunning() && banked == 0 && laps.empty(); }
    double elapsed(Date at) const;
    double currentLap(Date at) const;
    void toggle(Date at);
    // A run that would begin after the date: the wall clock was set back.
    bool startsAfter(Date at) const;
    // Moves the start of a run by a step of the wall clock, keeping the time elapsed.
    void shift(double seconds);
    void lap(Date at);
    // A running stopwatch is left alone: it must be paused first.
    void reset();
    std::vector<Lap> lapLengths() const;
    // The numbers of the fastest and the slowest lap; nothing without two distinct lengths.
    std::optional<std::pair<std::int64_t, std::int64_t>> fastestAndSlowest() const;
    // The first moment of the run at which the elapsed time reaches a whole step, 5 ms late, so a
    // tick lands just after the displayed figure changes.
    std::optional<Date> tickOrigin(double step) const;

    // The locale is an ICU identifier; empty means the user's.
    static std::string text(double elapsed, Precision precision, std::string_view locale);
    static std::array<std::string, 2> widest(Precision precision, std::string_view locale);

    friend bool operator==(const SharedStopwatch &, const SharedStopwatch &) = default;
};

// The value of the shared document "stopwatches": stopwatches of every app side by side, each app
// touching only the identifiers it knows.
struct SharedStopwatches
{
    static constexpr std::string_view documentName = "stopwatches";
    static constexpr std::int64_t currentVersion = 1;

    // The state of one of Tarnwick Jetty's stopwatch widgets, its option "run".
    struct JettyRun
    {
        std::optional<Date> startedAt;
        std::optional<double> banked;
        std::optional<std::vector<double>> laps;

        // Nothing when the text is not a JSON object or a key holds a value of the wrong type.
        static std::optional<JettyRun> decode(std::string_view text);
    };

    std::int64_t version = currentVersion;
    std::vector<SharedStopwatch> stopwatches;
    std::vector<std::string> imported;

    SharedStopwatches() = default;
    SharedStopwatches(std::vector<SharedStopwatch> stopwatches, std::vector<std::string> imported)
        : stopwatches(std::move(stopwatches))
        , imported(std::move(imported))
    {
    }

    // The stored one, or a fresh one for the identifier.
    SharedStopwatch stopwatch(const UUID &id) const;
    // A stopwatch left reset by the change leaves the document (or is never added); one that
    // was running keeps its entry, so a pause at zero (a start after the clock was set back)
    // loses nothing.
    void change(const UUID &id, const std::function<void(SharedStopwatch &)> &change);
    void adoptJettyWidgets(const std::vector<JettyWidgetRecord> &records, std::string_view app);

    // The import of older storage, passed as the document's `migrate`.
    static std::optional<SharedStopwatches> migrated();

    static std::optional<SharedStopwatches> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedStopwatches &, const SharedStopwatches &);
};

} // namespace tarnwick
