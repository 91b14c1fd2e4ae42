#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <systemd/sd-bus.h>
#include <type_traits>
#include <variant>
#include <vector>

// What the player reader here and the now-playing bridge both read of an MPRIS player. Header
// only, on sd-bus alone: the bridge links neither this layer nor the kit.
namespace tarnwick::mpris {

inline constexpr const char *namePrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char *objectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char *rootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char *playerInterface = "org.mpris.MediaPlayer2.Player";

// A D-Bus variant's content as far as players use it.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                           std::vector<std::string>>;
using Properties = std::map<std::string, Value>;

inline std::optional<std::string> readString(sd_bus_message *message, char type)
{
    const char *text = nullptr;
    if (sd_bus_message_read_basic(message, type, &text) < 0 || !text)
        return std::nullopt;
    return std::string(text);
}

template<typename Number>
Value readNumber(sd_bus_message *message, char type)
{
    Number number {};
    if (sd_bus_message_read_basic(message, type, &number) < 0)
        return {};
    if constexpr (std::is_same_v<Number, double>)
        return number;
    else
        return static_cast<std::int64_t>(number);
}

inline Value readStrings(sd_bus_message *message)
{
    std::vector<std::string> strings;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") < 0)
        return {};
    while (auto text = readString(message, 's'))
        strings.push_back(*text);
    sd_bus_message_exit_container(message);
    return strings;
}

// The variant's value when it is one the players use; anything else is skipped.
inline Value readVariantContent(sd_bus_message *message, const std::string &signature)
{
    if (signature == "b") {
        int flag = 0;
        return sd_bus_message_read_basic(message, 'b', &flag) >= 0 ? Value(flag != 0) : Value();
    }
    if (signature == "s" || signature == "o") {
        auto text = readString(message, signature[0]);
        return text ? Value(*text) : Value();
    }
    if (signature == "x")
        return readNumber<std::int64_t>(message, 'x');
    if (signature == "t")
        return readNumber<std::uint64_t>(message, 't');
    if (signature == "i")
        return readNumber<std::int32_t>(message, 'i');
    if (signature == "u")
        return readNumber<std::uint32_t>(message, 'u');
    if (signature == "d")
        return readNumber<double>(message, 'd');
    if (signature == "as")
        return readStrings(message);
    sd_bus_message_skip(message, signature.c_str());
    return {};
}

// Reads the a{sv} the message stands at; the "Metadata" entry's own a{sv} goes to `metadata`
// when one is given.
inline bool readProperties(sd_bus_message *message, Properties &properties,
                           Properties *metadata = nullptr)
{
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") <= 0)
        return false;
    while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const auto key = readString(message, 's');
        const char *contents = nullptr;
        if (!key || sd_bus_message_peek_type(message, nullptr, &contents) < 0 || !contents
            || sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) < 0)
            return false;
        const std::string signature = contents;
        if (metadata && *key == "Metadata" && signature == "a{sv}")
            readProperties(message, *metadata);
        else
            properties[*key] = readVariantContent(message, signature);
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return true;
}

// A number of any integer type, or a finite double.
inline std::optional<double> numberOf(const Properties &properties, const std::string &key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return std::nullopt;
    if (const auto *integer = std::get_if<std::int64_t>(&found->second))
        return static_cast<double>(*integer);
    if (const auto *real = std::get_if<double>(&found->second); real && std::isfinite(*real))
        return *real;
    return std::nullopt;
}

// MPRIS gives positions and lengths in microseconds.
inline std::optional<double> seconds(std::optional<double> microseconds)
{
    constexpr double microsecondsPerSecond = 1e6;
    return microseconds ? std::optional(*microseconds / microsecondsPerSecond) : std::nullopt;
}

// The player's desktop entry when it names one, else the bus name after the prefix with any
// ".instance…" suffix removed.
inline std::string bundleIdentifier(std::string_view busName,
                                    const std::optional<std::string> &desktopEntry)
{
    if (desktopEntry && !desktopEntry->empty())
        return *desktopEntry;
    std::string_view rest = busName;
    if (rest.starts_with(namePrefix))
        rest.remove_prefix(std::string_view(namePrefix).size());
    if (const auto instance = rest.find(".instance"); instance != std::string_view::npos)
        rest = rest.substr(0, instance);
    return std::string(rest);
}

} // namespace tarnwick::mpris
