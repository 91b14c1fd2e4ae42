/*
 * Holds the calendar client functions as a table of pointers filled at run time, so the program
 * can start without those libraries. One macro lists the function names, and it is expanded twice:
 * here into the pointers and in bind() into the lookups that fill them, which keeps the two in
 * step. A function called through the table must therefore first be added to the list. Callers
 * check that load() gave a table before they use libecal(), which dereferences that result without
 * a test of its own.
 */
#pragma once

#include <TarnwickPlatform/Support/OnDemandLibrary.h>

#include <gio/gdesktopappinfo.h>
#include <libecal/libecal.h>

namespace tarnwick {

// Every function the program calls in the calendar service's client libraries: libecal, with
// libedataserver, libical-glib and GIO under it.
#define TARNWICK_CALENDAR_FUNCTIONS(X)                                                             \
    X(e_cal_client_connect_sync)                                                                   \
    X(e_cal_client_get_object_list_sync)                                                           \
    X(e_cal_client_get_object_sync)                                                                \
    X(e_cal_client_get_view_sync)                                                                  \
    X(e_cal_client_modify_object_sync)                                                             \
    X(e_cal_client_tzlookup_cb)                                                                    \
    X(e_cal_client_view_set_flags)                                                                 \
    X(e_cal_client_view_start)                                                                     \
    X(e_cal_client_view_stop)                                                                      \
    X(e_cal_recur_generate_instances_sync)                                                         \
    X(e_cal_util_get_system_timezone)                                                              \
    X(e_client_get_backend_property_sync)                                                          \
    X(e_sexp_encode_string)                                                                        \
    X(e_source_get_display_name)                                                                   \
    X(e_source_get_extension)                                                                      \
    X(e_source_get_uid)                                                                            \
    X(e_source_has_extension)                                                                      \
    X(e_source_mail_identity_get_address)                                                          \
    X(e_source_registry_check_enabled)                                                             \
    X(e_source_registry_list_enabled)                                                              \
    X(e_source_registry_new_sync)                                                                  \
    X(e_source_registry_ref_source)                                                                \
    X(e_source_selectable_dup_color)                                                               \
    X(g_app_info_get_default_for_type)                                                             \
    X(g_app_info_get_executable)                                                                   \
    X(g_app_info_get_id)                                                                           \
    X(g_app_info_get_name)                                                                         \
    X(g_app_info_get_recommended_for_type)                                                         \
    X(g_app_info_get_supported_types)                                                              \
    X(g_bus_get_sync)                                                                              \
    X(g_cancellable_cancel)                                                                        \
    X(g_cancellable_is_cancelled)                                                                  \
    X(g_cancellable_new)                                                                           \
    X(g_dbus_connection_is_closed)                                                                 \
    X(g_dbus_connection_set_exit_on_close)                                                         \
    X(g_desktop_app_info_new)                                                                      \
    X(g_find_program_in_path)                                                                      \
    X(i_cal_component_clone)                                                                       \
    X(i_cal_component_get_description)                                                             \
    X(i_cal_component_get_dtend)                                                                   \
    X(i_cal_component_get_dtstart)                                                                 \
    X(i_cal_component_get_duration)                                                                \
    X(i_cal_component_get_first_component)                                                         \
    X(i_cal_component_get_first_property)                                                          \
    X(i_cal_component_get_location)                                                                \
    X(i_cal_component_get_next_component)                                                          \
    X(i_cal_component_get_next_property)                                                           \
    X(i_cal_component_get_status)                                                                  \
    X(i_cal_component_get_summary)                                                                 \
    X(i_cal_component_get_timezone)                                                                \
    X(i_cal_component_get_uid)                                                                     \
    X(i_cal_component_new_from_string)                                                             \
    X(i_cal_component_remove_property)                                                             \
    X(i_cal_component_set_status)                                                                  \
    X(i_cal_component_take_property)                                                               \
    X(i_cal_datetimeperiod_get_period)                                                             \
    X(i_cal_duration_get_days)                                                                     \
    X(i_cal_duration_get_hours)                                                                    \
    X(i_cal_duration_get_minutes)                                                                  \
    X(i_cal_duration_get_seconds)                                                                  \
    X(i_cal_duration_get_weeks)                                                                    \
    X(i_cal_duration_is_neg)                                                                       \
    X(i_cal_parameter_get_partstat)                                                                \
    X(i_cal_parameter_get_range)                                                                   \
    X(i_cal_parameter_get_tzid)                                                                    \
    X(i_cal_period_get_duration)                                                                   \
    X(i_cal_period_get_end)                                                                        \
    X(i_cal_period_get_start)                                                                      \
    X(i_cal_period_is_null_period)                                                                 \
    X(i_cal_property_get_attendee)                                                                 \
    X(i_cal_property_get_dtend)                                                                    \
    X(i_cal_property_get_dtstart)                                                                  \
    X(i_cal_property_get_due)                                                                      \
    X(i_cal_property_get_exrule)                                                                   \
    X(i_cal_property_get_first_parameter)                                                          \
    X(i_cal_property_get_rdate)                                                                    \
    X(i_cal_property_get_recurrenceid)                                                             \
    X(i_cal_property_get_rrule)                                                                    \
    X(i_cal_property_get_url)                                                                      \
    X(i_cal_property_new_completed)                                                                \
    X(i_cal_property_new_percentcomplete)                                                          \
    X(i_cal_property_set_completed)                                                                \
    X(i_cal_property_set_dtend)                                                                    \
    X(i_cal_property_set_dtstart)                                                                  \
    X(i_cal_property_set_exrule)                                                                   \
    X(i_cal_property_set_percentcomplete)                                                          \
    X(i_cal_property_set_rrule)                                                                    \
    X(i_cal_recur_iterator_new)                                                                    \
    X(i_cal_recur_iterator_next)                                                                   \
    X(i_cal_recurrence_get_by_day)                                                                 \
    X(i_cal_recurrence_get_by_hour)                                                                \
    X(i_cal_recurrence_get_by_minute)                                                              \
    X(i_cal_recurrence_get_by_month)                                                               \
    X(i_cal_recurrence_get_by_month_day)                                                           \
    X(i_cal_recurrence_get_by_second)                                                              \
    X(i_cal_recurrence_get_by_set_pos)                                                             \
    X(i_cal_recurrence_get_by_week_no)                                                             \
    X(i_cal_recurrence_get_by_year_day)                                                            \
    X(i_cal_recurrence_get_count)                                                                  \
    X(i_cal_recurrence_get_freq)                                                                   \
    X(i_cal_recurrence_get_interval)                                                               \
    X(i_cal_recurrence_get_until)                                                                  \
    X(i_cal_recurrence_set_by_hour)                                                                \
    X(i_cal_recurrence_set_by_minute)                                                              \
    X(i_cal_recurrence_set_by_second)                                                              \
    X(i_cal_recurrence_set_count)                                                                  \
    X(i_cal_recurrence_set_freq)                                                                   \
    X(i_cal_recurrence_set_interval)                                                               \
    X(i_cal_recurrence_set_until)                                                                  \
    X(i_cal_time_as_ical_string)                                                                   \
    X(i_cal_time_as_timet_with_zone)                                                               \
    X(i_cal_time_clone)                                                                            \
    X(i_cal_time_get_day)                                                                          \
    X(i_cal_time_get_hour)                                                                         \
    X(i_cal_time_get_minute)                                                                       \
    X(i_cal_time_get_month)                                                                        \
    X(i_cal_time_get_second)                                                                       \
    X(i_cal_time_get_timezone)                                                                     \
    X(i_cal_time_get_year)                                                                         \
    X(i_cal_time_is_date)                                                                          \
    X(i_cal_time_is_null_time)                                                                     \
    X(i_cal_time_is_utc)                                                                           \
    X(i_cal_time_is_valid_time)                                                                    \
    X(i_cal_time_new_current_with_zone)                                                            \
    X(i_cal_time_new_from_timet_with_zone)                                                         \
    X(i_cal_time_set_date)                                                                         \
    X(i_cal_time_set_time)                                                                         \
    X(i_cal_timezone_get_builtin_timezone)                                                         \
    X(i_cal_timezone_get_builtin_timezone_from_tzid)                                               \
    X(i_cal_timezone_get_component)                                                                \
    X(i_cal_timezone_get_utc_offset_of_utc_time)                                                   \
    X(i_cal_timezone_get_utc_timezone)                                                             \
    X(isodate_from_time_t)

// Those libraries, opened with the first calendar read or program lookup rather than at start:
// with their own dependencies (NSS, libsoup, Kerberos, libxml2...) they are a few megabytes that
// a bar without calendar modules never needs.
struct CalendarLibraries
{
// The name is passed twice because a pointer and the function it stands for may differ in name,
// though in this list they are the same. A call thus reads like the plain one, as in
// libecal().g_app_info_get_id(info).
#define TARNWICK_CALENDAR_POINTER(name) TARNWICK_ON_DEMAND_POINTER(name, name)
    // Expands to one pointer for each name in the list. The helper macro is needed only for this
    // expansion and is undefined right after it, so it does not leak into the files that include
    // this header.
    TARNWICK_CALENDAR_FUNCTIONS(TARNWICK_CALENDAR_POINTER)
#undef TARNWICK_CALENDAR_POINTER
    // i_cal_component_isa, whose kind is held as an integer: libical gives kinds outside
    // `ICalComponentKind` (32 for a PATCH), which the enum cannot hold.
    int (*i_cal_component_kind)(ICalComponent *component) = nullptr;

    // Fills the pointers from the opened library, joining the lookups into one result. The kind
    // function is written out by hand at the end of that chain, since its pointer has another name
    // and type than the function it is looked up as, i_cal_component_isa; the result is false when
    // that lookup fails.
    bool bind(OnDemandLibrary &library);
    // Null when the libraries are missing; the first call opens them.
    static const CalendarLibraries *load();
};

// Only where `CalendarLibraries::load()` gave them.
const CalendarLibraries &libecal();

} // namespace tarnwick
