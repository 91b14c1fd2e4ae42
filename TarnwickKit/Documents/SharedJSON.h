#pragma once

#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The JSON form of the shared documents: compact, keys ascending at every level, "/" written
// as "\/", non-ASCII text as UTF-8, dates as seconds since 2001-01-01 UTC, bytes as base64.
// Reading accepts standard JSON only; a missing key and a null both read as absent.
namespace tarnwick::SharedJSON {

using JSON = nlohmann::json;

// The earliest date the documents know: the first moment of the year 1, what a missing or
// unreadable date reads as.
inline constexpr Date distantPast = Date::fromReferenceSeconds(-63'114'076'800.0);

// A number whose text the writer would not reproduce (1.10, 1e2, integers past 64 bits) is held
// as a number node that keeps its text, so values passed through unread are written back as
// they came. Read numbers through number() and integer(), which understand both forms. Text
// nested more than 512 levels deep is refused.
std::optional<JSON> parse(std::string_view text);
// Nothing when the value holds a non-finite number.
std::optional<std::string> encode(const JSON &json);

// A number written back as exactly this text.
JSON numberWithText(std::string_view text);
std::optional<double> number(const JSON &json);
// A whole number within 64 bits (a fraction part of zero is allowed).
std::optional<std::int64_t> integer(const JSON &json);
std::optional<std::string> string(const JSON &json);
std::optional<bool> boolean(const JSON &json);
std::optional<UUID> uuid(const JSON &json);
// Seconds since 2001-01-01 00:00:00 UTC.
std::optional<Date> date(const JSON &json);
JSON dateValue(Date date);
// An array of texts, taken whole or not at all.
std::optional<std::vector<std::string>> strings(const JSON &json);
// An object whose every value is a text, taken whole or not at all.
std::optional<std::map<std::string, std::string>> stringMap(const JSON &json);

// Whether `written` holds everything `read` holds: each member of an object that is not null,
// each element of an array in its order (an element dropped or replaced is missing), and equal
// scalars, numbers by value and UUID texts in either case. `written` may hold more.
bool covers(const JSON &written, const JSON &read);

// The changes from `base` to `ours` made on top of `theirs`, which another app changed from `base`
// meanwhile: the members of objects, and the elements of arrays whose elements all have a
// distinct text "id", merge one by one (an element `ours` added follows the one it followed
// there). Where both changed the same thing differently, theirs stays and `conflicted` is set.
// Null stands for a member or element that is not there.
JSON mergeChanges(const JSON &base, const JSON &ours, const JSON &theirs, bool &conflicted);

// The member of an object; nothing when the key is missing, its value is null, or the value
// is not an object.
const JSON *field(const JSON &object, std::string_view key);

// The shortest text that reads back to the same number, with a fraction part (730000000.0).
std::string decimal(double number);
// An ISO 8601 internet date-time to the second with "Z" or a numeric offset
// (2024-05-01T10:20:30Z, 2024-05-01T12:20:30+02:00); nothing for any other text.
std::optional<Date> internetDate(std::string_view text);

// Drops every element whose key an earlier element already had; the first one stays.
template<typename Element, typename KeyOf>
void keepFirstOfEachKey(std::vector<Element> &elements, KeyOf keyOf)
{
    std::set<std::decay_t<std::invoke_result_t<KeyOf, const Element &>>> seen;
    std::erase_if(
        elements, [&](const Element &element) { return !seen.insert(keyOf(element)).second; });
}

} // namespace tarnwick::SharedJSON

// The one reading of arrays whose elements decode on their own: an element that fails is dropped
// and the others keep their order; a missing value or one that is not an array gives no elements.
namespace tarnwick::DayLenient {

template<typename Decode> auto decodeArray(const nlohmann::json *array, Decode decodeElement)
{
    using Element = typename std::invoke_result_t<Decode, const nlohmann::json &>::value_type;
    std::vector<Element> elements;
    if (!array || !array->is_array())
        return elements;
    for (const auto &element : *array) {
        if (auto decoded = decodeElement(element))
            elements.push_back(std::move(*decoded));
    }
    return elements;
}

} // namespace tarnwick::DayLenient
