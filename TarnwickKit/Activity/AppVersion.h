#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A version such as 2.1.0 or 2.2.0-beta.3. Missing trailing numbers count as zero, so 1.2 and
// 1.2.0 are equal.
//
// Ordering compares pre-releases numerically (beta.2 before beta.10), so beta.01 and beta.1 are
// ordered neither way, yet they are not equal, whose texts differ. `<` is still a strict weak
// ordering (its "neither way" is an equivalence), so sorting with it is sound: such versions
// keep their relative order under a stable sort. Equality is the finer relation; do not use it
// to find the versions a sort put together.
struct AppVersion
{
    std::vector<std::int64_t> numbers;
    std::optional<std::string> prerelease;

    // Nothing for text that is not a version: see the rules in the definition.
    static std::optional<AppVersion> parse(std::string_view text);
    // This application's own version text, as the build sets it.
    static std::string_view shortVersion();

    // The numbers joined by ".", then "-" and the pre-release when there is one.
    std::string description() const;
    std::int64_t major() const { return numbers.empty() ? 0 : numbers.front(); }

    friend bool operator<(const AppVersion &a, const AppVersion &b);
    friend bool operator>(const AppVersion &a, const AppVersion &b) { return b < a; }
    friend bool operator<=(const AppVersion &a, const AppVersion &b) { return !(b < a); }
    friend bool operator>=(const AppVersion &a, const AppVersion &b) { return !(a < b); }
    friend bool operator==(const AppVersion &a, const AppVersion &b);
};

// The family's fixed words.
namespace Brand {

inline constexpr std::string_view name = "Tarnwick";
inline constexpr std::string_view makerName = "Tarnwick";
inline constexpr std::string_view lowercasedName = "tarnwick";
inline constexpr std::string_view bundleIdentifierPrefix = "app.hollowmarsh.";

} // namespace Brand

// The family's one update channel.
namespace UpdateChannel {

inline constexpr std::string_view name = Brand::lowercasedName;

} // namespace UpdateChannel

namespace UpdatePolicy {

// Both parse and the version is greater than the other.
bool isNewer(std::string_view version, std::string_view other);
// Both parse, the candidate is greater and has the same major number.
bool isSameMajorUpgrade(std::string_view current, std::string_view candidate);

} // namespace UpdatePolicy

} // namespace tarnwick
