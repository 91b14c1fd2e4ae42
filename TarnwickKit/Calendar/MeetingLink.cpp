/*
 * Finds the first video call link in a list of texts and tells which service it belongs to. detect
 * takes the texts in order, pulls the links out of each, strips a known redirect wrapper with
 * unwrap and hands the result to serviceFor, which decides by app scheme or by host and path.
 * Schemes, hosts and path segments are lowercased before they are compared. One fixed table
 * supplies the services' identifiers, titles and symbols.
 */
#include <TarnwickKit/Calendar/MeetingLink.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Calendar/MeetingLinkDetector.h>

#include <algorithm>

namespace tarnwick {

namespace {

struct ServiceText
{
    AgendaCall::Service service;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// A new service needs a row here, because textsOf relies on finding one.
constexpr std::array<ServiceText, 5> serviceTexts = { {
    { AgendaCall::Service::zoom, "zoom", "Zoom", "video" },
    { AgendaCall::Service::googleMeet, "googleMeet", "Google Meet", "video" },
    { AgendaCall::Service::teams, "teams", "Microsoft Teams", "video" },
    { AgendaCall::Service::webex, "webex", "Webex", "video" },
    { AgendaCall::Service::faceTime, "faceTime", "FaceTime", "video.fill" },
} };

const ServiceText &textsOf(AgendaCall::Service service)
{
    return *std::find_if(serviceTexts.begin(), serviceTexts.end(),
        [service](const ServiceText &entry) { return entry.service == service; });
}

// The services' published hosts.
constexpr std::string_view safeLinksDomain = "safelinks.protection.outlook.com";
constexpr std::array<std::string_view, 2> googleSearchHosts = { "google.com", "www.google.com" };
constexpr std::array<std::string_view, 2> zoomDomains = { "zoom.us", "zoomgov.com" };
constexpr std::string_view meetHost = "meet.google.com";
constexpr std::array<std::string_view, 2> teamsDomains
    = { "teams.microsoft.com", "teams.live.com" };
constexpr std::string_view webexDomain = "webex.com";
constexpr std::string_view faceTimeHost = "facetime.apple.com";

constexpr std::array<std::string_view, 5> zoomJoinSegments = { "j", "my", "w", "wc", "s" };
constexpr std::string_view teamsOptionsSegment = "meetingoptions";
constexpr std::string_view webexHelpPrefix = "help.";

struct AppScheme
{
    std::string_view scheme;
    AgendaCall::Service service;
};

constexpr std::array<AppScheme, 6> appSchemes = { {
    { "zoommtg", AgendaCall::Service::zoom },
    { "zoomus", AgendaCall::Service::zoom },
    { "msteams", AgendaCall::Service::teams },
    { "webex", AgendaCall::Service::webex },
    { "facetime", AgendaCall::Service::faceTime },
    { "facetime-audio", AgendaCall::Service::faceTime },
} };

bool isDomainOrSubdomain(std::string_view host, std::string_view domain)
{
    return host == domain
        || (host.size() > domain.size() && host.ends_with(domain)
            && host[host.size() - domain.size() - 1] == '.');
}

template<std::size_t N>
bool isAnyDomainOrSubdomain(std::string_view host, const std::array<std::string_view, N> &domains)
{
    return std::any_of(domains.begin(), domains.end(),
        [host](std::string_view domain) { return isDomainOrSubdomain(host, domain); });
}

std::vector<std::string> lowercasedSegments(std::string_view path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start < path.size()) {
        // Without a further slash find gives npos, which min turns into the path's end; otherwise
        // the step past the slash would wrap to 0 and the loop would never finish. Empty segments
        // are dropped, so /J//123/ gives j and 123.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            segments.push_back(UnicodeText::lowercased(path.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

// Expects host and segments in lower case. The first domain that matches settles the answer, and a
// bare host is no call for any service. zoom.us/j/123 is accepted, while zoom.us/pricing is not,
// because its first segment is not a joining one.
std::optional<AgendaCall::Service> webService(
    const std::string &host, const std::vector<std::string> &segments)
{
    using Service = AgendaCall::Service;
    const std::string first = segments.empty() ? std::string() : segments.front();
    const auto when = [](bool accepted, Service service) {
        return accepted ? std::optional<Service>(service) : std::nullopt;
    };
    if (isAnyDomainOrSubdomain(host, zoomDomains))
        return when(std::find(zoomJoinSegments.begin(), zoomJoinSegments.end(), first)
                != zoomJoinSegments.end(),
            Service::zoom);
    if (host == meetHost)
        return when(!segments.empty(), Service::googleMeet);
    if (isAnyDomainOrSubdomain(host, teamsDomains))
        return when(!segments.empty() && first != teamsOptionsSegment, Service::teams);
    if (isDomainOrSubdomain(host, webexDomain))
        return when(!segments.empty() && !host.starts_with(webexHelpPrefix), Service::webex);
    if (host == faceTimeHost)
        return when(!segments.empty(), Service::faceTime);
    return std::nullopt;
}

// The query item that holds the wrapped link, for the wrappers we know.
std::optional<std::string_view> wrapperKey(const std::string &host, std::string_view path)
{
    if (host.ends_with(safeLinksDomain))
        return "url";
    // These hosts serve many other pages, so only the exact path /url counts as a wrapper.
    if (std::find(googleSearchHosts.begin(), googleSearchHosts.end(), host)
            != googleSearchHosts.end()
        && path == "/url")
        return "q";
    return std::nullopt;
}

} // namespace

std::optional<AgendaCall> AgendaCall::detect(const std::vector<std::optional<std::string>> &texts)
{
    // Earlier texts take precedence, so the caller's order decides which call wins when several
    // are present.
    for (const auto &text : texts) {
        if (!text || text->empty())
            continue;
        for (const auto &match : LinkDetector::links(*text)) {
            // Unwrapping comes before the check, since a wrapper's own host matches no service;
            // the unwrapped link is also the one returned.
            std::string url = unwrap(match.url);
            if (const auto service = serviceFor(url))
                return AgendaCall { *service, std::move(url) };
        }
    }
    return std::nullopt;
}

// Removes one layer of wrapping at most. The input comes back unchanged when there is no known
// wrapper, no matching query item, or a value that does not parse.
std::string AgendaCall::unwrap(const std::string &url)
{
    const auto parts = LinkDetector::parse(url);
    if (!parts || !parts->host)
        return url;
    const auto key = wrapperKey(UnicodeText::lowercased(*parts->host), parts->path);
    if (!key || !parts->query)
        return url;
    const auto items = LinkDetector::queryItems(*parts->query);
    const auto item = std::find_if(items.begin(), items.end(),
        [&](const LinkDetector::QueryItem &entry) { return entry.name == *key; });
    if (item == items.end() || !item->value || !LinkDetector::parse(*item->value))
        return url;
    return *item->value;
}

std::optional<AgendaCall::Service> AgendaCall::serviceFor(std::string_view url)
{
    const auto parts = LinkDetector::parse(url);
    if (!parts)
        return std::nullopt;
    const std::string scheme = UnicodeText::lowercased(parts->scheme);
    // App schemes are accepted on the scheme alone, without a look at host or path, so they come
    // before the web checks, which need a host.
    for (const auto &app : appSchemes) {
        if (scheme == app.scheme)
            return app.service;
    }
    if ((scheme != "http" && scheme != "https") || !parts->host)
        return std::nullopt;
    return webService(UnicodeText::lowercased(*parts->host), lowercasedSegments(parts->path));
}

// The view points into the static table, so it stays valid for the whole run.
std::string_view toString(AgendaCall::Service service)
{
    return textsOf(service).raw;
}

// Matches the text from toString exactly, including case: zoom is found, Zoom is not.
std::optional<AgendaCall::Service> agendaCallServiceFromString(std::string_view text)
{
    for (const auto &entry : serviceTexts) {
        if (entry.raw == text)
            return entry.service;
    }
    return std::nullopt;
}

std::string_view title(AgendaCall::Service service)
{
    return textsOf(service).title;
}

std::string_view symbolName(AgendaCall::Service service)
{
    return textsOf(service).symbol;
}

} // namespace tarnwick
