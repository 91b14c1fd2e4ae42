#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick {

// One decoded property-list value, XML and binary lists alike. Integers are the format's signed
// 64-bit ones; dictionaries keep their keys in the order the list gives them.
struct PropertyListValue
{
    using Array = std::vector<PropertyListValue>;
    // Declared after the value is complete: clang with libstdc++ rejects a pair of a type
    // still being defined.
    struct Member;
    using Dictionary = std::vector<Member>;
    struct Data
    {
        std::string bytes;
        friend bool operator==(const Data &, const Data &) = default;
    };

    std::variant<bool, std::int64_t, double, std::string, Date, Data, Array, Dictionary> value;

    // Decoded from bytes in any of the formats; nothing when they are not a property list.
    static std::optional<PropertyListValue> decode(std::string_view bytes);

    const std::string *text() const { return std::get_if<std::string>(&value); }
    const Dictionary *dictionary() const { return std::get_if<Dictionary>(&value); }
    const Array *array() const { return std::get_if<Array>(&value); }
    const Date *date() const { return std::get_if<Date>(&value); }
    // A dictionary's member; nothing when this is no dictionary or lacks the key.
    const PropertyListValue *member(std::string_view key) const;

    friend bool operator==(const PropertyListValue &, const PropertyListValue &) = default;
};

struct PropertyListValue::Member
{
    std::string key;
    PropertyListValue value;
    friend bool operator==(const Member &, const Member &) = default;
};

} // namespace tarnwick
