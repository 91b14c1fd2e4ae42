#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The ping module's host, always in cleaned form.
struct BarPingOptions
{
    // A public DNS resolver.
    static constexpr std::string_view defaultHost = "1.1.1.1";

    BarPingOptions();
    // The cleaned host, or the default host when the text is no acceptable host.
    explicit BarPingOptions(std::string_view host);

    std::string host;

    // Trimmed of white space and newlines, lower-cased and freed of one pair of square brackets
    // around it; nothing when the result is empty, longer than 253 characters, begins with "-"
    // or ".", contains "..", or holds a character other than a-z, 0-9, ".", "-" and ":".
    static std::optional<std::string> cleanedHost(std::string_view text);

    // Nothing when the value is not an object; a missing, unreadable or rejected host is the
    // default host.
    static std::optional<BarPingOptions> fromJSON(const nlohmann::json &json);
    nlohmann::ordered_json toJSON() const;

    friend bool operator==(const BarPingOptions &, const BarPingOptions &) = default;
};

} // namespace tarnwick
