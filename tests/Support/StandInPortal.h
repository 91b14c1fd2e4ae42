#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

struct sd_bus;

namespace tarnwick::test {

// A stand-in for the desktop portal's settings on a test's bus: answers `Read` (the value wrapped
// twice, as portals before `ReadOne` do), `ReadAll` and, unless it plays an older portal,
// `ReadOne` from its table, and announces each change with `SettingChanged`. Call it on the bus's
// own thread; it must outlive the bus connection it serves on.
class StandInPortal
{
public:
    using Value = std::variant<std::uint32_t, bool, std::int32_t>;
    // By namespace and key.
    using Settings = std::map<std::pair<std::string, std::string>, Value>;
    enum class Reads { current, withoutReadOne };

    explicit StandInPortal(Settings settings, Reads reads = Reads::current);

    // Offers the settings object and takes the portal's name; sd-bus's result.
    int serve(sd_bus *bus);
    // Stores the value and emits `SettingChanged`; sd-bus's result.
    int change(sd_bus *bus, const std::string &space, const std::string &key, Value value);
    // "u:1" or "b:true"; nothing for any other text.
    static std::optional<Value> parse(const std::string &text);

    const Settings &settings() const { return m_settings; }
    Reads reads() const { return m_reads; }

private:
    Settings m_settings;
    Reads m_reads;
};

} // namespace tarnwick::test
