#pragma once

#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The user's saved shell commands, how one run of them ended, and the text helpers that turn a
// run's raw output into what is kept and shown.
namespace tarnwick {

struct ShellCommand
{
    static constexpr std::string_view defaultSymbol = "terminal";
    static constexpr double defaultTimeLimit = 600;

    UUID id {};
    std::string name {};
    std::string symbol { defaultSymbol };
    std::string command {}; // run exactly as stored
    std::string folder = "~"; // may begin with "~"
    bool runsInTerminal = false; // for clients: neither the runner nor the hand-off reads it
    bool asksFirst = false; // for clients
    double timeLimit = defaultTimeLimit; // seconds

    // The trimmed name, or "Untitled".
    std::string title() const;
    bool hasCommand() const;
    // The trimmed folder ("~" when blank) with its tilde expanded, made absolute; not checked.
    std::filesystem::path folderURL() const;

    // Only "id" is required; a missing or null key takes its default, a wrong type fails.
    static std::optional<ShellCommand> fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;

    friend bool operator==(const ShellCommand &, const ShellCommand &) = default;
};

struct ShellCommandResult
{
    enum class Outcome { succeeded, failed, stopped, timedOut, couldNotStart, openedInTerminal };

    Outcome outcome = Outcome::succeeded;
    // None when the shell never started; else its exit status, or 128 + the signal that ended it.
    std::optional<std::int32_t> exitCode {};
    Date started {};
    Date ended {};
    std::string output {}; // cleaned standard output and error together
    bool outputTrimmed = false; // older output was dropped
    std::string lastLine {}; // the one-line summary

    // Without a last line, the output's own (at most 160 characters).
    static ShellCommandResult make(Outcome outcome, std::optional<std::int32_t> exitCode,
                                   Date started, Date ended, std::string output,
                                   bool outputTrimmed,
                                   std::optional<std::string> lastLine = std::nullopt);

    // Never below 0.
    double duration() const;
    // A short text in the locale (an ICU identifier; empty: the user's current one): seconds
    // with one decimal under 10 s, else at most two of hours, minutes and seconds.
    std::string durationText(std::string_view locale = {}) const;

    // Every key but "exitCode" is required; dates are seconds since 2001-01-01 UTC.
    static std::optional<ShellCommandResult> fromJSON(const nlohmann::json &json);
    nlohmann::json toJSON() const;

    friend bool operator==(const ShellCommandResult &, const ShellCommandResult &) = default;
};

namespace ShellCommandOutcomes {
std::string_view toString(ShellCommandResult::Outcome outcome);
std::optional<ShellCommandResult::Outcome> fromString(std::string_view text);
} // namespace ShellCommandOutcomes

namespace ShellCommandOutput {

// The most raw output bytes a finished result keeps (256 KiB).
inline constexpr std::size_t maxBytes = 262'144;
// How far into a cut tail a line start is looked for.
inline constexpr std::size_t lineStartSearch = 4'096;
// The last-line limits of a result and of a running command, in characters.
inline constexpr std::size_t resultLineLimit = 160;
inline constexpr std::size_t currentLineLimit = 120;

struct Trimmed
{
    std::string bytes {};
    bool dropped = false;
};

// The last `limit` bytes, starting after the first line feed of their first 4,096 bytes.
Trimmed trimmed(std::string_view bytes, std::size_t limit);

// Terminal output as plain text: control sequences removed, carriage-return rewrites keep
// their last state, backspaces erase.
std::string clean(std::string_view text);

// The last line that is not blank, trimmed, cut to `limit` characters (at least 1) with "…".
std::string lastLine(std::string_view text, std::size_t limit);

// Without spaces, tabs and other space separators at either end (line breaks stay).
std::string_view trimmedHorizontalSpace(std::string_view text);

} // namespace ShellCommandOutput

} // namespace tarnwick
