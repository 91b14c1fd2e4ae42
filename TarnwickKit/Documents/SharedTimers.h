#pragma once

#include <TarnwickKit/Day/DayTimeline.h>
#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class UserDefaults;

// One countdown timer shared by the family's apps. Every change takes the moment as an argument
// and reports whether it changed anything.
struct SharedTimer
{
    enum class Phase { running, paused, finished };

    // A running timer is due when its end date lies at most this far ahead.
    static constexpr double tickSlack = 0.01;

    UUID id;
    std::optional<std::string> label;
    double initialDuration = 0;
    double duration = 0;
    Phase phase = Phase::running;
    std::optional<Date> endDate;
    std::optional<double> pausedRemaining;
    Date createdAt;
    std::optional<Date> finishedAt;
    std::optional<UUID> ownerWidget;
    std::optional<std::string> ringer;

    // A new running timer; the caller chooses the length.
    static SharedTimer make(double duration, std::optional<std::string> label, Date now,
        std::optional<UUID> ownerWidget = std::nullopt, UUID id = UUID::random());

    bool isValid() const;
    double remaining(Date at) const;
    double overtime(Date at) const;
    double progress(Date at) const;
    std::int64_t remainingSeconds(Date at) const;
    std::int64_t overtimeSeconds(Date at) const;
    std::string clockText(Date at) const;
    bool hasReachedZero(Date at) const;
    bool isPastOvertime(Date at) const;
    // A running timer whose run would begin after the date: the wall clock was set back.
    bool startsAfter(Date at) const;
    // Dates a run whose clock reads `at` cannot have lived through: a run beginning later, or
    // a finish dated later (the run that finished it had its clock ahead).
    bool disagreesWith(Date at) const;
    // How a run whose clock reads `at` shows a timer that disagrees with it, never to be stored
    // for that reason: a run beginning later starts at `at` with its whole length; a finish dated
    // later, on a run that has begun and not ended at `at`, still runs to its end. None when the
    // dates agree, or when a later finish cannot be told from a clock set back.
    std::optional<SharedTimer> seenAt(Date at) const;
    static std::string clockText(std::int64_t seconds);

    bool pause(Date at);
    bool resume(Date at);
    bool restart(Date at);
    bool finish(Date at, std::string_view ringer);
    bool add(double seconds, Date at, double maximum);
    bool take(double seconds, Date at, double minimumLeft);
    // Moves a running timer's end by the seconds, keeping what is left.
    bool shift(double seconds);

    friend bool operator==(const SharedTimer &, const SharedTimer &);
};

std::string_view toString(SharedTimer::Phase phase);
std::optional<SharedTimer::Phase> phaseFromString(std::string_view text);

// The value of the shared document "timers".
struct SharedTimers
{
    static constexpr std::string_view documentName = "timers";
    static constexpr std::int64_t currentVersion = 1;
    // A finished timer stays visible until its end date lies more than this far behind.
    static constexpr double maximumOvertime = 3600;
    static constexpr std::size_t unownedLimit = 4;

    // The sibling apps whose older timers can be imported, by bundle identifier.
    enum class App { jetty, orrery };

    using Change = std::function<bool(SharedTimer &)>;
    using Provider = std::function<std::vector<SharedTimer>()>;

    std::int64_t version = currentVersion;
    std::vector<SharedTimer> timers;
    std::vector<std::string> imported;

    // The bundle identifier of this app, stored in the timers it rings for.
    static std::string ownRinger();

    std::optional<SharedTimer> timer(const UUID &id) const;
    std::optional<SharedTimer> timerOwnedBy(const UUID &widget) const;
    bool change(const UUID &id, const Change &change);
    void remove(const UUID &id);
    // Run as the mutation of the document's update, so exactly one app finishes (and rings for)
    // a due timer.
    std::vector<UUID> claimFinished(Date now, std::string_view ringer,
        const std::optional<std::set<UUID>> &among = std::nullopt);
    std::optional<SharedTimer> startUnowned(double duration, std::optional<std::string> label,
        Date now, std::optional<UUID> replacing, double maximum);
    // Moves the ends of this app's running timers by a step of the wall clock, so they keep the
    // time left they had before it; the timers named in `leaving` are not moved.
    bool shiftUnowned(double seconds, const std::set<UUID> &leaving = {});
    std::vector<SharedTimer> unownedTimers() const;
    bool hasRoomForUnowned() const;
    std::vector<SharedTimer> shown(Date at) const;
    bool clearUnownedOvertime(Date now);
    static std::vector<SharedTimer> mostUrgentFirst(std::vector<SharedTimer> timers);
    std::optional<SharedTimer> timerToShow(std::optional<UUID> preferring, Date at) const;
    std::vector<SharedTimer> timersToList(Date at, std::int64_t limit) const;
    std::optional<Date> nextEvent(Date after) const;

    // The import of the running app's older timers, once per app.
    static std::unique_ptr<SharedDocument<SharedTimers>> openDocument(
        App app, const Provider &earlier = {});
    void importLegacy(App app, const Provider &earlier = {});
    static std::vector<SharedTimer> earlierStorage(App app, const UserDefaults &defaults, Date now);
    static std::vector<SharedTimer> merged(const std::optional<std::string> &jettyWidgets,
        const std::optional<std::string> &orreryTimers, Date now);
    static std::optional<SharedTimer> jettyTimer(
        std::string_view run, const JettyWidgetRecord &record, Date now);
    void merge(const std::vector<SharedTimer> &incoming);

    static std::optional<SharedTimers> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedTimers &, const SharedTimers &);
};

// How the list will look when nobody acts, from one date until another, at most `limit` moments
// (at least 1). Free, since a moment of the list needs the list's type complete. Projected
// finishes carry an empty ringer.
std::vector<DayTimeline::Moment<SharedTimers>> ahead(
    const SharedTimers &timers, Date from, Date until, std::int64_t limit);

std::string_view bundleIdentifier(SharedTimers::App app);
std::optional<SharedTimers::App> timersAppFromString(std::string_view bundleIdentifier);

} // namespace tarnwick
