#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// An event's online meeting: which service, and the link to open (already unwrapped).
struct AgendaCall
{
    enum class Service { zoom, googleMeet, teams, webex, faceTime };

    static constexpr std::array<Service, 5> allServices
        = { Service::zoom, Service::googleMeet, Service::teams, Service::webex, Service::faceTime };

    Service service = Service::zoom;
    std::string url;

    // The first meeting link in the texts: earlier texts first, and within a text the earlier
    // link; absent and empty texts are skipped.
    static std::optional<AgendaCall> detect(const std::vector<std::optional<std::string>> &texts);
    // The link inside an Outlook Safe Links or Google redirect wrapper (one level), or the link.
    static std::string unwrap(const std::string &url);
    // The service whose meeting link the URL is; none for help pages, home pages and others.
    static std::optional<Service> serviceFor(std::string_view url);

    friend bool operator==(const AgendaCall &, const AgendaCall &) = default;
};

std::string_view toString(AgendaCall::Service service);
std::optional<AgendaCall::Service> agendaCallServiceFromString(std::string_view text);
std::string_view title(AgendaCall::Service service);
std::string_view symbolName(AgendaCall::Service service);

} // namespace tarnwick
