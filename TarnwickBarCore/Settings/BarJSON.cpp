/*
 * Reads single JSON values without throwing on a wrong type: each reader checks the stored type
 * first and answers none if it doesn't fit. member() finds the value and the typed readers take
 * its pointer, null included, so the calls chain without checks between them. The list readers run
 * the same single readers over the elements.
 */
#include <TarnwickBarCore/Settings/BarJSON.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace tarnwick::BarJSON {

namespace {

std::optional<std::int64_t> wholeNumber(double number)
{
    // 2^63 is the first double outside the range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    // The range is tested before the cast, which is undefined for a double that doesn't fit. -2^63
    // itself passes, as it is a valid 64-bit value.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -limit
        || number >= limit)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

template<typename Element, typename Read>
std::optional<std::vector<Element>> list(const Value *value, Read read)
{
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<Element> elements;
    elements.reserve(value->size());
    for (const auto &element : *value) {
        auto item = read(&element);
        if (!item)
            return std::nullopt;
        elements.emplace_back(std::move(*item));
    }
    return elements;
}

} // namespace

const Value *member(const Value &object, const char *key)
{
    // find gives end() on a value that isn't an object, so that reads as a missing key.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<std::int64_t> integer(const Value *value)
{
    if (!value)
        return std::nullopt;
    // The library counts unsigned numbers as integers too, so they are kept out here and get their
    // own check against the signed maximum.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_float())
        return wholeNumber(value->get<double>());
    return std::nullopt;
}

std::optional<bool> boolean(const Value *value)
{
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string_view> text(const Value *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get_ref<const std::string &>();
}

std::optional<std::vector<std::string>> strings(const Value *value)
{
    return list<std::string>(value, text);
}

std::optional<std::vector<std::int64_t>> integers(const Value *value)
{
    return list<std::int64_t>(value, integer);
}

} // namespace tarnwick::BarJSON
