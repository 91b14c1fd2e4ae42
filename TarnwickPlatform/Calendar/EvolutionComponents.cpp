#include <TarnwickPlatform/Calendar/EvolutionComponents.h>

#include <TarnwickPlatform/Calendar/CalendarLibraries.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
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

struct Expansion
{
    const OccurrenceTemplate *shared;
    ICalTimezone *local;
    // The moved occurrences of this event, by the start they were moved from.
    const std::set<double> *moved;
    std::vector<EventStoreEvent> *found;
    std::size_t count = 0;
};

gboolean collectOccurrence(ICalComponent *component, ICalTime *start, ICalTime *end,
    gpointer data, GCancellable *, GError **)
{
    auto *expansion = static_cast<Expansion *>(data);
    if (expansion->moved) {
        const auto original = dateOf(start, expansion->local);
        if (original && expansion->moved->contains(original->secondsSince1970))
            return TRUE;
    }
    expansion->found->push_back(
        occurrence(*expansion->shared, component, start, end, expansion->local));
    return ++expansion->count < occurrenceLimitPerEvent;
}

std::optional<Date> recurrenceDateOf(ICalComponent *component, ICalTimezone *local,
    ECalRecurResolveTimezoneCb resolveZone, gpointer resolveZoneData)
{
    Owned<ICalProperty> property(
        libecal().i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY));
    if (!property)
        return std::nullopt;
    Owned<ICalTime> time(libecal().i_cal_property_get_recurrenceid(property.get()));
    if (!time || libecal().i_cal_time_is_null_time(time.get()))
        return std::nullopt;
    Owned<ICalParameter> tzid(
        libecal().i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
    if (tzid && resolveZone && !libecal().i_cal_time_is_date(time.get())
        && !libecal().i_cal_time_is_utc(time.get())) {
        if (ICalTimezone *zone = resolveZone(
                libecal().i_cal_parameter_get_tzid(tzid.get()), resolveZoneData, nullptr, nullptr))
            return Date { static_cast<double>(
                libecal().i_cal_time_as_timet_with_zone(time.get(), zone)) };
    }
    return dateOf(time.get(), local);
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
    auto &slot = zones->found[tzid];
    if (!slot)
        slot.reset(libecal().i_cal_component_get_timezone(zones->calendar, tzid));
    return slot.get();
}

// A rule counted past this many occurrences stops there: it could not be walked in time.
constexpr int countLimit = 100'000;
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

// libical walks a rule step by step from the event's start and cannot be stopped, so a rule that
// repeats every second from year 1 would never finish. Starting the walk whole steps later gives
// the same occurrences from there on, as long as nothing counts from the first one.
//
// Returns the rule's fixed step in seconds when it has one, so the caller can bound the window.
std::optional<std::int64_t> startNearWindow(ICalComponent *event, time_t windowStart)
{
    Owned<ICalProperty> ruleProperty(
        libecal().i_cal_component_get_first_property(event, I_CAL_RRULE_PROPERTY));
    if (!ruleProperty
        || Owned<ICalProperty>(
            libecal().i_cal_component_get_next_property(event, I_CAL_RRULE_PROPERTY)))
        return std::nullopt;
    Owned<ICalRecurrence> rule(libecal().i_cal_property_get_rrule(ruleProperty.get()));
    if (!rule)
        return std::nullopt;
    const auto unit = stepOf(libecal().i_cal_recurrence_get_freq(rule.get()));
    const std::optional<std::int64_t> step = unit
        ? std::optional(*unit
            * std::max(1, static_cast<int>(libecal().i_cal_recurrence_get_interval(rule.get()))))
        : std::nullopt;
    if (libecal().i_cal_recurrence_get_count(rule.get()) > 0) {
        if (libecal().i_cal_recurrence_get_count(rule.get()) > countLimit) {
            libecal().i_cal_recurrence_set_count(rule.get(), countLimit);
            libecal().i_cal_property_set_rrule(ruleProperty.get(), rule.get());
        }
        return step;
    }
    Owned<ICalTime> start(libecal().i_cal_component_get_dtstart(event));
    if (!step || !start || libecal().i_cal_time_is_null_time(start.get()))
        return step;
    Owned<ICalTime> end(libecal().i_cal_component_get_dtend(event));
    const std::int64_t startSeconds = fieldSeconds(start.get());
    const std::int64_t length = end && !libecal().i_cal_time_is_null_time(end.get())
        ? std::max<std::int64_t>(0, fieldSeconds(end.get()) - startSeconds)
        : 0;
    // Room for the event's own length and any zone's offset.
    const std::int64_t gap = static_cast<std::int64_t>(windowStart) - startSeconds - length
        - 2 * secondsPerDay;
    if (gap < *step)
        return step;
    const std::int64_t shift = gap / *step * *step;
    shiftProperty(event, I_CAL_DTSTART_PROPERTY, shift);
    shiftProperty(event, I_CAL_DTEND_PROPERTY, shift);
    return step;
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

std::optional<Date> dateOf(const ICalTime *time, ICalTimezone *local)
{
    if (!time || libecal().i_cal_time_is_null_time(time)
        || !libecal().i_cal_time_is_valid_time(time))
        return std::nullopt;
    ICalTimezone *zone = local;
    if (libecal().i_cal_time_is_utc(time))
        zone = libecal().i_cal_timezone_get_utc_timezone();
    else if (!libecal().i_cal_time_is_date(time) && libecal().i_cal_time_get_timezone(time))
        zone = libecal().i_cal_time_get_timezone(time);
    return Date { static_cast<double>(libecal().i_cal_time_as_timet_with_zone(time, zone)) };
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

EventStoreEvent occurrence(const OccurrenceTemplate &shared, ICalComponent *component,
    const ICalTime *start, const ICalTime *end, ICalTimezone *local)
{
    EventStoreEvent event = shared.event;
    event.startDate = dateOf(start, local);
    event.endDate = dateOf(end, local);
    event.isAllDay = start && libecal().i_cal_time_is_date(start);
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
    if (shared.recurs && start) {
        gchar *text = libecal().i_cal_time_as_ical_string(start);
        event.eventIdentifier = *event.eventIdentifier + identifierSeparator + (text ? text : "");
        g_free(text);
    }
    return event;
}

void expandOccurrences(const std::vector<ICalComponent *> &components, Date start, Date end,
    const ExpansionContext &context, std::vector<EventStoreEvent> &found)
{
    if (!(boundedSeconds(start) < boundedSeconds(end, true)))
        return;
    std::map<std::string, std::set<double>> movedByUid;
    for (ICalComponent *component : components) {
        if (const auto moved = recurrenceDateOf(
                component, context.local, context.resolveZone, context.resolveZoneData))
            movedByUid[validText(libecal().i_cal_component_get_uid(component))].insert(
                moved->secondsSince1970);
    }
    ICalTimezone *utc = libecal().i_cal_timezone_get_utc_timezone();
    Owned<ICalTime> windowStart(
        libecal().i_cal_time_new_from_timet_with_zone(boundedSeconds(start), FALSE, utc));
    Owned<ICalTime> windowEnd(
        libecal().i_cal_time_new_from_timet_with_zone(boundedSeconds(end, true), FALSE, utc));
    for (ICalComponent *component : components) {
        if (libecal().i_cal_component_isa(component) != I_CAL_VEVENT_COMPONENT)
            continue;
        const OccurrenceTemplate shared = occurrenceTemplate(
            component, context.sourceUid, context.calendar, context.userAddresses);
        const bool isMovedOccurrence
            = Owned<ICalProperty>(libecal().i_cal_component_get_first_property(
                  component, I_CAL_RECURRENCEID_PROPERTY))
            != nullptr;
        const auto moved = movedByUid.find(validText(libecal().i_cal_component_get_uid(component)));
        // libical makes every occurrence of the window before handing out the first, so a
        // quickly repeating rule gets a window no longer than its allowance of occurrences.
        Owned<ICalTime> expansionEnd(libecal().i_cal_time_clone(windowEnd.get()));
        if (const auto step = startNearWindow(component, boundedSeconds(start))) {
            const std::int64_t allowance
                = *step * static_cast<std::int64_t>(occurrenceLimitPerEvent + 1);
            if (boundedSeconds(end, true) - boundedSeconds(start) > allowance)
                expansionEnd.reset(libecal().i_cal_time_new_from_timet_with_zone(
                    static_cast<time_t>(boundedSeconds(start) + allowance), FALSE, utc));
        }
        Expansion expansion { &shared, context.local,
            !isMovedOccurrence && moved != movedByUid.end() ? &moved->second : nullptr, &found };
        libecal().e_cal_recur_generate_instances_sync(component, windowStart.get(),
            expansionEnd.get(), collectOccurrence, &expansion, context.resolveZone,
            context.resolveZoneData, context.local, context.cancellable, nullptr);
    }
}

std::vector<EventStoreEvent> occurrencesInText(std::string_view icsText, Date start, Date end)
{
    std::vector<EventStoreEvent> found;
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
        if (libecal().i_cal_component_isa(parent) == I_CAL_VEVENT_COMPONENT) {
            events.push_back(parent);
            return;
        }
        for (Owned<ICalComponent> child(
                 libecal().i_cal_component_get_first_component(parent, I_CAL_ANY_COMPONENT));
             child; child.reset(
                 libecal().i_cal_component_get_next_component(parent, I_CAL_ANY_COMPONENT))) {
            const auto kind = libecal().i_cal_component_isa(child.get());
            if (kind != I_CAL_VEVENT_COMPONENT && kind != I_CAL_VCALENDAR_COMPONENT)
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
    expandOccurrences(events, start, end, context, found);
    return found;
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
        if (!zone)
            zone = local;
        // A time in a zone of its own shows as the local wall-clock time.
        reading.due = Date { static_cast<double>(
            libecal().i_cal_time_as_timet_with_zone(due.get(), zone)) };
        libecal().i_cal_time_convert_timezone(due.get(), zone, local);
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
