#pragma once

#include <TarnwickKit/Machine/PropertyList.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The running backup as the backup tool reports it.
struct TimeMachineStatus
{
    bool running = false;
    std::optional<std::string> phase {}; // the tool's raw phase name
    std::optional<double> progress {}; // 0...1; only while running
    std::optional<std::int64_t> bytesCopied {};
    std::optional<std::int64_t> bytesTotal {};
    std::optional<double> timeRemaining {}; // seconds, above 0
    std::optional<std::string> destinationID {};

    friend bool operator==(const TimeMachineStatus &, const TimeMachineStatus &) = default;
};

// One configured backup destination.
struct TimeMachineDestination
{
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> kind;
    bool isLast = false;

    friend bool operator==(const TimeMachineDestination &, const TimeMachineDestination &) = default;
};

// One read of the backup state.
struct TimeMachineReading
{
    enum class Situation { running, backedUp, notSetUp, noBackupsYet, needsAccess };

    std::optional<TimeMachineStatus> status; // absent: the tool gave no usable status
    // Absent: the tool gave no usable answer; empty: it answered and lists none.
    std::optional<std::vector<TimeMachineDestination>> destinations;
    std::optional<Date> lastBackup;
    bool canReadPreferences = false;

    Situation situation() const;
    std::optional<std::string> destinationName() const;

    friend bool operator==(const TimeMachineReading &, const TimeMachineReading &) = default;
};

// The tool's property-list output and the preferences, read apart from running anything.
namespace TimeMachineParse {

std::optional<TimeMachineStatus> status(std::string_view bytes);
std::optional<std::vector<TimeMachineDestination>> destinations(std::string_view bytes);
TimeMachineDestination destination(const PropertyListValue::Dictionary &dictionary);
std::optional<Date> lastBackup(const PropertyListValue::Dictionary &preferences);

// Each gives nothing for an absent value and for one of another type.
std::optional<bool> flag(const PropertyListValue *value);
std::optional<double> number(const PropertyListValue *value);
// A number within 0...1.
std::optional<double> fraction(const PropertyListValue *value);
// A number that has a signed 64-bit integer form, truncated toward zero.
std::optional<std::int64_t> byteCount(const PropertyListValue *value);

} // namespace TimeMachineParse

// Short texts of a backup. Locales are ICU identifiers; empty is the user's own.
namespace TimeMachineText {

std::string phase(const std::optional<std::string> &rawPhase);
std::string bytes(std::int64_t copied, std::int64_t total, std::string_view locale);
// Medium date and short time, today and yesterday named as such, in the current time zone.
std::string date(Date date, std::string_view locale);
std::string remaining(double seconds, std::string_view locale);

} // namespace TimeMachineText

// Runs the backup tool twice and reads its preferences; blocks for up to two tool limits. Where
// that tool is not installed, `read()` reads the desktop's backup tool (DesktopBackupTool.h).
namespace TimeMachineProbe {

inline constexpr std::string_view toolPath = "/usr/bin/tmutil";
inline constexpr std::string_view preferencesPath = "/Library/Preferences/com.apple.TimeMachine.plist";
inline constexpr double toolTimeLimit = 10;

TimeMachineReading read();
TimeMachineReading read(const std::string &tool, const std::filesystem::path &preferences);

} // namespace TimeMachineProbe

} // namespace tarnwick
