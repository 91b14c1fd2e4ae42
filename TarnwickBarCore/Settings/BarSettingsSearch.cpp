/*
 * Decides what the settings sidebar lists for a search text and which page opens first. The text
 * is trimmed by query and then sought inside each section's or module's haystack. A looser
 * comparison, used only for module titles, lets firstResult put a module named in full ahead of
 * other matches. Nothing is stored here: settings, availability and search text come from the
 * caller, and openFirstResult passes the chosen page to the router.
 */
#include <TarnwickBarCore/Settings/BarSettingsSearch.h>

#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <cctype>

namespace tarnwick::BarSettingsSearch {

namespace {

// A word may stand under several sections: "updates" finds both privacy and about, with privacy
// first.
std::vector<std::string_view> keywords(BarSettingsSection section)
{
    switch (section) {
    case BarSettingsSection::general:
        return { "login", "appearance", "light", "dark", "figures", "seconds", "temperature",
            "celsius", "fahrenheit", "network", "bits", "bytes", "labelled", "symbols", "welcome",
            "quit" };
    case BarSettingsSection::modules:
        return { "menu", "bar", "items", "tiles", "order", "drag" };
    case BarSettingsSection::privacy:
        return { "online", "updates", "ping", "calendar", "reminders", "location", "wifi",
            "shared" };
    case BarSettingsSection::about:
        return { "version", "updates", "open-source", "licences", "help", "support" };
    }
    return {};
}

// A name as typed loosely: lower case, without spaces or ASCII punctuation ("wifi" names "Wi-Fi").
std::string looseName(std::string_view text)
{
    std::string name;
    for (const char byte : UnicodeText::lowercased(text)) {
        const auto code = static_cast<unsigned char>(byte);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are kept so that none is
        // cut apart. The cast to unsigned matters because isalnum is undefined for negative
        // values.
        if (code >= 0x80 || std::isalnum(code))
            name += byte;
    }
    return name;
}

} // namespace

std::string query(std::string_view search)
{
    const auto first = search.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = search.find_last_not_of(" \t");
    // For two spaces, "ab" and one space, first is 2 and last is 3, so two characters are kept.
    return std::string(search.substr(first, last - first + 1));
}

std::string haystack(BarSettingsSection section)
{
    std::string text(look(section).title);
    for (const auto keyword : keywords(section)) {
        // The space keeps neighbouring keywords from running together, though a query with a space
        // can still span two of them: "light dark" finds general.
        text += ' ';
        text += keyword;
    }
    return text;
}

std::string haystack(BarModuleID module)
{
    const BarModuleInfo info(module);
    return info.title + " " + info.summary;
}

bool matches(std::string_view haystack, std::string_view query)
{
    // A plain substring search, so "temp" is enough to find "temperature".
    return UnicodeText::lowercased(haystack).find(UnicodeText::lowercased(query))
        != std::string::npos;
}

std::vector<BarSettingsSection> sectionResults(std::string_view search)
{
    const auto text = query(search);
    std::vector<BarSettingsSection> results;
    for (const auto section : allCases<BarSettingsSection>()) {
        if (text.empty() || matches(haystack(section), text))
            results.push_back(section);
    }
    return results;
}

std::vector<BarModuleID> moduleResults(std::string_view search, const BarSettings &settings,
    const BarModuleAvailability &availability)
{
    const auto text = query(search);
    std::vector<BarModuleID> results;
    if (text.empty()) {
        for (const auto &config : settings.shownModules(availability))
            results.push_back(config.id);
        return results;
    }
    for (const auto &config : settings.modules) {
        // Being switched off does not exclude a module here, so its page can be found before it is
        // turned on.
        if (availability.allowsWeather(config.id) && matches(haystack(config.id), text))
            results.push_back(config.id);
    }
    return results;
}

std::optional<BarModuleID> namedModule(std::string_view search, const BarSettings &settings,
    const BarModuleAvailability &availability)
{
    const auto name = looseName(query(search));
    // A search made only of ASCII punctuation, such as "-", leaves no name and so names no module.
    if (name.empty())
        return std::nullopt;
    for (const auto &config : settings.modules) {
        // The whole name must be equal: "wi" does not name "Wi-Fi" and is left to the substring
        // search.
        if (availability.allowsWeather(config.id) && looseName(BarModuleInfo(config.id).title) == name)
            return config.id;
    }
    return std::nullopt;
}

std::optional<BarSettingsPage> firstResult(std::string_view search, const BarSettings &settings,
    const BarModuleAvailability &availability)
{
    // A module's own name is a more certain aim than a section keyword that happens to share it.
    if (const auto module = namedModule(search, settings, availability))
        return *module;
    // A blank search names no module but matches every section, so it leads to the first section.
    if (const auto sections = sectionResults(search); !sections.empty())
        return sections.front();
    if (const auto modules = moduleResults(search, settings, availability); !modules.empty())
        return modules.front();
    return std::nullopt;
}

void openFirstResult(BarSettingsRouter &router, const BarModuleRegistry &registry)
{
    if (const auto page = firstResult(router.search(), registry.settings(), registry.availability()))
        router.go(*page);
}

std::string_view moduleHeading(std::string_view search)
{
    return search.empty() ? "In your menu bar" : "Modules";
}

std::string nothingText(std::string_view search)
{
    return "Nothing has “" + std::string(search) + "”";
}

} // namespace tarnwick::BarSettingsSearch
