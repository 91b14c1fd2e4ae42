/*
 * Finds the zone the host's files name and makes it ICU's default for this process. namedIn() only
 * reads a name; adopt() checks a name against ICU before setting it, and current() reports the
 * zone in force. A non-empty TZ overrides the files: adopt() then leaves ICU's default alone and
 * current() has ICU detect the zone.
 */
#include <TarnwickPlatform/Time/HostTimeZone.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tarnwick::HostTimeZone {

namespace {

constexpr std::string_view zoneFolderMark = "zoneinfo/";

bool processZoneIsFixed()
{
    const char *fixed = std::getenv("TZ");
    return fixed && *fixed;
}

std::string identifierOf(const icu::TimeZone &zone)
{
    icu::UnicodeString identifier;
    zone.getID(identifier);
    std::string text;
    identifier.toUTF8String(text);
    return text;
}

std::unique_ptr<icu::TimeZone> knownZone(const std::string &identifier)
{
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    // For a name it does not know, ICU returns its "unknown" zone, not null, so both are turned
    // into null here.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return nullptr;
    return zone;
}

// "posix/" and "right/" name the same zones with other leap-second rules.
std::string withoutRulesFolder(std::string name)
{
    for (const std::string_view folder : { "posix/", "right/" }) {
        if (name.starts_with(folder))
            return name.substr(folder.size());
    }
    return name;
}

} // namespace

std::optional<std::string> namedIn(const std::filesystem::path &folder)
{
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(folder / "localtime", error).string();
    // The part after the last mark counts: "../usr/share/zoneinfo/posix/Europe/Paris" gives
    // "posix/Europe/Paris", then "Europe/Paris".
    if (const auto mark = target.rfind(zoneFolderMark); !error && mark != std::string::npos)
        return withoutRulesFolder(target.substr(mark + zoneFolderMark.size()));
    std::ifstream file(folder / "timezone");
    std::string line;
    if (std::getline(file, line)) {
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t\r");
        // " Europe/Paris \r" has first = 1 and last = 12, so 12 characters are kept; a blank first
        // line falls through to nothing.
        if (first != std::string::npos)
            return line.substr(first, last - first + 1);
    }
    return std::nullopt;
}

void adopt(const std::optional<std::string> &identifier)
{
    ::tzset();
    if (processZoneIsFixed())
        return;
    auto zone = identifier ? knownZone(*identifier) : nullptr;
    if (!zone)
        zone.reset(icu::TimeZone::detectHostTimeZone());
    // ICU takes ownership of the zone, hence release().
    icu::TimeZone::adoptDefault(zone.release());
}

std::string current()
{
    const std::unique_ptr<icu::TimeZone> zone(processZoneIsFixed()
            ? icu::TimeZone::detectHostTimeZone()
            : icu::TimeZone::createDefault());
    return identifierOf(*zone);
}

} // namespace tarnwick::HostTimeZone
