/*
 * Finds the desktop program to open for events or for tasks, by going through candidates in a
 * fixed order and taking the first that has both an id and a name. The candidates are GIO's
 * handlers for the calendar type and a few well-known desktop entries. GIO's application functions
 * are reached through the calendar libraries opened on demand, so each public function first
 * checks that those loaded and answers nothing otherwise. Each GAppInfo obtained along the way is
 * a counted reference that must be released once.
 */
#include <TarnwickPlatform/Calendar/CalendarApplications.h>

#include <TarnwickPlatform/Calendar/CalendarLibraries.h>

#include <initializer_list>
#include <string_view>

namespace tarnwick::CalendarApplications {

namespace {

constexpr const char *calendarType = "text/calendar";
constexpr std::string_view entrySuffix = ".desktop";

// Takes over the caller's reference and releases it, whatever the result; the caller must not use
// the info afterwards. Null gives nothing, so the result of a failed lookup can be passed straight
// in.
std::optional<DesktopApplication> described(GAppInfo *info)
{
    if (!info)
        return std::nullopt;
    const char *id = libecal().g_app_info_get_id(info);
    std::string identifier = id ? id : "";
    // "org.gnome.Calendar.desktop" loses its last 8 characters and becomes "org.gnome.Calendar".
    // An id without the suffix is kept whole.
    if (identifier.ends_with(entrySuffix))
        identifier.erase(identifier.size() - entrySuffix.size());
    const char *name = libecal().g_app_info_get_name(info);
    std::optional<DesktopApplication> made;
    // Both strings are copied here, because the id and the name belong to the info released below.
    if (!identifier.empty() && name && *name)
        made = DesktopApplication { identifier, name };
    g_object_unref(info);
    return made;
}

std::optional<DesktopApplication> installed(std::initializer_list<const char *> entries)
{
    // The order of the list is the order of preference. An entry that is not installed gives null,
    // which described() turns into nothing, and the next one is tried.
    for (const char *entry : entries) {
        if (auto found
            = described(reinterpret_cast<GAppInfo *>(libecal().g_desktop_app_info_new(entry))))
            return found;
    }
    return std::nullopt;
}

// Whether the entry names text/calendar itself: the default for the type falls back to the
// handlers of text/plain, its parent, and a text editor is no calendar program.
bool declaresCalendars(GAppInfo *info)
{
    // The array ends with a null pointer and belongs to the info. It is null itself when the entry
    // names no types, which counts as not declaring calendars.
    for (const char *const *types = libecal().g_app_info_get_supported_types(info); types && *types;
         ++types)
        if (std::string_view(*types) == calendarType)
            return true;
    return false;
}

// The default handler when it is a calendar program, else the first program that names the type.
std::optional<DesktopApplication> calendarHandler()
{
    GAppInfo *info = libecal().g_app_info_get_default_for_type(calendarType, FALSE);
    // described() consumes the reference on this path, so only the other path below releases it.
    if (info && declaresCalendars(info))
        return described(info);
    if (info)
        g_object_unref(info);
    GList *recommended = libecal().g_app_info_get_recommended_for_type(calendarType);
    std::optional<DesktopApplication> found;
    // The list holds one reference to each item and drops it when freed, while described()
    // releases another; the extra reference keeps the two apart.
    if (recommended)
        found = described(reinterpret_cast<GAppInfo *>(g_object_ref(recommended->data)));
    // An empty list is a null pointer, which this accepts.
    g_list_free_full(recommended, g_object_unref);
    return found;
}

} // namespace

std::optional<DesktopApplication> forEvents()
{
    // libecal() dereferences what load() returns, so this check must come before anything that
    // uses it.
    if (!CalendarLibraries::load())
        return std::nullopt;
    if (auto handler = calendarHandler())
        return handler;
    return installed({ "org.gnome.Calendar.desktop", "org.gnome.Evolution.desktop" });
}

std::optional<DesktopApplication> forTasks()
{
    if (!CalendarLibraries::load())
        return std::nullopt;
    // A dedicated task list program comes before the calendar handler here, and Evolution by name
    // is only the last resort.
    if (auto taskList = installed({ "org.gnome.Todo.desktop" }))
        return taskList;
    if (auto handler = calendarHandler())
        return handler;
    return installed({ "org.gnome.Evolution.desktop" });
}

std::optional<std::string> executableOf(const DesktopApplication &application)
{
    if (!CalendarLibraries::load())
        return std::nullopt;
    // Puts back the suffix that described() removed, since GIO looks entries up by their full id.
    const std::string entry = application.identifier + std::string(entrySuffix);
    auto *info = reinterpret_cast<GAppInfo *>(libecal().g_desktop_app_info_new(entry.c_str()));
    if (!info)
        return std::nullopt;
    const char *program = libecal().g_app_info_get_executable(info);
    // The program's name belongs to the info, so it is looked up before the info is released. The
    // path found is a new string that this function must free; it is null when the program is not
    // on the search path.
    gchar *found = program ? libecal().g_find_program_in_path(program) : nullptr;
    std::optional<std::string> executable;
    if (found)
        executable = found;
    g_free(found);
    g_object_unref(info);
    return executable;
}

} // namespace tarnwick::CalendarApplications
