#include <TarnwickPlatform/Calendar/EvolutionComponents.h>

#include <TarnwickPlatform/Calendar/CalendarLibraries.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <set>

namespace tarnwick::EvolutionComponents {

namespace {

// Frees what libical-glib hands over in full.
struct ObjectReleaser
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using Owned = std::unique_ptr<T, ObjectReleaser>;

constexpr char identifierSeparator = ':';
constexpr int percentDone = 100;

std::optional<double> hexChannel(std::string_view digits)
{
    unsigned value = 0;
    for (const char digit : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(digit)))
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(g_ascii_xdigit_value(digit));
    }
    const double largest = std::pow(16.0, static_cast<double>(digits.size())) - 1;
    return value / largest;
}

std::optional<std::string> presentText(const char *text)
{
    if (!text || !*text)
        return std::nullopt;
    return validText(text);
}

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

EventStatus statusOf(ICalComponent *component)
{
    switch (libecal().i_cal_component_get_status(component)) {
    case I_CAL_STATUS_CONFIRMED:
        return EventStatus::confirmed;
    case I_CAL_STATUS_TENTATIVE:
        return EventStatus::tentative;
    case I_CAL_STATUS_CANCELLED:
        return EventStatus::canceled;
    default:
        return EventStatus::none;
    }
}

ParticipantStatus participationOf(ICalProperty *attendee)
{
    Owned<ICalParameter> parameter(
        libecal().i_cal_property_get_first_parameter(attendee, I_CAL_PARTSTAT_PARAMETER));
    if (!parameter)
        return ParticipantStatus::pending;
    switch (libecal().i_cal_parameter_get_partstat(parameter.get())) {
    case I_CAL_PARTSTAT_NEEDSACTION:
        return ParticipantStatus::pending;
    case I_CAL_PARTSTAT_ACCEPTED:
        return ParticipantStatus::accepted;
    case I_CAL_PARTSTAT_DECLINED:
        return ParticipantStatus::declined;
    case I_CAL_PARTSTAT_TENTATIVE:
        return ParticipantStatus::tentative;
    case I_CAL_PARTSTAT_DELEGATED:
        return ParticipantStatus::delegated;
    case I_CAL_PARTSTAT_COMPLETED:
        return ParticipantStatus::completed;
    case I_CAL_PARTSTAT_INPROCESS:
        return ParticipantStatus::inProcess;
    default:
        return ParticipantStatus::unknown;
    }
}

std::vector<EventStoreParticipant> attendeesOf(
    ICalComponent *component, const std::vector<std::string> &userAddresses)
{
    std::vector<EventStoreParticipant> attendees;
    for (Owned<ICalProperty> attendee(
             libecal().i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY));
         attendee; attendee.reset(
             libecal().i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY))) {
        const std::string address
            = normalisedAddress(libecal().i_cal_property_get_attendee(attendee.get()));
        EventStoreParticipant participant;
        participant.isCurrentUser = !address.empty()
            && std::find(userAddresses.begin(), userAddresses.end(), address)
                != userAddresses.end();
        participant.participantStatus = participationOf(attendee.get());
        attendees.push_back(participant);
    }
    return attendees;
}

std::optional<std::string> urlOf(ICalComponent *component)
{
    Owned<ICalProperty> url(
        libecal().i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY));
    return url ? presentText(libecal().i_cal_property_get_url(url.get())) : std::nullopt;
}

bool recurs(ICalComponent *component)
{
    for (const auto kind : { I_CAL_RRULE_PROPERTY, I_CAL_RDATE_PROPERTY }) {
        if (Owned<ICalProperty>(libecal().i_cal_component_get_first_property(component, kind)))
            return true;
    }
    return false;
}

std::optional<std::string> recurrenceIdOf(ICalComponent *component)
{
    Owned<ICalProperty> property(
        libecal().i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY));
    if (!property)
        return std::nullopt;
    Owned<ICalTime> time(libecal().i_cal_property_get_recurrenceid(property.get()));
    if (!time || libecal().i_cal_time_is_null_time(time.get()))
        return std::nullopt;
    gchar *text = libecal().i_cal_time_as_ical_string(time.get());
    std::string made = text ? text : "";
    g_free(text);
    return made;
}

// A RECURRENCE-ID;RANGE=THISANDFUTURE override: the occurrences after the one it names move as
// that one did, and take its length and fields.
struct MovedFromHereOn
{
    // The instant the occurrence it names was first meant for.
    double from;
    // Its new start less that instant.
    double shift;
    OccurrenceTemplate shared;
};

struct Expansion
{
    const OccurrenceTemplate *shared;
    ICalTimezone *local;
    // The moved occurrences of this event, by the start they were moved from.
    const std::set<double> *moved;
    // This event's overrides that move every later occurrence, by the instants they name.
    const std::vector<MovedFromHereOn> *movedFromHereOn;
    std::vector<EventStoreEvent> *found;
    Date windowStart;
    Date windowEnd;
    ExpansionBudget *budget;
    // The occurrences this event may show.
    std::size_t limit;
    // Set with the first occurrence: libical makes them all before handing out the first.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::size_t count = 0;
};

// Overlapping the half-open window; an occurrence without length counts at its start.
bool overlaps(const EventStoreEvent &event, Date windowStart, Date windowEnd)
{
    if (!event.startDate || !event.endDate)
        return false;
    return *event.startDate < windowEnd
        && (*event.endDate > windowStart
            || (*event.endDate <= *event.startDate && *event.startDate >= windowStart));
}

// The override whose range holds the occurrence first meant for `original`: the last one that
// names an earlier occurrence; overrides naming the occurrence itself replace it outright.
const MovedFromHereOn *movedFromHereOnAt(
    const std::vector<MovedFromHereOn> &overrides, Date original)
{
    const auto after = std::lower_bound(overrides.begin(), overrides.end(),
        original.secondsSince1970,
        [](const MovedFromHereOn &moved, double instant) { return moved.from < instant; });
    return after == overrides.begin() ? nullptr : &*std::prev(after);
}

EventStoreEvent occurrenceMovedFromHereOn(const MovedFromHereOn &moved, const ICalTime *start,
    Date original, ICalTimezone *local);

gboolean collectOccurrence(ICalComponent *component, ICalTime *start, ICalTime *end,
    gpointer data, GCancellable *, GError **)
{
    auto *expansion = static_cast<Expansion *>(data);
    if (!expansion->deadline)
        expansion->deadline = std::chrono::steady_clock::now() + expansion->budget->timePerEvent;
    const auto original = expansion->moved || expansion->movedFromHereOn
        ? dateOf(start, expansion->local)
        : std::nullopt;
    if (expansion->moved && original && expansion->moved->contains(original->secondsSince1970))
        return TRUE;
    const MovedFromHereOn *moved = expansion->movedFromHereOn && original
        ? movedFromHereOnAt(*expansion->movedFromHereOn, *original)
        : nullptr;
    EventStoreEvent made = moved
        ? occurrenceMovedFromHereOn(*moved, start, *original, expansion->local)
        : occurrence(*expansion->shared, component, start, end, expansion->local);
    if (overlaps(made, expansion->windowStart, expansion->windowEnd)) {
        // One past the event's share: the read leaves some of the window out.
        if (expansion->count == expansion->limit) {
            expansion->budget->cut = true;
            return FALSE;
        }
        expansion->found->push_back(std::move(made));
        ++expansion->count;
        expansion->budget->spend();
    }
    const bool inTime = !expansion->budget->isOutOfTime()
        && std::chrono::steady_clock::now() < *expansion->deadline;
    if (!inTime)
        expansion->budget->cut = true;
    return inTime;
}

bool isReadableTime(const ICalTime *time)
{
    return time && !libecal().i_cal_time_is_null_time(time)
        && libecal().i_cal_time_is_valid_time(time);
}

// The zone a property's time is in: UTC, its TZID found through the lookup, else local.
ICalTimezone *zoneOfProperty(ICalProperty *property, const ICalTime *time, ICalTimezone *local,
    ECalRecurResolveTimezoneCb resolveZone, gpointer resolveZoneData)
{
    if (libecal().i_cal_time_is_utc(time))
        return libecal().i_cal_timezone_get_utc_timezone();
    if (libecal().i_cal_time_is_date(time))
        return local;
    if (ICalTimezone *own = libecal().i_cal_time_get_timezone(time))
        return own;
    Owned<ICalParameter> tzid(
        libecal().i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER));
    if (tzid && resolveZone) {
        if (ICalTimezone *zone = resolveZone(
                libecal().i_cal_parameter_get_tzid(tzid.get()), resolveZoneData, nullptr, nullptr))
            return zone;
    }
    return local;
}

// The instant of a component's DTSTART, DTEND or RECURRENCE-ID.
std::optional<Date> propertyDateOf(ICalComponent *component, ICalPropertyKind kind,
    ICalTimezone *local, ECalRecurResolveTimezoneCb resolveZone, gpointer resolveZoneData)
{
    Owned<ICalProperty> property(libecal().i_cal_component_get_first_property(component, kind));
    if (!property)
        return std::nullopt;
    Owned<ICalTime> time(kind == I_CAL_DTSTART_PROPERTY ? libecal().i_cal_property_get_dtstart(property.get())
            : kind == I_CAL_DTEND_PROPERTY             ? libecal().i_cal_property_get_dtend(property.get())
                                                       : libecal().i_cal_property_get_recurrenceid(property.get()));
    if (!time || libecal().i_cal_time_is_null_time(time.get())
        || !libecal().i_cal_time_is_valid_time(time.get()))
        return std::nullopt;
    return instantIn(time.get(),
        zoneOfProperty(property.get(), time.get(), local, resolveZone, resolveZoneData));
}

// The zones a text defines itself, kept while its occurrences are read.
struct ZonesInText
{
    ICalComponent *calendar;
    std::map<std::string, Owned<ICalTimezone>> found;
};

ICalTimezone *zoneInText(const gchar *tzid, gpointer data, GCancellable *, GError **)
{
    if (!tzid || !*tzid)
        return nullptr;
    if (ICalTimezone *builtin = libecal().i_cal_timezone_get_builtin_timezone_from_tzid(tzid))
        return builtin;
    if (ICalTimezone *builtin = libecal().i_cal_timezone_get_builtin_timezone(tzid))
        return builtin;
    auto *zones = static_cast<ZonesInText *>(data);
    if (!zones->calendar)
        return nullptr;
    const auto known = zones->found.find(tzid);
    if (known != zones->found.end())
        return known->second.get();
    Owned<ICalTimezone> zone(libecal().i_cal_component_get_timezone(zones->calendar, tzid));
    // A zone whose rules libical could not expand in bounded time is refused, as if missing.
    if (zone && !isTameZone(zone.get()))
        zone.reset();
    return zones->found.emplace(tzid, std::move(zone)).first->second.get();
}

// The most a wall-clock time is away from UTC.
constexpr std::int64_t widestZoneOffset = 14 * 3600;
constexpr std::size_t lineLimit = 64 * 1024;
constexpr std::size_t textLimit = 64 * 1024 * 1024;
constexpr int secondsPerDay = 86'400;

// The fixed step of a rule's frequency in wall-clock seconds; none for months and years, whose
// walk from any start is short.
std::optional<std::int64_t> stepOf(ICalRecurrenceFrequency frequency)
{
    switch (frequency) {
    case I_CAL_SECONDLY_RECURRENCE:
        return 1;
    case I_CAL_MINUTELY_RECURRENCE:
        return 60;
    case I_CAL_HOURLY_RECURRENCE:
        return 3600;
    case I_CAL_DAILY_RECURRENCE:
        return secondsPerDay;
    case I_CAL_WEEKLY_RECURRENCE:
        return 7 * secondsPerDay;
    default:
        return std::nullopt;
    }
}

// The same for a rule: its frequency's step times its interval.
std::optional<std::int64_t> stepOf(ICalRecurrence *rule)
{
    const auto unit = stepOf(libecal().i_cal_recurrence_get_freq(rule));
    if (!unit)
        return std::nullopt;
    return *unit * std::max(1, static_cast<int>(libecal().i_cal_recurrence_get_interval(rule)));
}

// Seconds since 1970 of a time's fields as if it were UTC: within a day of the truth, for any
// year libical holds (its own conversion gives up before 1902).
std::int64_t fieldSeconds(const ICalTime *time)
{
    // Days from civil date, after Howard Hinnant's algorithm.
    const std::int64_t month = libecal().i_cal_time_get_month(time);
    const std::int64_t year = libecal().i_cal_time_get_year(time) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear
        = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + libecal().i_cal_time_get_day(time) - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146'097 + dayOfEra - 719'468;
    return days * secondsPerDay + libecal().i_cal_time_get_hour(time) * 3600
        + libecal().i_cal_time_get_minute(time) * 60 + libecal().i_cal_time_get_second(time);
}

void shiftProperty(ICalComponent *event, ICalPropertyKind kind, std::int64_t seconds)
{
    Owned<ICalProperty> property(libecal().i_cal_component_get_first_property(event, kind));
    if (!property)
        return;
    Owned<ICalTime> time(kind == I_CAL_DTSTART_PROPERTY
            ? libecal().i_cal_property_get_dtstart(property.get())
            : libecal().i_cal_property_get_dtend(property.get()));
    if (!time || libecal().i_cal_time_is_null_time(time.get()))
        return;
    // Set from the fields at once: libical's own adjustment walks month by month.
    const std::int64_t moved = fieldSeconds(time.get()) + seconds;
    const std::int64_t days = moved / secondsPerDay - (moved % secondsPerDay < 0 ? 1 : 0);
    const std::int64_t secondOfDay = moved - days * secondsPerDay;
    // Civil date from days, after Howard Hinnant's algorithm.
    const std::int64_t shifted = days + 719'468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const std::int64_t dayOfEra = shifted - era * 146'097;
    const std::int64_t yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex + (monthIndex < 10 ? 3 : -9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    libecal().i_cal_time_set_date(
        time.get(), static_cast<gint>(year), static_cast<gint>(month), static_cast<gint>(day));
    if (!libecal().i_cal_time_is_date(time.get()))
        libecal().i_cal_time_set_time(time.get(), static_cast<gint>(secondOfDay / 3600),
            static_cast<gint>(secondOfDay / 60 % 60), static_cast<gint>(secondOfDay % 60));
    // The property keeps its parameters (its zone among them).
    if (kind == I_CAL_DTSTART_PROPERTY)
        libecal().i_cal_property_set_dtstart(property.get(), time.get());
    else
        libecal().i_cal_property_set_dtend(property.get(), time.get());
}

bool hasByParts(ICalRecurrence *rule);

// An EXRULE counts from the event's start too: a counted event that has one keeps its start.
bool hasExclusionRule(ICalComponent *event)
{
    return Owned<ICalProperty>(libecal().i_cal_component_get_first_property(event, I_CAL_EXRULE_PROPERTY))
        != nullptr;
}

// The event's one RRULE with its rule; nothing when it has none or several.
std::pair<Owned<ICalProperty>, Owned<ICalRecurrence>> soleRuleOf(ICalComponent *event)
{
    Owned<ICalProperty> ruleProperty(
        libecal().i_cal_component_get_first_property(event, I_CAL_RRULE_PROPERTY));
    if (!ruleProperty
        || Owned<ICalProperty>(
            libecal().i_cal_component_get_next_property(event, I_CAL_RRULE_PROPERTY)))
        return {};
    Owned<ICalRecurrence> rule(libecal().i_cal_property_get_rrule(ruleProperty.get()));
    if (!rule)
        return {};
    return { std::move(ruleProperty), std::move(rule) };
}

bool startsOnADate(ICalComponent *event)
{
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
    return isReadableTime(start.get()) && libecal().i_cal_time_is_date(start.get());
}

// What the event's start may move by under the rule: whole steps, and on a date whole days too,
// as a date keeps no time of day: moved by a step that is not whole days, the rule's later steps
// would land on other dates. Nothing for a rule without a fixed step.
std::optional<std::int64_t> startMoveOf(ICalComponent *event, ICalRecurrence *rule)
{
    const auto step = stepOf(rule);
    if (!step || !startsOnADate(event))
        return step;
    return std::lcm(*step, std::int64_t { secondsPerDay });
}

// Whether the event's start may move by that many seconds to a later occurrence of the rule.
bool canMoveStart(ICalComponent *event, ICalRecurrence *rule, std::int64_t seconds)
{
    const auto step = stepOf(rule);
    const auto move = startMoveOf(event, rule);
    return !step || *step == *move || seconds % *move == 0;
}

// Moves the event's start (and end) by whole seconds of its fields, its count lessened by the
// occurrences passed over.
void moveStart(ICalComponent *event, ICalProperty *ruleProperty, ICalRecurrence *rule,
    std::int64_t seconds, int passedOver);

// libical walks a rule step by step from the event's start and cannot be stopped, so a rule that
// repeats every second from year 1 would never finish. Starting the walk whole steps later (on a
// date, whole days as well) gives the same occurrences from there on: a counted rule whose every
// step is one occurrence counts the steps passed over off its count.
//
// `reach` is how long before the window an occurrence may start and still be shown; `lateRoom` how
// much later than its fields read as UTC the start may happen.
void startNearWindow(ICalComponent *event, time_t windowStart, double reach, std::int64_t lateRoom)
{
    const auto [ruleProperty, rule] = soleRuleOf(event);
    if (!rule)
        return;
    const auto step = stepOf(rule.get());
    const auto move = startMoveOf(event, rule.get());
    const int count = libecal().i_cal_recurrence_get_count(rule.get());
    if (count > 0 && (hasByParts(rule.get()) || hasExclusionRule(event)))
        return;
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
    if (!step || !move || !start || libecal().i_cal_time_is_null_time(start.get()))
        return;
    const std::int64_t startSeconds = fieldSeconds(start.get());
    // An event lasting longer than its allowance of steps has more occurrences over the window
    // than are shown: walking from further back would only find those.
    const auto length = static_cast<std::int64_t>(std::clamp(
        std::ceil(reach), 0.0, static_cast<double>(*step) * (occurrenceLimitPerEvent + 1)));
    // Room for the event's own length and its zone's offset. Each second of room is a step walked
    // for a rule repeating every second.
    const std::int64_t gap
        = static_cast<std::int64_t>(windowStart) - startSeconds - length - lateRoom;
    if (gap <= *move)
        return;
    // Strictly before the window: libical hands out the start as an occurrence, though a rule that
    // filters its steps may not match it. A counted rule stops at its last occurrence at the
    // latest, which lies before the window too.
    const std::int64_t stepsPerMove = *move / *step;
    const std::int64_t before = (gap - 1) / *move;
    const std::int64_t moves = count > 0 ? std::min<std::int64_t>(before, (count - 1) / stepsPerMove) : before;
    if (moves > 0)
        moveStart(event, ruleProperty.get(), rule.get(), moves * *move,
            static_cast<int>(count > 0 ? moves * stepsPerMove : 0));
}

void moveStart(ICalComponent *event, ICalProperty *ruleProperty, ICalRecurrence *rule,
    std::int64_t seconds, int passedOver)
{
    if (passedOver > 0) {
        libecal().i_cal_recurrence_set_count(rule, libecal().i_cal_recurrence_get_count(rule) - passedOver);
        libecal().i_cal_property_set_rrule(ruleProperty, rule);
    }
    shiftProperty(event, I_CAL_DTSTART_PROPERTY, seconds);
    shiftProperty(event, I_CAL_DTEND_PROPERTY, seconds);
}

// Kinds compared as numbers: libical gives some (a PATCH) that its enum does not name.
bool isKind(ICalComponent *component, ICalComponentKind kind)
{
    return libecal().i_cal_component_kind(component) == static_cast<int>(kind);
}

// The longest each month can be, for rules that name days no month listed has.
constexpr int longestMonths[12] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

bool isLeapYear(std::int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(std::int64_t year, int month)
{
    return month == 2 && !isLeapYear(year) ? 28 : longestMonths[month - 1];
}

// A time whose fields name a real day and time of day, as RFC 5545 3.3.4 and 3.3.12 ask; libical
// reads the 56th month too, and works out an end there month by month, for seconds.
bool hasFieldsInRange(const ICalTime *time)
{
    const int month = libecal().i_cal_time_get_month(time);
    if (month < 1 || month > 12)
        return false;
    const int day = libecal().i_cal_time_get_day(time);
    if (day < 1 || day > daysInMonth(libecal().i_cal_time_get_year(time), month))
        return false;
    return libecal().i_cal_time_is_date(time)
        || (libecal().i_cal_time_get_hour(time) <= 23 && libecal().i_cal_time_get_minute(time) <= 59
            && libecal().i_cal_time_get_second(time) <= 60);
}

// RFC 5545 3.6.1: an event of a calendar without METHOD, as a store's are, has a DTSTART. One
// without (libical would walk its rule from its end, however far back), or with a start or end
// on no real day, is left out, as invalid.
bool isReadableEvent(ICalComponent *component)
{
    if (!isKind(component, I_CAL_VEVENT_COMPONENT))
        return false;
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(component));
    if (!isReadableTime(start.get()) || !hasFieldsInRange(start.get()))
        return false;
    Owned<ICalProperty> endProperty(
        libecal().i_cal_component_get_first_property(component, I_CAL_DTEND_PROPERTY));
    Owned<ICalTime> end(endProperty ? libecal().i_cal_property_get_dtend(endProperty.get()) : nullptr);
    return !end || libecal().i_cal_time_is_null_time(end.get()) || hasFieldsInRange(end.get());
}
// A walk that cannot start near the window (a counted rule that filters its steps, several rules,
// months and years) is refused when libical would make more occurrences than this on its way:
// about a tenth of a second of its time each ten thousand.
constexpr double walkLimit = 50'000;

using ByPart = gshort (*)(ICalRecurrence *, guint);

std::vector<int> byValues(ICalRecurrence *rule, ByPart part, guint size)
{
    std::vector<int> values;
    for (guint index = 0; index < size; ++index) {
        const gshort value = part(rule, index);
        if (value == I_CAL_RECURRENCE_ARRAY_MAX)
            break;
        values.push_back(value);
    }
    return values;
}

bool hasByParts(ICalRecurrence *rule)
{
    const std::pair<ByPart, guint> parts[] = {
        { libecal().i_cal_recurrence_get_by_second, I_CAL_BY_SECOND_SIZE },
        { libecal().i_cal_recurrence_get_by_minute, I_CAL_BY_MINUTE_SIZE },
        { libecal().i_cal_recurrence_get_by_hour, I_CAL_BY_HOUR_SIZE },
        { libecal().i_cal_recurrence_get_by_day, I_CAL_BY_DAY_SIZE },
        { libecal().i_cal_recurrence_get_by_month_day, I_CAL_BY_MONTHDAY_SIZE },
        { libecal().i_cal_recurrence_get_by_year_day, I_CAL_BY_YEARDAY_SIZE },
        { libecal().i_cal_recurrence_get_by_week_no, I_CAL_BY_WEEKNO_SIZE },
        { libecal().i_cal_recurrence_get_by_month, I_CAL_BY_MONTH_SIZE },
        { libecal().i_cal_recurrence_get_by_set_pos, I_CAL_BY_SETPOS_SIZE },
    };
    return std::any_of(std::begin(parts), std::end(parts),
        [rule](const auto &part) { return !byValues(rule, part.first, part.second).empty(); });
}

// February 30th and the like: libical would search every step until it gives up, in years.
bool monthDaysCanMatch(ICalRecurrence *rule)
{
    const auto months
        = byValues(rule, libecal().i_cal_recurrence_get_by_month, I_CAL_BY_MONTH_SIZE);
    const auto days
        = byValues(rule, libecal().i_cal_recurrence_get_by_month_day, I_CAL_BY_MONTHDAY_SIZE);
    if (months.empty() || days.empty())
        return true;
    return std::any_of(months.begin(), months.end(), [&days](int month) {
        return month >= 1 && month <= 12
            && std::any_of(days.begin(), days.end(), [month](int day) {
                   return day != 0 && std::abs(day) <= longestMonths[month - 1];
               });
    });
}

// The event's rules: those that add occurrences, and unless asked otherwise those that take them away.
std::vector<Owned<ICalRecurrence>> rulesOf(ICalComponent *event,
    std::initializer_list<ICalPropertyKind> kinds = { I_CAL_RRULE_PROPERTY, I_CAL_EXRULE_PROPERTY })
{
    std::vector<Owned<ICalRecurrence>> rules;
    for (const auto kind : kinds) {
        for (Owned<ICalProperty> property(libecal().i_cal_component_get_first_property(event, kind));
             property;
             property.reset(libecal().i_cal_component_get_next_property(event, kind))) {
            if (ICalRecurrence *rule = kind == I_CAL_RRULE_PROPERTY
                    ? libecal().i_cal_property_get_rrule(property.get())
                    : libecal().i_cal_property_get_exrule(property.get()))
                rules.emplace_back(rule);
        }
    }
    return rules;
}

// The longest and shortest a rule's step can be, in seconds: months and years at their longest
// or shortest.
std::optional<std::int64_t> stepOf(ICalRecurrence *rule, bool longest)
{
    if (const auto step = stepOf(rule))
        return step;
    const std::int64_t interval = std::max(1, static_cast<int>(libecal().i_cal_recurrence_get_interval(rule)));
    switch (libecal().i_cal_recurrence_get_freq(rule)) {
    case I_CAL_MONTHLY_RECURRENCE:
        return (longest ? 31 : 28) * secondsPerDay * interval;
    case I_CAL_YEARLY_RECURRENCE:
        return (longest ? 366 : 365) * secondsPerDay * interval;
    default:
        return std::nullopt;
    }
}

// The most occurrences one step of a rule can make (RFC 5545 3.3.10): the lists finer than its
// frequency multiply it, a month's or a year's days at most.
double occurrencesPerStep(ICalRecurrence *rule)
{
    const auto frequency = libecal().i_cal_recurrence_get_freq(rule);
    const auto sizeOf = [rule](ByPart part, guint size) {
        return static_cast<double>(byValues(rule, part, size).size());
    };
    const auto listed = [](double size) { return std::max(1.0, size); };
    const double monthDays = sizeOf(libecal().i_cal_recurrence_get_by_month_day, I_CAL_BY_MONTHDAY_SIZE);
    const double weekDays = sizeOf(libecal().i_cal_recurrence_get_by_day, I_CAL_BY_DAY_SIZE);
    // Each weekday listed falls up to five times in a month.
    const double daysOfMonth = monthDays > 0 ? monthDays : std::min(31.0, listed(5 * weekDays));
    double days = 1;
    if (frequency == I_CAL_WEEKLY_RECURRENCE) {
        days = listed(weekDays);
    } else if (frequency == I_CAL_MONTHLY_RECURRENCE) {
        days = daysOfMonth;
    } else if (frequency == I_CAL_YEARLY_RECURRENCE) {
        const double yearDays = sizeOf(libecal().i_cal_recurrence_get_by_year_day, I_CAL_BY_YEARDAY_SIZE);
        const double weeks = sizeOf(libecal().i_cal_recurrence_get_by_week_no, I_CAL_BY_WEEKNO_SIZE);
        const double months = sizeOf(libecal().i_cal_recurrence_get_by_month, I_CAL_BY_MONTH_SIZE);
        const bool daysListed = monthDays > 0 || weekDays > 0;
        days = yearDays > 0 ? yearDays
            : weeks > 0     ? weeks * (weekDays > 0 ? weekDays : 7)
                            : (months > 0 ? months : daysListed ? 12 : 1) * daysOfMonth;
        days = std::min(days, 366.0);
    }
    double made = days;
    if (frequency > I_CAL_HOURLY_RECURRENCE)
        made *= listed(sizeOf(libecal().i_cal_recurrence_get_by_hour, I_CAL_BY_HOUR_SIZE));
    if (frequency > I_CAL_MINUTELY_RECURRENCE)
        made *= listed(sizeOf(libecal().i_cal_recurrence_get_by_minute, I_CAL_BY_MINUTE_SIZE));
    if (frequency > I_CAL_SECONDLY_RECURRENCE)
        made *= listed(sizeOf(libecal().i_cal_recurrence_get_by_second, I_CAL_BY_SECOND_SIZE));
    return made;
}

// How many of a rule's steps hold a read's allowance of its occurrences.
double stepsForAllowance(ICalRecurrence *rule)
{
    return std::ceil(static_cast<double>(occurrenceLimitPerEvent + 1) / occurrencesPerStep(rule));
}

// How long before the window a repeating event's occurrences are worth walking: the span of its
// rules' longest steps that holds an allowance of occurrences, as more of them than that cannot
// be shown. Nothing for an event without rules, whose occurrences it lists itself.
std::optional<double> walkAllowanceOf(ICalComponent *event)
{
    std::optional<double> allowance;
    for (const auto &rule : rulesOf(event, { I_CAL_RRULE_PROPERTY })) {
        if (const auto step = stepOf(rule.get(), true))
            allowance = std::max(allowance.value_or(0.0),
                static_cast<double>(*step) * stepsForAllowance(rule.get()));
    }
    return allowance;
}

// The shortest span of the event's fixed steps that holds an allowance of occurrences, in
// seconds: libical makes every occurrence of the window before handing out the first, however
// many rules it merges, and sorts those of one day more slowly the more there are.
std::optional<std::int64_t> finestAllowanceOf(ICalComponent *event)
{
    std::optional<std::int64_t> finest;
    for (const auto &rule : rulesOf(event, { I_CAL_RRULE_PROPERTY })) {
        if (const auto step = stepOf(rule.get())) {
            const auto allowance
                = static_cast<std::int64_t>(static_cast<double>(*step) * stepsForAllowance(rule.get()));
            finest = std::min(finest.value_or(allowance), allowance);
        }
    }
    return finest;
}

// Whether libical can expand the rules of the event, which has a start, over the window in bounded
// time. Not: a rule finer than a minute that also filters (every second of a February 30th), a
// rule that cannot match, or a walk that cannot start near the window and makes too many
// occurrences on its way there: several rules, which no single later start can stand for, an
// exclusion rule alone, a counted rule that filters or multiplies its steps, and a rule of months
// or years with many days each.
bool isWalkable(ICalComponent *event, time_t windowEnd)
{
    const auto rules = rulesOf(event);
    if (rules.empty())
        return true;
    for (const auto &rule : rules) {
        const auto frequency = libecal().i_cal_recurrence_get_freq(rule.get());
        if (frequency == I_CAL_NO_RECURRENCE || frequency == I_CAL_SECONDLY_RECURRENCE) {
            if (hasByParts(rule.get()))
                return false;
        }
        if (!monthDaysCanMatch(rule.get()))
            return false;
    }
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
    const std::int64_t startSeconds = fieldSeconds(start.get());
    // Only a lone RRULE has its start moved: an EXRULE alone is walked from the event's start.
    const bool lone = rules.size() == 1 && soleRuleOf(event).second;
    double made = 0;
    for (const auto &rule : rules) {
        const int count = libecal().i_cal_recurrence_get_count(rule.get());
        // A lone rule of a fixed step starts its walk near the window, uncounted or one
        // occurrence a step.
        if (lone && stepOf(rule.get()) && (count <= 0 || !hasByParts(rule.get())))
            continue;
        const auto step = stepOf(rule.get(), false);
        if (!step)
            continue;
        const double steps = std::max(0.0, static_cast<double>(windowEnd - startSeconds)) / *step + 1;
        const double walked = steps * occurrencesPerStep(rule.get());
        made += count > 0 ? std::min(walked, static_cast<double>(count)) : walked;
    }
    return made <= walkLimit;
}

bool isSubDaily(ICalRecurrenceFrequency frequency)
{
    return frequency == I_CAL_SECONDLY_RECURRENCE || frequency == I_CAL_MINUTELY_RECURRENCE
        || frequency == I_CAL_HOURLY_RECURRENCE;
}

// A day of the civil calendar, walked one at a time.
struct CivilDay
{
    std::int64_t year;
    int month;
    int day;
    // 1 for Sunday to 7 for Saturday, as libical counts.
    int weekday;
    int dayOfYear;

    int daysInYear() const { return isLeapYear(year) ? 366 : 365; }

    // The day whose fields read `seconds` as UTC.
    static CivilDay of(std::int64_t seconds)
    {
        const std::int64_t days = seconds / secondsPerDay - (seconds % secondsPerDay < 0 ? 1 : 0);
        // 1 January 1970 was a Thursday.
        CivilDay made { 1970, 1, 1, static_cast<int>(((days % 7) + 7 + 4) % 7) + 1, 1 };
        // Whole 400-year cycles first, then years, then days.
        made.year += days / 146'097 * 400;
        std::int64_t left = days % 146'097;
        if (left < 0) {
            left += 146'097;
            made.year -= 400;
        }
        while (left >= made.daysInYear()) {
            left -= made.daysInYear();
            ++made.year;
        }
        for (int ahead = 0; ahead < left; ++ahead)
            made.advanceInYear();
        return made;
    }

    void advanceInYear()
    {
        ++dayOfYear;
        if (++day > daysInMonth(year, month)) {
            day = 1;
            ++month;
        }
    }

    void advance()
    {
        weekday = weekday % 7 + 1;
        if (dayOfYear == daysInYear()) {
            *this = { year + 1, 1, 1, weekday, 1 };
            return;
        }
        advanceInYear();
    }
};

// RFC 5545 3.3.10: a rule's BYMONTH, BYMONTHDAY, BYYEARDAY and BYDAY, the days it may fall on.
struct DayFilters
{
    std::vector<int> months;
    std::vector<int> monthDays;
    std::vector<int> yearDays;
    std::vector<int> weekdays;

    explicit DayFilters(ICalRecurrence *rule)
        : months(byValues(rule, libecal().i_cal_recurrence_get_by_month, I_CAL_BY_MONTH_SIZE))
        , monthDays(byValues(rule, libecal().i_cal_recurrence_get_by_month_day, I_CAL_BY_MONTHDAY_SIZE))
        , yearDays(byValues(rule, libecal().i_cal_recurrence_get_by_year_day, I_CAL_BY_YEARDAY_SIZE))
        , weekdays(byValues(rule, libecal().i_cal_recurrence_get_by_day, I_CAL_BY_DAY_SIZE))
    {
    }

    bool any() const { return !months.empty() || !monthDays.empty() || !yearDays.empty() || !weekdays.empty(); }
    // A weekday with an ordinal ("1MO"), which only rules of months and years may have.
    bool hasOrdinalWeekday() const
    {
        return std::ranges::any_of(weekdays, [](int value) { return std::abs(value) / 8 != 0; });
    }

    bool allows(const CivilDay &day) const
    {
        const auto listed = [](const std::vector<int> &values, int value, int fromEnd) {
            return values.empty() || std::ranges::any_of(values, [=](int listed) {
                return listed == value || listed == value - fromEnd - 1;
            });
        };
        return listed(months, day.month, 12) && listed(monthDays, day.day, daysInMonth(day.year, day.month))
            && listed(yearDays, day.dayOfYear, day.daysInYear())
            && (weekdays.empty() || std::ranges::find(weekdays, day.weekday) != weekdays.end());
    }
};

// Steps of `step` seconds from the start of day 0 that fall on day `day`: one at least, a step
// being shorter than a day.
std::int64_t stepsOnDay(std::int64_t day, std::int64_t step)
{
    const auto stepsBefore = [step](std::int64_t seconds) { return (seconds + step - 1) / step; };
    return stepsBefore((day + 1) * secondsPerDay) - stepsBefore(day * secondsPerDay);
}

// How often a walk of days looks at the read's time.
constexpr std::int64_t daysBetweenTimeChecks = 4096;

// RFC 5545 3.3.10: a counted rule finer than a day on a date, limited to some days, has the dates of
// its first COUNT steps on those days, the start counting as the first whether allowed or not.
// Every day has a step, so those are the allowed dates up to the one its last counted step falls
// on: worked out day by day from the start to there, or to the window's end when it reaches past
// it, and written as that end date. False when the read's time ran out first.
bool endCountedRuleOnItsDate(ICalRecurrence *rule, const ICalTime *start, std::int64_t windowEnd,
    const std::function<bool()> &outOfTime)
{
    const DayFilters filters(rule);
    const std::int64_t step = *stepOf(rule);
    const std::int64_t startFields = fieldSeconds(start);
    std::int64_t left = libecal().i_cal_recurrence_get_count(rule);
    CivilDay day = CivilDay::of(startFields);
    // The start, then the steps of its day after it if the day is allowed.
    left -= filters.allows(day) ? stepsOnDay(0, step) : 1;
    std::int64_t dayNumber = 0;
    while (left > 0) {
        if (startFields + dayNumber * secondsPerDay > windowEnd) {
            // Reaching past the window, it ends there as an uncounted rule would.
            libecal().i_cal_recurrence_set_count(rule, 0);
            return true;
        }
        if (dayNumber % daysBetweenTimeChecks == 0 && outOfTime())
            return false;
        ++dayNumber;
        day.advance();
        if (filters.allows(day))
            left -= stepsOnDay(dayNumber, step);
    }
    Owned<ICalTime> until(libecal().i_cal_time_clone(start));
    libecal().i_cal_time_set_date(until.get(), static_cast<gint>(day.year), day.month, day.day);
    libecal().i_cal_recurrence_set_until(rule, until.get());
    libecal().i_cal_recurrence_set_count(rule, 0);
    return true;
}

// Whether the rule finer than a day, on a date, has its counted dates worked out day by day: it
// is limited to days, by those parts alone that name them.
bool countsOnAllowedDays(ICalRecurrence *rule)
{
    const DayFilters filters(rule);
    return libecal().i_cal_recurrence_get_count(rule) > 0 && filters.any() && !filters.hasOrdinalWeekday()
        && byValues(rule, libecal().i_cal_recurrence_get_by_set_pos, I_CAL_BY_SETPOS_SIZE).empty()
        && byValues(rule, libecal().i_cal_recurrence_get_by_week_no, I_CAL_BY_WEEKNO_SIZE).empty();
}

// What keeping a rule to dates did.
enum class DateKeeping { unchanged, changed, outOfTime };

// A rule of an event that starts on a date, kept to dates. RFC 5545 3.3.10: its BYSECOND,
// BYMINUTE and BYHOUR are ignored (libical spins on them before its first occurrence), and a step
// shorter than a day reaches every date, each once (libical hands the date out again at every
// step), a counted one up to its last step's date. A step of whole days is that many days; a
// longer one is walked as it is, each step on a date of its own.
DateKeeping keepRuleToDates(ICalRecurrence *rule, const ICalTime *start, std::int64_t windowEnd,
    const std::function<bool()> &outOfTime)
{
    bool changed = false;
    const struct {
        ByPart get;
        void (*set)(ICalRecurrence *, guint, gshort);
        guint size;
    } timeParts[] = {
        { libecal().i_cal_recurrence_get_by_second, libecal().i_cal_recurrence_set_by_second, I_CAL_BY_SECOND_SIZE },
        { libecal().i_cal_recurrence_get_by_minute, libecal().i_cal_recurrence_set_by_minute, I_CAL_BY_MINUTE_SIZE },
        { libecal().i_cal_recurrence_get_by_hour, libecal().i_cal_recurrence_set_by_hour, I_CAL_BY_HOUR_SIZE },
    };
    for (const auto &part : timeParts) {
        for (guint index = 0; index < part.size && part.get(rule, index) != I_CAL_RECURRENCE_ARRAY_MAX; ++index) {
            part.set(rule, index, I_CAL_RECURRENCE_ARRAY_MAX);
            changed = true;
        }
    }
    const auto unchangedSteps = changed ? DateKeeping::changed : DateKeeping::unchanged;
    if (!isSubDaily(libecal().i_cal_recurrence_get_freq(rule)))
        return unchangedSteps;
    const std::int64_t step = *stepOf(rule);
    if (step > secondsPerDay && step % secondsPerDay != 0)
        return unchangedSteps;
    if (step < secondsPerDay) {
        const int count = libecal().i_cal_recurrence_get_count(rule);
        if (countsOnAllowedDays(rule)) {
            if (!endCountedRuleOnItsDate(rule, start, windowEnd, outOfTime))
                return DateKeeping::outOfTime;
        } else if (count > 0) {
            // The dates its counted steps reach from the start of the first.
            libecal().i_cal_recurrence_set_count(
                rule, static_cast<gint>((count - 1) * step / secondsPerDay + 1));
        }
    }
    libecal().i_cal_recurrence_set_freq(rule, I_CAL_DAILY_RECURRENCE);
    libecal().i_cal_recurrence_set_interval(
        rule, static_cast<gshort>(std::max<std::int64_t>(1, step / secondsPerDay)));
    return DateKeeping::changed;
}

// The event's rules kept to dates when it starts on one; false when the read's time ran out first.
bool keepRulesToDates(ICalComponent *event, std::int64_t windowEnd, const std::function<bool()> &outOfTime)
{
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
    if (!isReadableTime(start.get()) || !libecal().i_cal_time_is_date(start.get()))
        return true;
    for (const auto kind : { I_CAL_RRULE_PROPERTY, I_CAL_EXRULE_PROPERTY }) {
        for (Owned<ICalProperty> property(libecal().i_cal_component_get_first_property(event, kind));
             property; property.reset(libecal().i_cal_component_get_next_property(event, kind))) {
            const bool isRule = kind == I_CAL_RRULE_PROPERTY;
            Owned<ICalRecurrence> rule(isRule ? libecal().i_cal_property_get_rrule(property.get())
                                              : libecal().i_cal_property_get_exrule(property.get()));
            if (!rule)
                continue;
            const auto kept = keepRuleToDates(rule.get(), start.get(), windowEnd, outOfTime);
            if (kept == DateKeeping::outOfTime)
                return false;
            if (kept == DateKeeping::unchanged)
                continue;
            if (isRule)
                libecal().i_cal_property_set_rrule(property.get(), rule.get());
            else
                libecal().i_cal_property_set_exrule(property.get(), rule.get());
        }
    }
    return true;
}

// What a rule finer than a day that limits its days leaves libical to walk: its search for the
// next allowed day goes step by step and cannot be stopped, for ever when no day is allowed.
enum class DayLimitedWalk {
    // No such limits, or allowed days close enough together that the walk stays short.
    short_,
    // No day allowed from the walk's start to the window's end: the rule has nothing in it.
    emptyInWindow,
    // Allowed days too far apart before the window's end or after it, or a weekday with an
    // ordinal, which only rules of months and years may have.
    tooLong,
};

DayLimitedWalk dayLimitedWalkOf(ICalRecurrence *rule, std::int64_t walkStart, std::int64_t windowEnd)
{
    const DayFilters filters(rule);
    if (!isSubDaily(libecal().i_cal_recurrence_get_freq(rule)) || !filters.any())
        return DayLimitedWalk::short_;
    if (filters.hasOrdinalWeekday())
        return DayLimitedWalk::tooLong;
    // The longest run of days without an allowed one libical may walk through.
    const auto longestRun = static_cast<std::int64_t>(walkLimit) * *stepOf(rule) / secondsPerDay;
    CivilDay day = CivilDay::of(walkStart);
    const std::int64_t windowDays = (windowEnd - walkStart) / secondsPerDay + 1;
    bool allowedInWindow = false;
    std::int64_t run = 0;
    std::int64_t longestRunWalked = 0;
    for (std::int64_t walked = 0; walked <= windowDays; ++walked, day.advance()) {
        run = filters.allows(day) ? 0 : run + 1;
        allowedInWindow = allowedInWindow || run == 0;
        longestRunWalked = std::max(longestRunWalked, run);
    }
    if (!allowedInWindow)
        return DayLimitedWalk::emptyInWindow;
    if (longestRunWalked > longestRun)
        return DayLimitedWalk::tooLong;
    // libical searches on to the first allowed day after the window.
    for (; run <= longestRun; ++run, day.advance()) {
        if (filters.allows(day))
            return DayLimitedWalk::short_;
    }
    return DayLimitedWalk::tooLong;
}

// Keeps libical from searching far for the next day the event's rules allow: a rule with nothing
// in the window is left out of this read's copy of the event, which then shows its other
// occurrences. False when a rule would still make libical walk too long.
bool keepDayLimitedWalksShort(ICalComponent *event, std::int64_t windowEnd)
{
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
    const std::int64_t walkStart = fieldSeconds(start.get());
    for (const auto kind : { I_CAL_RRULE_PROPERTY, I_CAL_EXRULE_PROPERTY }) {
        std::vector<Owned<ICalProperty>> empty;
        for (Owned<ICalProperty> property(libecal().i_cal_component_get_first_property(event, kind));
             property; property.reset(libecal().i_cal_component_get_next_property(event, kind))) {
            Owned<ICalRecurrence> rule(kind == I_CAL_RRULE_PROPERTY
                    ? libecal().i_cal_property_get_rrule(property.get())
                    : libecal().i_cal_property_get_exrule(property.get()));
            if (!rule)
                continue;
            switch (dayLimitedWalkOf(rule.get(), walkStart, windowEnd)) {
            case DayLimitedWalk::short_:
                break;
            case DayLimitedWalk::emptyInWindow:
                g_object_ref(property.get());
                empty.emplace_back(property.get());
                break;
            case DayLimitedWalk::tooLong:
                return false;
            }
        }
        for (const auto &property : empty)
            libecal().i_cal_component_remove_property(event, property.get());
    }
    return true;
}

int utcOffsetAt(ICalTimezone *zone, std::int64_t instant)
{
    Owned<ICalTime> time(libecal().i_cal_time_new_from_timet_with_zone(
        static_cast<time_t>(instant), FALSE, libecal().i_cal_timezone_get_utc_timezone()));
    return libecal().i_cal_timezone_get_utc_offset_of_utc_time(zone, time.get(), nullptr);
}

// RFC 5545 3.3.5: a wall-clock time that occurs twice is the first, one that a clock change
// skips is read with the offset from before the change. libical takes standard time for the
// first and the offset after the change for the second.
std::int64_t instantOfWallClock(std::int64_t wall, ICalTimezone *zone)
{
    const int before = utcOffsetAt(zone, wall - secondsPerDay);
    const int after = utcOffsetAt(zone, wall + secondsPerDay);
    const int larger = std::max(before, after);
    const int smaller = std::min(before, after);
    if (utcOffsetAt(zone, wall - larger) == larger)
        return wall - larger;
    if (smaller != larger && utcOffsetAt(zone, wall - smaller) == smaller)
        return wall - smaller;
    return wall - before;
}

// The zone a time from libical's expansion is in.
ICalTimezone *zoneOfTime(const ICalTime *time, ICalTimezone *local)
{
    if (libecal().i_cal_time_is_utc(time))
        return libecal().i_cal_timezone_get_utc_timezone();
    if (!libecal().i_cal_time_is_date(time) && libecal().i_cal_time_get_timezone(time))
        return libecal().i_cal_time_get_timezone(time);
    return local;
}

// libical's parser slows with the square of a line's length (a 10 MB line takes it seconds):
// longer lines are cut, which only a text far beyond any real event's has.
std::string withLinesCut(std::string_view text)
{
    std::string cut;
    cut.reserve(std::min(text.size(), textLimit));
    std::size_t lineStart = 0;
    while (lineStart < text.size() && cut.size() < textLimit) {
        std::size_t lineEnd = text.find('\n', lineStart);
        lineEnd = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        const auto line = text.substr(lineStart, lineEnd - lineStart);
        if (line.size() > lineLimit) {
            cut.append(line.substr(0, lineLimit));
            cut.append("\r\n");
        } else {
            cut.append(line);
        }
        lineStart = lineEnd;
    }
    return cut;
}

// A text libical cannot read as a whole (an event left open, say): each event read alone.
std::vector<Owned<ICalComponent>> eventsOneByOne(const std::string &text)
{
    constexpr std::string_view begin = "BEGIN:VEVENT";
    constexpr std::string_view finish = "END:VEVENT";
    std::vector<Owned<ICalComponent>> events;
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
        const std::size_t close = text.find(finish, at);
        if (close == std::string::npos)
            break;
        const std::size_t next = text.find(begin, at + 1);
        if (next != std::string::npos && next < close)
            continue;
        const std::string piece = text.substr(at, close + finish.size() - at) + "\r\n";
        if (ICalComponent *event = libecal().i_cal_component_new_from_string(piece.c_str()))
            events.emplace_back(event);
    }
    return events;
}

} // namespace

std::string normalisedAddress(const char *address)
{
    std::string text = validText(address);
    if (lowercased(text.substr(0, 7)) == "mailto:")
        text.erase(0, 7);
    return lowercased(text);
}

std::string validText(const char *text)
{
    if (!text)
        return {};
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    gchar *valid = g_utf8_make_valid(text, -1);
    std::string made = valid;
    g_free(valid);
    return made;
}

time_t boundedSeconds(Date date, bool up)
{
    constexpr double firstSecondOfYearOne = -62'135'596'800.0;
    constexpr double lastSecondOfYear9999 = 253'402'300'799.0;
    const double seconds = date.secondsSince1970;
    if (std::isnan(seconds))
        return 0;
    const double rounded = up ? std::ceil(seconds) : std::floor(seconds);
    return static_cast<time_t>(std::clamp(rounded, firstSecondOfYearOne, lastSecondOfYear9999));
}

std::optional<EventStoreColor> colorFromText(const char *text)
{
    if (!text || text[0] != '#')
        return std::nullopt;
    const std::string_view digits(text + 1);
    if (digits.empty() || digits.size() % 3 != 0 || digits.size() > 12)
        return std::nullopt;
    const std::size_t width = digits.size() / 3;
    const auto red = hexChannel(digits.substr(0, width));
    const auto green = hexChannel(digits.substr(width, width));
    const auto blue = hexChannel(digits.substr(2 * width, width));
    if (!red || !green || !blue)
        return std::nullopt;
    return EventStoreColor { *red, *green, *blue, 1 };
}

EventStoreCalendar calendarOf(ESource *source, const char *extension)
{
    EventStoreCalendar calendar;
    calendar.identifier = validText(libecal().e_source_get_uid(source));
    calendar.title = validText(libecal().e_source_get_display_name(source));
    if (libecal().e_source_has_extension(source, extension)) {
        auto *selectable
            = static_cast<ESourceSelectable *>(libecal().e_source_get_extension(source, extension));
        gchar *color = libecal().e_source_selectable_dup_color(selectable);
        calendar.color = colorFromText(color);
        g_free(color);
    }
    return calendar;
}

ICalTimezone *localZone()
{
    if (const char *name = std::getenv("TZ"); name && *name) {
        if (*name == ':')
            ++name;
        if (ICalTimezone *zone = libecal().i_cal_timezone_get_builtin_timezone(name))
            return zone;
    }
    if (ICalTimezone *zone = libecal().e_cal_util_get_system_timezone())
        return zone;
    return libecal().i_cal_timezone_get_utc_timezone();
}

Date instantIn(const ICalTime *time, ICalTimezone *zone)
{
    const std::int64_t wall = fieldSeconds(time);
    if (!zone || zone == libecal().i_cal_timezone_get_utc_timezone())
        return Date { static_cast<double>(wall) };
    return Date { static_cast<double>(instantOfWallClock(wall, zone)) };
}

std::optional<Date> dateOf(const ICalTime *time, ICalTimezone *local)
{
    if (!time || libecal().i_cal_time_is_null_time(time)
        || !libecal().i_cal_time_is_valid_time(time))
        return std::nullopt;
    return instantIn(time, zoneOfTime(time, local));
}

bool isTameZone(ICalTimezone *zone)
{
    Owned<ICalComponent> definition(libecal().i_cal_timezone_get_component(zone));
    if (!definition)
        return true;
    for (Owned<ICalComponent> observance(
             libecal().i_cal_component_get_first_component(definition.get(), I_CAL_ANY_COMPONENT));
         observance; observance.reset(libecal().i_cal_component_get_next_component(
                         definition.get(), I_CAL_ANY_COMPONENT))) {
        for (const auto &rule : rulesOf(observance.get())) {
            const auto frequency = libecal().i_cal_recurrence_get_freq(rule.get());
            if (frequency != I_CAL_MONTHLY_RECURRENCE && frequency != I_CAL_YEARLY_RECURRENCE)
                return false;
        }
    }
    return true;
}

OccurrenceTemplate occurrenceTemplate(ICalComponent *component, const std::string &sourceUid,
    const std::optional<EventStoreCalendar> &calendar,
    const std::vector<std::string> &userAddresses)
{
    OccurrenceTemplate shared;
    shared.sourceUid = sourceUid;
    shared.userAddresses = userAddresses;
    shared.recurs = recurs(component);
    EventStoreEvent &event = shared.event;
    event.calendarItemIdentifier
        = sourceUid + identifierSeparator + validText(libecal().i_cal_component_get_uid(component));
    event.eventIdentifier = event.calendarItemIdentifier;
    event.title = presentText(libecal().i_cal_component_get_summary(component));
    event.location = presentText(libecal().i_cal_component_get_location(component));
    event.url = urlOf(component);
    event.notes = presentText(libecal().i_cal_component_get_description(component));
    event.calendar = calendar;
    event.status = statusOf(component);
    event.attendees = attendeesOf(component, userAddresses);
    return shared;
}

namespace {

OccurrenceLength lengthOf(ICalDuration *duration)
{
    const std::int64_t sign = libecal().i_cal_duration_is_neg(duration) ? -1 : 1;
    OccurrenceLength length;
    length.nominalDays = sign
        * (std::int64_t { libecal().i_cal_duration_get_weeks(duration) } * 7
            + libecal().i_cal_duration_get_days(duration));
    length.exactSeconds = static_cast<double>(sign
        * (std::int64_t { libecal().i_cal_duration_get_hours(duration) } * 3600
            + std::int64_t { libecal().i_cal_duration_get_minutes(duration) } * 60
            + libecal().i_cal_duration_get_seconds(duration)));
    return length;
}

// The end of an occurrence starting at `start`, whose fields read `wall` on its zone's clock: whole
// days on that clock, then exact seconds, so a clock change inside it never moves its end onto
// its start.
Date endAfter(const OccurrenceLength &length, Date start, std::int64_t wall, ICalTimezone *zone)
{
    Date end = start;
    if (length.nominalDays != 0) {
        const std::int64_t endWall = wall + length.nominalDays * secondsPerDay;
        end = zone == libecal().i_cal_timezone_get_utc_timezone()
            ? Date { static_cast<double>(endWall) }
            : Date { static_cast<double>(instantOfWallClock(endWall, zone)) };
    }
    return end.adding(length.exactSeconds);
}

// RFC 5545 3.8.5.2: a period's occurrence lasts until the period's end, or for its duration.
std::map<double, Date> periodEndsOf(ICalComponent *component, ICalTimezone *local,
    ECalRecurResolveTimezoneCb resolveZone, gpointer resolveZoneData)
{
    std::map<double, Date> ends;
    for (Owned<ICalProperty> property(
             libecal().i_cal_component_get_first_property(component, I_CAL_RDATE_PROPERTY));
         property; property.reset(
             libecal().i_cal_component_get_next_property(component, I_CAL_RDATE_PROPERTY))) {
        Owned<ICalDatetimeperiod> value(libecal().i_cal_property_get_rdate(property.get()));
        Owned<ICalPeriod> period(
            value ? libecal().i_cal_datetimeperiod_get_period(value.get()) : nullptr);
        if (!period || libecal().i_cal_period_is_null_period(period.get()))
            continue;
        Owned<ICalTime> start(libecal().i_cal_period_get_start(period.get()));
        if (!isReadableTime(start.get()) || libecal().i_cal_time_is_date(start.get()))
            continue;
        ICalTimezone *zone
            = zoneOfProperty(property.get(), start.get(), local, resolveZone, resolveZoneData);
        const Date from = instantIn(start.get(), zone);
        Owned<ICalTime> end(libecal().i_cal_period_get_end(period.get()));
        Owned<ICalDuration> duration(libecal().i_cal_period_get_duration(period.get()));
        if (isReadableTime(end.get()))
            ends[from.secondsSince1970] = std::max(from,
                instantIn(end.get(),
                    zoneOfProperty(property.get(), end.get(), local, resolveZone, resolveZoneData)));
        else if (duration)
            ends[from.secondsSince1970] = std::max(from,
                endAfter(lengthOf(duration.get()), from, fieldSeconds(start.get()), zone));
    }
    return ends;
}

std::string instanceIdentifier(const std::string &item, const ICalTime *start)
{
    gchar *text = libecal().i_cal_time_as_ical_string(start);
    std::string made = item + identifierSeparator + (text ? text : "");
    g_free(text);
    return made;
}

// An all-day event's occurrence ends where libical says; any other after its period, or its
// event's length.
std::optional<Date> endOfOccurrence(const OccurrenceTemplate &shared, const ICalTime *start,
    const ICalTime *end, const std::optional<Date> &startDate, ICalTimezone *local)
{
    if (!startDate)
        return std::nullopt;
    if (!shared.isTimed)
        return dateOf(end, local);
    if (const auto period = shared.periodEnds.find(startDate->secondsSince1970);
        period != shared.periodEnds.end())
        return period->second;
    return endAfter(shared.length, *startDate, fieldSeconds(start), zoneOfTime(start, local));
}

} // namespace

void measureLength(OccurrenceTemplate &shared, ICalComponent *component, ICalTimezone *local,
    ECalRecurResolveTimezoneCb resolveZone, gpointer resolveZoneData)
{
    Owned<ICalTime> startTime(libecal().i_cal_component_get_dtstart(component));
    shared.isTimed
        = isReadableTime(startTime.get()) && !libecal().i_cal_time_is_date(startTime.get());
    shared.periodEnds = periodEndsOf(component, local, resolveZone, resolveZoneData);
    const auto start
        = propertyDateOf(component, I_CAL_DTSTART_PROPERTY, local, resolveZone, resolveZoneData);
    if (!start)
        return;
    if (const auto end
        = propertyDateOf(component, I_CAL_DTEND_PROPERTY, local, resolveZone, resolveZoneData)) {
        shared.length.exactSeconds = std::max(0.0, end->secondsSince(*start));
        return;
    }
    if (!Owned<ICalProperty>(
            libecal().i_cal_component_get_first_property(component, I_CAL_DURATION_PROPERTY)))
        return;
    if (Owned<ICalDuration> duration(libecal().i_cal_component_get_duration(component)); duration)
        shared.length = lengthOf(duration.get());
}

EventStoreEvent occurrence(const OccurrenceTemplate &shared, ICalComponent *component,
    const ICalTime *start, const ICalTime *end, ICalTimezone *local)
{
    EventStoreEvent event = shared.event;
    event.startDate = dateOf(start, local);
    event.isAllDay = start && libecal().i_cal_time_is_date(start);
    event.endDate = endOfOccurrence(shared, start, end, event.startDate, local);
    // A moved or changed occurrence is a component of its own, with its own fields.
    if (auto recurrenceId = recurrenceIdOf(component)) {
        OccurrenceTemplate own = occurrenceTemplate(
            component, shared.sourceUid, shared.event.calendar, shared.userAddresses);
        own.event.startDate = event.startDate;
        own.event.endDate = event.endDate;
        own.event.isAllDay = event.isAllDay;
        own.event.eventIdentifier = *own.event.eventIdentifier + identifierSeparator + *recurrenceId;
        return own.event;
    }
    if (shared.recurs && start)
        event.eventIdentifier = instanceIdentifier(*event.eventIdentifier, start);
    return event;
}

namespace {

// RFC 5545 3.8.4.4: the later occurrence moves by as much as the one the override names, and
// takes the override's length and fields; it keeps its own identity.
EventStoreEvent occurrenceMovedFromHereOn(const MovedFromHereOn &moved, const ICalTime *start,
    Date original, ICalTimezone *local)
{
    EventStoreEvent event = moved.shared.event;
    event.startDate = original.adding(moved.shift);
    event.isAllDay = libecal().i_cal_time_is_date(start);
    ICalTimezone *zone = zoneOfTime(start, local);
    const auto startSecond = static_cast<std::int64_t>(std::floor(event.startDate->secondsSince1970));
    const std::int64_t wall = zone == libecal().i_cal_timezone_get_utc_timezone()
        ? startSecond
        : startSecond + utcOffsetAt(zone, startSecond);
    event.endDate = endAfter(moved.shared.length, *event.startDate, wall, zone);
    event.eventIdentifier = instanceIdentifier(moved.shared.event.calendarItemIdentifier, start);
    return event;
}

bool movesFromHereOn(ICalComponent *component)
{
    Owned<ICalProperty> property(
        libecal().i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY));
    Owned<ICalParameter> range(property
            ? libecal().i_cal_property_get_first_parameter(property.get(), I_CAL_RANGE_PARAMETER)
            : nullptr);
    return range && libecal().i_cal_parameter_get_range(range.get()) == I_CAL_RANGE_THISANDFUTURE;
}

// libical works out each occurrence's end in its zone, which for a time centuries from now costs
// a fresh expansion of the zone's rules each time: a timed event is walked by its starts alone,
// its ends being worked out here.
void removeLength(ICalComponent *event)
{
    for (const auto kind : { I_CAL_DTEND_PROPERTY, I_CAL_DURATION_PROPERTY }) {
        while (Owned<ICalProperty> property { libecal().i_cal_component_get_first_property(event, kind) })
            libecal().i_cal_component_remove_property(event, property.get());
    }
}

// The smallest and largest offsets the zone has within a day of an instant, at most one clock
// change falling in a day.
std::pair<int, int> offsetsNear(ICalTimezone *zone, std::int64_t instant)
{
    return std::minmax({ utcOffsetAt(zone, instant - secondsPerDay), utcOffsetAt(zone, instant),
        utcOffsetAt(zone, instant + secondsPerDay) });
}

// How much a clock change within a day of an instant moves the zone's clock; nothing for UTC, or
// without a zone.
std::int64_t clockChangeNear(ICalTimezone *zone, std::int64_t instant)
{
    if (!zone || zone == libecal().i_cal_timezone_get_utc_timezone())
        return 0;
    const auto [smallest, largest] = offsetsNear(zone, instant);
    return largest - smallest;
}

// The zone the event's start is read in; nothing when it has no readable start or its zone is
// unknown.
ICalTimezone *startZoneOf(ICalComponent *event, const ExpansionContext &context)
{
    Owned<ICalProperty> property(
        libecal().i_cal_component_get_first_property(event, I_CAL_DTSTART_PROPERTY));
    Owned<ICalTime> start(property ? libecal().i_cal_property_get_dtstart(property.get()) : nullptr);
    if (!isReadableTime(start.get()))
        return nullptr;
    return zoneOfProperty(
        property.get(), start.get(), context.local, context.resolveZone, context.resolveZoneData);
}

// The event's rules walked here an occurrence at a time, in step with each other, so that a walk
// stops when the read's time is out, and where the rules meet the window and where the event's
// share of it ends are known before libical is asked.
class RuleWalks
{
public:
    RuleWalks(ICalComponent *event, ICalTimezone *zone)
        : m_zone(zone)
    {
        Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
        if (!isReadableTime(start.get()))
            return;
        m_startFields = fieldSeconds(start.get());
        for (const auto &rule : rulesOf(event, { I_CAL_RRULE_PROPERTY })) {
            if (ICalRecurIterator *iterator = libecal().i_cal_recur_iterator_new(rule.get(), start.get())) {
                m_walks.emplace_back();
                m_walks.back().iterator.reset(iterator);
                step(m_walks.back());
            }
        }
    }

    // Walks each rule to its first occurrence starting at or after `from`; false when the time
    // ran out first.
    bool advanceTo(Date from, const std::function<bool()> &outOfTime)
    {
        for (Walk &walk : m_walks) {
            while (!walk.ended && isBefore(walk.fields, from)) {
                if (outOfTime())
                    return false;
                step(walk);
            }
        }
        return true;
    }

    // Walks past the next so many occurrences of the rules together, those before `until`; false
    // when the time ran out first.
    bool pass(std::size_t occurrences, Date until, const std::function<bool()> &outOfTime)
    {
        for (std::size_t passed = 0; passed < occurrences; ++passed) {
            const auto next = earliestFields();
            if (!next || !isBefore(*next, until))
                break;
            if (outOfTime())
                return false;
            // An occurrence two rules make is one.
            for (Walk &walk : m_walks) {
                if (!walk.ended && walk.fields == *next)
                    step(walk);
            }
        }
        return true;
    }

    // The earliest occurrence the rules stand at; nothing when they all ended.
    std::optional<Date> earliest() const
    {
        const auto fields = earliestFields();
        return fields ? std::optional<Date>(instantOf(*fields)) : std::nullopt;
    }

    // A lone counted rule starts where it stands, its count lessened by the occurrences passed,
    // so libical does not walk them again; one that ended adds nothing more.
    void startCountedRuleThere(ICalComponent *event) const
    {
        const auto [ruleProperty, rule] = soleRuleOf(event);
        if (!rule || libecal().i_cal_recurrence_get_count(rule.get()) <= 0 || m_walks.size() != 1
            || hasExclusionRule(event))
            return;
        const Walk &walk = m_walks.front();
        if (walk.ended)
            libecal().i_cal_component_remove_property(event, ruleProperty.get());
        else if (walk.passed > 0 && canMoveStart(event, rule.get(), walk.fields - m_startFields))
            moveStart(event, ruleProperty.get(), rule.get(), walk.fields - m_startFields, walk.passed);
    }

private:
    struct Walk
    {
        Owned<ICalRecurIterator> iterator;
        // The fields of the occurrence it stands at, and how many it passed before it.
        std::int64_t fields = 0;
        int passed = -1;
        bool ended = false;
    };

    void step(Walk &walk) const
    {
        Owned<ICalTime> next(libecal().i_cal_recur_iterator_next(walk.iterator.get()));
        const bool hasNext = next && !libecal().i_cal_time_is_null_time(next.get());
        const std::int64_t fields = hasNext ? fieldSeconds(next.get()) : 0;
        // libical can hand out the same occurrence again at a rule's end.
        if (!hasNext || (walk.passed >= 0 && fields <= walk.fields)) {
            walk.ended = true;
            return;
        }
        ++walk.passed;
        walk.fields = fields;
    }

    std::optional<std::int64_t> earliestFields() const
    {
        std::optional<std::int64_t> first;
        for (const Walk &walk : m_walks) {
            if (!walk.ended)
                first = std::min(first.value_or(walk.fields), walk.fields);
        }
        return first;
    }

    Date instantOf(std::int64_t fields) const
    {
        if (!m_zone || m_zone == libecal().i_cal_timezone_get_utc_timezone())
            return Date { static_cast<double>(fields) };
        return Date { static_cast<double>(instantOfWallClock(fields, m_zone)) };
    }

    // Read in the zone only near the instant: fields that far from it are on the same side of it
    // in any zone.
    bool isBefore(std::int64_t fields, Date instant) const
    {
        if (static_cast<double>(fields + widestZoneOffset) < instant.secondsSince1970)
            return true;
        if (static_cast<double>(fields - widestZoneOffset) >= instant.secondsSince1970)
            return false;
        return instantOf(fields) < instant;
    }

    ICalTimezone *m_zone;
    std::int64_t m_startFields = 0;
    std::vector<Walk> m_walks;
};

// How much later than its fields read as UTC the event's start happens near the window: its zone's
// offset there west of Greenwich, and a clock change's worth; a day without a zone.
// A rule finer than the margin walks a step each second of that room, so it gets the exact room
// at the reach before the window instead (negative east of Greenwich): read with the smallest
// offset near there, the start happens no earlier than libical places it, whichever reading of
// a skipped or repeated time libical takes.
std::int64_t lateStartRoom(ICalTimezone *zone, time_t windowStart, std::optional<double> exactReach)
{
    if (zone == libecal().i_cal_timezone_get_utc_timezone())
        return 0;
    if (!zone)
        return secondsPerDay;
    if (exactReach) {
        const auto [smallest, largest]
            = offsetsNear(zone, windowStart - static_cast<std::int64_t>(std::ceil(*exactReach)));
        return -smallest;
    }
    return std::max(0, -utcOffsetAt(zone, windowStart)) + static_cast<std::int64_t>(clockChangeMargin);
}

// Each event's moved occurrences: those it replaces outright, by the instants they were first
// meant for, and its overrides that move every later occurrence, in the order they apply.
struct MovedOccurrences
{
    std::map<std::string, std::set<double>> replacedByUid;
    std::map<std::string, std::vector<MovedFromHereOn>> fromHereOnByUid;
};

MovedOccurrences movedOccurrencesOf(
    const std::vector<ICalComponent *> &components, const ExpansionContext &context)
{
    MovedOccurrences moved;
    for (ICalComponent *component : components) {
        // One without a start is left out, and replaces nothing.
        const auto from = propertyDateOf(component, I_CAL_RECURRENCEID_PROPERTY, context.local,
            context.resolveZone, context.resolveZoneData);
        if (!from || !isReadableEvent(component))
            continue;
        const std::string uid = validText(libecal().i_cal_component_get_uid(component));
        moved.replacedByUid[uid].insert(from->secondsSince1970);
        if (!movesFromHereOn(component))
            continue;
        const auto to = propertyDateOf(component, I_CAL_DTSTART_PROPERTY, context.local,
            context.resolveZone, context.resolveZoneData);
        if (!to)
            continue;
        MovedFromHereOn later { from->secondsSince1970, to->secondsSince(*from),
            occurrenceTemplate(component, context.sourceUid, context.calendar, context.userAddresses) };
        measureLength(
            later.shared, component, context.local, context.resolveZone, context.resolveZoneData);
        moved.fromHereOnByUid[uid].push_back(std::move(later));
    }
    for (auto &[uid, overrides] : moved.fromHereOnByUid)
        std::stable_sort(overrides.begin(), overrides.end(),
            [](const MovedFromHereOn &first, const MovedFromHereOn &second) {
                return first.from < second.from;
            });
    return moved;
}

// How far before the window an occurrence of the event may start and still reach into it
// (first), and how far after it one may start and be moved back into it (second).
std::pair<double, double> reachOf(
    const OccurrenceTemplate &shared, const std::vector<MovedFromHereOn> *movedFromHereOn)
{
    double before = std::max(0.0, shared.length.roughSeconds());
    for (const auto &[from, end] : shared.periodEnds)
        before = std::max(before, end.secondsSince(Date { from }));
    double after = 0;
    if (movedFromHereOn) {
        for (const auto &moved : *movedFromHereOn) {
            before = std::max(before, moved.shift + std::max(0.0, moved.shared.length.roughSeconds()));
            after = std::max(after, -moved.shift);
        }
    }
    return { before, after };
}

// Single events first, then the repeating ones from the most spread out to the quickest: a read
// out of time cuts only the quick ones, which would have taken the others with them.
std::vector<ICalComponent *> inWalkingOrder(const std::vector<ICalComponent *> &components)
{
    constexpr auto single = std::numeric_limits<std::int64_t>::max();
    std::vector<std::pair<std::int64_t, ICalComponent *>> keyed;
    keyed.reserve(components.size());
    for (ICalComponent *component : components)
        keyed.emplace_back(recurs(component) ? finestAllowanceOf(component).value_or(single - 1) : single, component);
    std::ranges::stable_sort(keyed, std::ranges::greater(), &std::pair<std::int64_t, ICalComponent *>::first);
    std::vector<ICalComponent *> ordered;
    ordered.reserve(keyed.size());
    for (const auto &entry : keyed)
        ordered.push_back(entry.second);
    return ordered;
}

} // namespace

void expandOccurrences(const std::vector<ICalComponent *> &components, Date start, Date end,
    const ExpansionContext &context, std::vector<EventStoreEvent> &found)
{
    if (!(boundedSeconds(start) < boundedSeconds(end, true)))
        return;
    ExpansionBudget ownBudget;
    if (!context.budget)
        ownBudget.seriesLeft = repeatingEventCount(components);
    ExpansionBudget &budget = context.budget ? *context.budget : ownBudget;
    const MovedOccurrences moved = movedOccurrencesOf(components, context);
    ICalTimezone *utc = libecal().i_cal_timezone_get_utc_timezone();
    // libical's own reading of a time near a clock change can be an hour off: it is asked
    // for a little more, and what lies outside the window is dropped.
    const time_t firstSecond = boundedSeconds(start.adding(-clockChangeMargin));
    const time_t lastSecond = boundedSeconds(end.adding(clockChangeMargin), true);
    for (ICalComponent *component : inWalkingOrder(components)) {
        if (!isReadableEvent(component))
            continue;
        const bool repeats = recurs(component);
        const std::size_t limit
            = repeats ? std::min(occurrenceLimitPerEvent, budget.takeShare()) : occurrenceLimitPerEvent;
        if (repeats && (limit == 0 || budget.isOutOfTime())) {
            budget.cut = true;
            continue;
        }
        const auto eventDeadline = std::chrono::steady_clock::now() + budget.timePerEvent;
        const auto outOfTime = [&budget, eventDeadline] {
            return budget.isOutOfTime() || std::chrono::steady_clock::now() >= eventDeadline;
        };
        // Fields read as UTC are within the widest offset of their instant.
        if (!keepRulesToDates(component, static_cast<std::int64_t>(lastSecond) + widestZoneOffset, outOfTime)) {
            budget.cut = true;
            continue;
        }
        if (!isWalkable(component, lastSecond)) {
            budget.cut = true;
            continue;
        }
        OccurrenceTemplate shared = occurrenceTemplate(
            component, context.sourceUid, context.calendar, context.userAddresses);
        measureLength(
            shared, component, context.local, context.resolveZone, context.resolveZoneData);
        const bool isMovedOccurrence
            = Owned<ICalProperty>(libecal().i_cal_component_get_first_property(
                  component, I_CAL_RECURRENCEID_PROPERTY))
            != nullptr;
        const std::string uid = validText(libecal().i_cal_component_get_uid(component));
        const auto replaced = moved.replacedByUid.find(uid);
        const auto fromHereOn = moved.fromHereOnByUid.find(uid);
        const auto *movedFromHereOn = !isMovedOccurrence && fromHereOn != moved.fromHereOnByUid.end()
            ? &fromHereOn->second
            : nullptr;
        auto [reachBefore, reachAfter] = reachOf(shared, movedFromHereOn);
        // An occurrence outlasting the allowance of its rule's steps overlaps more of its
        // followers than a read shows, over any window: such an event is refused.
        if (const auto allowance = walkAllowanceOf(component)) {
            if (std::max(0.0, shared.length.roughSeconds()) > *allowance) {
                budget.cut = true;
                continue;
            }
            reachBefore = std::min(reachBefore, *allowance);
            reachAfter = std::min(reachAfter, *allowance);
        }
        ICalTimezone *zone = startZoneOf(component, context);
        const auto allowance = finestAllowanceOf(component);
        // A rule finer than the margin would spend its allowance before the window.
        const bool finerThanMargin = allowance
            && static_cast<double>(*allowance) < clockChangeMargin * (occurrenceLimitPerEvent + 1);
        const time_t expansionStart = finerThanMargin ? boundedSeconds(start) : firstSecond;
        startNearWindow(component, expansionStart, reachBefore,
            lateStartRoom(zone, expansionStart,
                finerThanMargin ? std::optional<double>(reachBefore) : std::nullopt));
        // Fields read as UTC are within the widest offset of their instant.
        if (!keepDayLimitedWalksShort(component, static_cast<std::int64_t>(lastSecond) + widestZoneOffset)) {
            budget.cut = true;
            continue;
        }
        // libical makes every occurrence of the window before handing out the first, so a
        // quickly repeating rule is walked here first: libical is asked for its occurrences from
        // the window's start up to the one after the event's share.
        time_t expansionEnd = lastSecond;
        if (allowance) {
            RuleWalks walks(component, zone);
            const Date from = Date { static_cast<double>(expansionStart) }.adding(-reachBefore);
            if (!walks.advanceTo(from, outOfTime)) {
                budget.cut = true;
                continue;
            }
            walks.startCountedRuleThere(component);
            if (!walks.pass(limit + 1, end, outOfTime)) {
                budget.cut = true;
                continue;
            }
            if (const auto next = walks.earliest(); next && *next < Date { static_cast<double>(lastSecond) }) {
                expansionEnd = boundedSeconds(*next);
                // The read leaves it out, and those after it.
                if (*next < end)
                    budget.cut = true;
            }
            // libical reads a time the clock repeats as the later one: an occurrence at the
            // window's start may be read a clock change's worth after the window's end.
            if (finerThanMargin)
                expansionEnd = static_cast<time_t>(std::min<std::int64_t>(lastSecond,
                    expansionEnd
                        + std::max(clockChangeNear(zone, expansionStart),
                            clockChangeNear(zone, expansionEnd))));
        }
        if (shared.isTimed)
            removeLength(component);
        // Asked for starts alone, libical is given the window widened by the reach.
        Owned<ICalTime> windowStart(libecal().i_cal_time_new_from_timet_with_zone(
            boundedSeconds(Date { static_cast<double>(expansionStart) }.adding(-reachBefore)),
            FALSE, utc));
        Owned<ICalTime> windowEnd(libecal().i_cal_time_new_from_timet_with_zone(
            boundedSeconds(Date { static_cast<double>(expansionEnd) }.adding(reachAfter), true),
            FALSE, utc));
        Expansion expansion { &shared, context.local,
            !isMovedOccurrence && replaced != moved.replacedByUid.end() ? &replaced->second
                                                                        : nullptr,
            movedFromHereOn, &found, start, end, &budget, limit, std::nullopt };
        libecal().e_cal_recur_generate_instances_sync(component, windowStart.get(),
            windowEnd.get(), collectOccurrence, &expansion, context.resolveZone,
            context.resolveZoneData, context.local, context.cancellable, nullptr);
    }
}

std::size_t repeatingEventCount(const std::vector<ICalComponent *> &components)
{
    return static_cast<std::size_t>(std::ranges::count_if(components, [](ICalComponent *component) {
        return isReadableEvent(component) && recurs(component);
    }));
}

EventStoreEvents occurrencesInText(std::string_view icsText, Date start, Date end, ExpansionTime time)
{
    EventStoreEvents read;
    const std::string text = withLinesCut(icsText);
    std::vector<Owned<ICalComponent>> parsed;
    if (ICalComponent *whole = libecal().i_cal_component_new_from_string(text.c_str()))
        parsed.emplace_back(whole);
    else
        parsed = eventsOneByOne(text);
    std::vector<Owned<ICalComponent>> owned;
    std::vector<ICalComponent *> events;
    // A text of several calendars parses as a root holding them.
    const auto collect = [&](ICalComponent *parent, auto &self) -> void {
        if (isKind(parent, I_CAL_VEVENT_COMPONENT)) {
            events.push_back(parent);
            return;
        }
        for (Owned<ICalComponent> child(
                 libecal().i_cal_component_get_first_component(parent, I_CAL_ANY_COMPONENT));
             child; child.reset(
                 libecal().i_cal_component_get_next_component(parent, I_CAL_ANY_COMPONENT))) {
            if (!isKind(child.get(), I_CAL_VEVENT_COMPONENT)
                && !isKind(child.get(), I_CAL_VCALENDAR_COMPONENT))
                continue;
            self(child.get(), self);
            owned.push_back(std::move(child));
        }
    };
    for (const auto &component : parsed)
        collect(component.get(), collect);
    ExpansionContext context;
    context.sourceUid = "text";
    ZonesInText zones { parsed.size() == 1 ? parsed.front().get() : nullptr, {} };
    context.resolveZone = zoneInText;
    context.resolveZoneData = &zones;
    context.local = localZone();
    ExpansionBudget budget;
    budget.deadline = std::chrono::steady_clock::now() + time.perRead;
    budget.timePerEvent = time.perEvent;
    budget.seriesLeft = repeatingEventCount(events);
    context.budget = &budget;
    expandOccurrences(events, start, end, context, read.events);
    read.cut = budget.cut;
    return read;
}

std::string reminderIdentifier(const std::string &sourceUid, const std::string &taskUid)
{
    return sourceUid + identifierSeparator + taskUid;
}

std::optional<std::pair<std::string, std::string>> splitReminderIdentifier(std::string_view id)
{
    const auto separator = id.find(identifierSeparator);
    if (separator == std::string_view::npos || separator == 0 || separator + 1 == id.size())
        return std::nullopt;
    return std::pair { std::string(id.substr(0, separator)), std::string(id.substr(separator + 1)) };
}

TaskReading reminderOf(ICalComponent *task, const std::string &sourceUid,
    const std::optional<EventStoreCalendar> &list, ECalRecurResolveTimezoneCb resolveZone,
    gpointer resolveZoneData)
{
    TaskReading reading;
    EventStoreReminder &reminder = reading.reminder;
    reminder.calendarItemIdentifier
        = reminderIdentifier(sourceUid, validText(libecal().i_cal_component_get_uid(task)));
    reminder.title = presentText(libecal().i_cal_component_get_summary(task));
    reminder.calendar = list;
    reminder.completed = libecal().i_cal_component_get_status(task) == I_CAL_STATUS_COMPLETED
        || Owned<ICalProperty>(
            libecal().i_cal_component_get_first_property(task, I_CAL_COMPLETED_PROPERTY));
    Owned<ICalProperty> dueProperty(
        libecal().i_cal_component_get_first_property(task, I_CAL_DUE_PROPERTY));
    if (!dueProperty)
        return reading;
    Owned<ICalTime> due(libecal().i_cal_property_get_due(dueProperty.get()));
    if (!due || libecal().i_cal_time_is_null_time(due.get())
        || !libecal().i_cal_time_is_valid_time(due.get()))
        return reading;
    ICalTimezone *local = localZone();
    ReminderDueComponents components;
    if (libecal().i_cal_time_is_date(due.get())) {
        reading.due = dateOf(due.get(), local);
    } else {
        ICalTimezone *zone = libecal().i_cal_time_is_utc(due.get())
            ? libecal().i_cal_timezone_get_utc_timezone()
            : nullptr;
        Owned<ICalParameter> tzid(
            libecal().i_cal_property_get_first_parameter(dueProperty.get(), I_CAL_TZID_PARAMETER));
        if (!zone && tzid && resolveZone)
            zone = resolveZone(
                libecal().i_cal_parameter_get_tzid(tzid.get()), resolveZoneData, nullptr, nullptr);
        // As for events, a zone whose rules could not be expanded in bounded time is as if missing.
        if (!zone || !isTameZone(zone))
            zone = local;
        // Shown at the local wall-clock time of its instant: libical's own conversion reads a
        // time its zone's clock repeats as the second.
        reading.due = instantIn(due.get(), zone);
        due.reset(libecal().i_cal_time_new_from_timet_with_zone(boundedSeconds(*reading.due), FALSE, local));
        components.hour = libecal().i_cal_time_get_hour(due.get());
        components.minute = libecal().i_cal_time_get_minute(due.get());
    }
    components.year = libecal().i_cal_time_get_year(due.get());
    components.month = libecal().i_cal_time_get_month(due.get());
    components.day = libecal().i_cal_time_get_day(due.get());
    reminder.dueDateComponents = components;
    return reading;
}

void markCompleted(ICalComponent *task)
{
    libecal().i_cal_component_set_status(task, I_CAL_STATUS_COMPLETED);
    Owned<ICalTime> now(
        libecal().i_cal_time_new_current_with_zone(libecal().i_cal_timezone_get_utc_timezone()));
    Owned<ICalProperty> completed(
        libecal().i_cal_component_get_first_property(task, I_CAL_COMPLETED_PROPERTY));
    if (completed)
        libecal().i_cal_property_set_completed(completed.get(), now.get());
    else
        libecal().i_cal_component_take_property(
            task, libecal().i_cal_property_new_completed(now.get()));
    Owned<ICalProperty> percent(
        libecal().i_cal_component_get_first_property(task, I_CAL_PERCENTCOMPLETE_PROPERTY));
    if (percent)
        libecal().i_cal_property_set_percentcomplete(percent.get(), percentDone);
    else
        libecal().i_cal_component_take_property(
            task, libecal().i_cal_property_new_percentcomplete(percentDone));
}

} // namespace tarnwick::EvolutionComponents
