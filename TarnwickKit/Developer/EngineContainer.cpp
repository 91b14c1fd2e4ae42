/*
 * Turns a container engine's words into typed values and those values into display texts. Two
 * constant tables pair states and actions with their strings, and the conversions in both
 * directions read from them. One ranking of states decides both whether a container is active and
 * where it sorts, so the two agree. Image references, status lines and error output are shortened
 * by prefix, separator and length rules.
 */
#include <TarnwickKit/Developer/EngineContainer.h>

#include <TarnwickKit/Developer/DevTool.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <algorithm>
#include <array>
#include <utility>

#include <unicode/unistr.h>

namespace tarnwick {

namespace {

using State = EngineContainer::State;

// toString uses the enumerator's number as an unchecked index, so the rows must keep the order in
// which State declares its values. stateFromString compares names and doesn't depend on the order.
constexpr std::array<std::pair<State, std::string_view>, 8> stateNames { {
    { State::running, "running" },
    { State::restarting, "restarting" },
    { State::paused, "paused" },
    { State::created, "created" },
    { State::exited, "exited" },
    { State::dead, "dead" },
    { State::removing, "removing" },
    { State::unknown, "unknown" },
} };

struct ActionTexts
{
    EngineContainerAction action;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    std::string_view progress;
};

// Rows follow the declaration order of EngineContainerAction, because textsOf indexes by the
// enumerator's number.
constexpr std::array<ActionTexts, 3> actionTexts { {
    { EngineContainerAction::start, "start", "Start", "play.fill", "Starting…" },
    { EngineContainerAction::stop, "stop", "Stop", "stop.fill", "Stopping…" },
    { EngineContainerAction::restart, "restart", "Restart", "arrow.clockwise", "Restarting…" },
} };

const ActionTexts &textsOf(EngineContainerAction action)
{
    return actionTexts[static_cast<std::size_t>(action)];
}

// Status texts that name a state, tested in this order as case-sensitive prefixes.
constexpr std::array<std::pair<std::string_view, State>, 5> statusPrefixes { {
    { "Restarting", State::restarting },
    { "Exited", State::exited },
    { "Created", State::created },
    { "Dead", State::dead },
    { "Removal", State::removing },
} };

// Tags this long or longer are build stamps rather than versions worth showing.
constexpr std::size_t longTagLength = 15;
constexpr std::size_t imageIdentifierLength = 12;
constexpr std::string_view imageIdentifierPrefix = "sha256:";

// isActive is true exactly for group 0, so moving a state to another group changes that answer as
// well as the sort order.
int standingGroup(State state)
{
    switch (state) {
    case State::running:
    case State::restarting:
    case State::paused: return 0;
    case State::created: return 1;
    default: return 2;
    }
}

// Expects the last path piece alone, so that a registry's port isn't taken for a tag.
// "postgres:latest" becomes "postgres", "redis:7.2" stays whole, and "app:20240115-093012" loses
// its tag, which is exactly 15 characters long.
std::string withoutTagWhenDull(std::string piece)
{
    const std::size_t colon = piece.rfind(':');
    if (colon == std::string::npos)
        return piece;
    const std::string tag = piece.substr(colon + 1);
    if (tag == "latest" || UnicodeText::characterCount(tag) >= longTagLength)
        piece.erase(colon);
    return piece;
}

std::string_view withoutPrefix(std::string_view text, std::string_view prefix)
{
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

// The last piece of the text split at ": " when the text is long and that piece says enough.
std::string_view mainClause(std::string_view text)
{
    constexpr std::size_t longLine = 45;
    constexpr std::size_t shortestClause = 12;
    if (UnicodeText::characterCount(text) < longLine)
        return text;
    // A long line ending in ": port is already allocated" is cut to those 25 characters, while one
    // ending in ": not found" stays whole, as 9 characters say too little alone.
    const std::size_t separator = text.rfind(": ");
    const std::string_view last = separator == std::string_view::npos ? text : text.substr(separator + 2);
    return UnicodeText::characterCount(last) >= shortestClause ? last : text;
}

} // namespace

std::string_view toString(EngineContainer::State state)
{
    return stateNames[static_cast<std::size_t>(state)].second;
}

std::optional<EngineContainer::State> stateFromString(std::string_view text)
{
    for (const auto &[state, name] : stateNames) {
        if (name == text)
            return state;
    }
    return std::nullopt;
}

std::string_view toString(EngineContainerAction action)
{
    return textsOf(action).raw;
}

std::optional<EngineContainerAction> actionFromString(std::string_view text)
{
    for (const auto &texts : actionTexts) {
        if (texts.raw == text)
            return texts.action;
    }
    return std::nullopt;
}

std::string_view title(EngineContainerAction action)
{
    return textsOf(action).title;
}

std::string_view symbol(EngineContainerAction action)
{
    return textsOf(action).symbol;
}

std::string_view progressText(EngineContainerAction action)
{
    return textsOf(action).progress;
}

std::string ContainerPortMapping::text() const
{
    return host + ":" + std::to_string(port);
}

std::string ContainerPortMapping::hostText(std::string_view address)
{
    // "[::]" becomes "::", whose colon marks it as IPv6 and gives "localhost". Empty text or
    // brackets alone leave no first character and end there too.
    const std::size_t first = address.find_first_not_of("[]");
    const std::string_view host = first == std::string_view::npos
        ? std::string_view()
        : address.substr(first, address.find_last_not_of("[]") - first + 1);
    if (host.empty() || host == "0.0.0.0" || host == "127.0.0.1" || host.find(':') != std::string_view::npos)
        return "localhost";
    return std::string(host);
}

std::optional<std::string> ContainerPortMapping::url() const
{
    return DevTool::webURL(port == 443 || port == 8443 ? "https" : "http", host, port);
}

bool EngineContainer::isActive() const
{
    return standingGroup(state) == 0;
}

bool EngineContainer::isStopped() const
{
    return state == State::created || state == State::exited;
}

bool EngineContainer::isUnhealthy() const
{
    // Case folding lets any capitalisation match. The opening parenthesis is part of the search,
    // and "(healthy)" doesn't match.
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(status);
    return folded.foldCase().indexOf(icu::UnicodeString(u"(unhealthy)")) >= 0;
}

bool EngineContainer::needsAttention() const
{
    switch (state) {
    case State::restarting:
    case State::paused: return true;
    case State::running: return isUnhealthy();
    default: return false;
    }
}

std::string EngineContainer::shortImage() const
{
    // The digest goes first, since its own colon would otherwise be taken for the start of the
    // tag: "team/api:latest@sha256:ab12" becomes "team/api:latest", then "api:latest", then "api".
    // Without an "@", find gives npos and substr keeps the whole text.
    const std::string_view reference = std::string_view(image).substr(0, image.find('@'));
    if (reference.starts_with(imageIdentifierPrefix))
        return SharedText::prefix(reference.substr(imageIdentifierPrefix.size()), imageIdentifierLength);
    const auto pieces = SharedText::splitDroppingEmpty(reference, '/');
    return withoutTagWhenDull(pieces.empty() ? std::string(reference) : pieces.back());
}

EngineContainer::State EngineContainer::stateFromStatus(std::string_view status)
{
    // A paused container's status also starts with "Up", as in "Up 3 hours (Paused)", so the
    // marker has to be looked for before settling on running.
    if (status.starts_with("Up"))
        return status.find("(Paused)") != std::string_view::npos ? State::paused : State::running;
    for (const auto &[prefix, state] : statusPrefixes) {
        if (status.starts_with(prefix))
            return state;
    }
    return State::unknown;
}

std::vector<EngineContainer> EngineContainer::standingOrder(std::vector<EngineContainer> containers)
{
    sortInStandingOrder(containers);
    return containers;
}

void EngineContainer::sortInStandingOrder(std::vector<EngineContainer> &containers)
{
    const LocalizedStandardOrder names;
    // Stable, so containers with the same group and an equally ranked name keep their incoming
    // order and rows don't swap places between refreshes.
    std::stable_sort(containers.begin(), containers.end(),
                     [&names](const EngineContainer &a, const EngineContainer &b) {
                         const int groupA = standingGroup(a.state);
                         const int groupB = standingGroup(b.state);
                         if (groupA != groupB)
                             return groupA < groupB;
                         return names.compare(a.name, b.name) < 0;
                     });
}

EngineContainerFailure EngineContainerFailure::fromOutput(std::string_view output)
{
    std::vector<std::string> lines;
    for (const auto line : DevTool::lines(output)) {
        if (const auto trimmed = DevTool::trimmedBlanks(line); !trimmed.empty())
            lines.emplace_back(trimmed);
    }
    if (lines.empty())
        return { "Docker didn’t say why", "Docker didn’t say why" };

    std::string full = lines.front();
    for (std::size_t index = 1; index < lines.size(); ++index)
        full += "\n" + lines[index];

    // This view points into lines.front(), not into full, so full can be moved into the result
    // while the short text is still being built.
    std::string_view working = lines.front();
    // Each prefix is tried once, in this order, so several can come off in turn. "Error response
    // from daemon: No such container: web" leaves "No such container: web", which at 22 characters
    // is too short for mainClause to cut.
    for (const std::string_view prefix : { "Error response from daemon: ", "Error: ", "error: " })
        working = withoutPrefix(working, prefix);
    working = mainClause(working);
    return { UnicodeText::uppercased(UnicodeText::firstCharacter(working))
                 + UnicodeText::droppingFirstCharacters(working, 1),
             std::move(full) };
}

} // namespace tarnwick
