#include <TarnwickKit/GitHub/GitHubCLI.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <cctype>

namespace tarnwick::GitHubCLI {

namespace {

constexpr int32_t gitHubSignedOutStatus = 4;
constexpr std::string_view gitHubToolPrefix = "gh: ";

std::string gitHubLowercasedASCII(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// More bytes than any shown message takes in practice: a longer line is cut to this before its
// characters are counted, so a line of megabytes costs no more than a short one.
constexpr std::size_t gitHubMessageByteBudget = messageLimit * 64;
// The first line worth showing is looked for this far into the complaint.
constexpr std::size_t gitHubErrorsScanned = 64 * 1024;

// At most `budget` bytes of the text, ending between two UTF-8 sequences.
std::string_view gitHubUTF8Prefix(std::string_view text, std::size_t budget)
{
    if (text.size() <= budget)
        return text;
    std::size_t end = budget;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

const std::vector<std::string_view> &offlineSigns()
{
    static const std::vector<std::string_view> signs {
        "error connecting to", "check your internet connection", "dial tcp", "no such host",
        "network is unreachable", "connection refused", "connection reset", "i/o timeout",
        "tls handshake timeout", "timeout awaiting", "context deadline exceeded",
    };
    return signs;
}

std::vector<std::string> candidatePaths(const std::string &home)
{
    return {
        "/opt/homebrew/bin/gh",
        "/usr/local/bin/gh",
        "/opt/local/bin/gh",
        home + "/.local/bin/gh",
        home + "/bin/gh",
        home + "/.nix-profile/bin/gh",
        "/run/current-system/sw/bin/gh",
        "/nix/var/nix/profiles/default/bin/gh",
        home + "/.local/share/mise/shims/gh",
        home + "/.asdf/shims/gh",
        // Where the distribution's package puts it; last, so a tool the user installed wins.
        "/usr/bin/gh",
    };
}

std::vector<std::string> candidatePaths()
{
    return candidatePaths(XdgPaths::home().string());
}

std::optional<std::string> locate()
{
    return DevTool::firstExecutable(candidatePaths());
}

std::map<std::string, std::optional<std::string>> environment()
{
    return { { "GH_PROMPT_DISABLED", "1" }, { "GH_NO_UPDATE_NOTIFIER", "1" }, { "NO_COLOR", "1" } };
}

DevTool::Environment childEnvironment()
{
    return DevTool::environment(environment());
}

std::optional<DevTool::Run> run(const std::string &path, const std::vector<std::string> &arguments,
                                const DevTool::Environment &environment, double limit)
{
    return DevTool::run(path, arguments, environment, std::nullopt, limit);
}

GitHubAccountState accountState(int32_t status, std::string_view errors, bool timedOut)
{
    if (timedOut)
        return GitHubAccountState::offline();
    if (status == gitHubSignedOutStatus)
        return GitHubAccountState::signedOut();
    // Every sign is ASCII, so folding ASCII letters is the whole of the comparison.
    const std::string lowered = gitHubLowercasedASCII(errors);
    if (lowered.find("http 401") != std::string::npos || lowered.find("bad credentials") != std::string::npos)
        return GitHubAccountState::signedOut();
    for (const auto sign : offlineSigns()) {
        if (lowered.find(sign) != std::string::npos)
            return GitHubAccountState::offline();
    }
    return GitHubAccountState::failed(failureMessage(errors));
}

GitHubAccountState accountState(const DevTool::Run &run)
{
    return accountState(run.status, run.errors, run.timedOut);
}

std::string failureMessage(std::string_view errors)
{
    const std::string_view scanned = errors.substr(0, gitHubErrorsScanned);
    std::string line;
    bool cut = false;
    for (const auto candidate : DevTool::lines(scanned)) {
        const auto unblanked = DevTool::trimmedBlanks(candidate);
        const auto kept = gitHubUTF8Prefix(unblanked, gitHubMessageByteBudget);
        line = UnicodeText::trimmingWhitespace(kept);
        const bool goesOn = scanned.size() < errors.size()
            && candidate.data() + candidate.size() == scanned.data() + scanned.size();
        cut = kept.size() < unblanked.size() || goesOn;
        if (!line.empty())
            break;
    }
    if (line.empty())
        return std::string(saidNothing);
    if (line.starts_with(gitHubToolPrefix))
        line.erase(0, gitHubToolPrefix.size());
    const auto characters = UnicodeText::characters(line);
    if (!cut && characters.size() <= messageLimit)
        return line;
    // A cut line's last character may be cut too; it is never shown.
    const std::size_t shown = std::min(messageLimit - 1, characters.size() - (cut ? 1 : 0));
    std::string shortened;
    for (std::size_t index = 0; index < shown; ++index)
        shortened += characters[index];
    return shortened + "…";
}

Attempt attempt(const std::vector<std::string> &arguments, double limit)
{
    const auto path = locate();
    if (!path)
        return { GitHubAccountState::noCLI(), {} };
    auto outcome = run(*path, arguments, childEnvironment(), limit);
    if (!outcome)
        return { GitHubAccountState::failed(std::string(couldNotStart)), {} };
    return { std::nullopt, std::move(*outcome) };
}

} // namespace tarnwick::GitHubCLI
