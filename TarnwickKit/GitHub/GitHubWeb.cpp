#include <TarnwickKit/GitHub/GitHubWeb.h>

#include <TarnwickKit/Developer/DevTool.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <thread>

namespace tarnwick {

namespace {

constexpr double gitHubOpenTimeout = 10;

bool gitHubWebIsSchemeCharacter(char c, bool first)
{
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte))
        return true;
    return !first && (std::isdigit(byte) || c == '+' || c == '-' || c == '.');
}

// Characters that never stand unescaped in an address.
bool gitHubWebIsForbidden(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F)
        return true;
    return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

std::optional<int> gitHubWebDigits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (!std::isdigit(static_cast<unsigned char>(text[index])))
            return std::nullopt;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// The offset of a zone designator in seconds east of UTC: "Z", "+hh:mm" or "+hhmm".
std::optional<int> gitHubWebZoneOffset(std::string_view zone)
{
    if (zone == "Z")
        return 0;
    if (zone.size() != 5 && zone.size() != 6)
        return std::nullopt;
    if (zone[0] != '+' && zone[0] != '-')
        return std::nullopt;
    if (zone.size() == 6 && zone[3] != ':')
        return std::nullopt;
    const auto hours = gitHubWebDigits(zone, 1, 2);
    const auto minutes = gitHubWebDigits(zone, zone.size() - 2, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    const int seconds = *hours * 3600 + *minutes * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

bool gitHubWebDaysFit(int year, int month, int day)
{
    static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

} // namespace

std::optional<GitHubWebAddress> GitHubWebAddress::parse(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t index = 0; index < colon; ++index) {
        if (!gitHubWebIsSchemeCharacter(text[index], index == 0))
            return std::nullopt;
    }
    for (const char c : text) {
        if (gitHubWebIsForbidden(c))
            return std::nullopt;
    }
    GitHubWebAddress address { std::string(text), std::string(text.substr(0, colon)), {}, {} };
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        if (authority.starts_with('[')) {
            authority = authority.substr(0, authority.find(']') + 1);
        } else if (const std::size_t port = authority.find(':'); port != std::string_view::npos) {
            authority = authority.substr(0, port);
        }
        address.host = std::string(authority);
    }
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        if (end > start)
            address.pathComponents.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return address;
}

namespace GitHubWeb {

std::optional<Date> parseDate(std::string_view text)
{
    // yyyy-mm-ddThh:mm:ss then the zone
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    const auto year = gitHubWebDigits(text, 0, 4);
    const auto month = gitHubWebDigits(text, 5, 2);
    const auto day = gitHubWebDigits(text, 8, 2);
    const auto hour = gitHubWebDigits(text, 11, 2);
    const auto minute = gitHubWebDigits(text, 14, 2);
    const auto second = gitHubWebDigits(text, 17, 2);
    const auto offset = gitHubWebZoneOffset(text.substr(19));
    if (!year || !month || !day || !hour || !minute || !second || !offset)
        return std::nullopt;
    if (!gitHubWebDaysFit(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    return Date { static_cast<double>(timegm(&parts) - *offset) };
}

std::string lastNamePiece(std::string_view fullName)
{
    std::string_view last = fullName;
    for (std::size_t start = 0; start <= fullName.size();) {
        const std::size_t end = std::min(fullName.find('/', start), fullName.size());
        if (end > start)
            last = fullName.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last);
}

void openInBrowser(const std::string &address)
{
    const auto parsed = GitHubWebAddress::parse(address);
    if (!parsed || !parsed->isHTTPS())
        return;
    std::thread([address] {
        DevTool::run("/usr/bin/xdg-open", { address }, std::nullopt, std::nullopt, gitHubOpenTimeout);
    }).detach();
}

} // namespace GitHubWeb

} // namespace tarnwick
