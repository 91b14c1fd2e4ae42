#include <TarnwickKit/Machine/PropertyList.h>

#include <TarnwickKit/Machine/PropertyListBounds.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include <plist/plist.h>

namespace tarnwick {

namespace {

struct PlistFree
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

struct PlistTextFree
{
    void operator()(char *text) const { std::free(text); }
};

using PlistText = std::unique_ptr<char, PlistTextFree>;

std::optional<PropertyListValue> plistValue(plist_t node);

// By pointer and length: a text may hold a NUL, on which the copying getter asserts.
std::string plistText(plist_t node)
{
    std::uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::optional<PropertyListValue> plistDictionary(plist_t node)
{
    PropertyListValue::Dictionary members;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    for (;;) {
        // Keys are copied by the library, which asserts on a NUL: the bounds refused those.
        char *rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &rawKey, &item);
        PlistText key(rawKey);
        if (!item)
            break;
        // A member of a kind no reader here asks for (a keyed archive's UID) is left out.
        if (auto value = plistValue(item); key && value)
            members.push_back({ key.get(), std::move(*value) });
    }
    std::free(iterator);
    return PropertyListValue { std::move(members) };
}

std::optional<PropertyListValue> plistArray(plist_t node)
{
    PropertyListValue::Array items;
    const std::uint32_t count = plist_array_get_size(node);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (auto item = plistValue(plist_array_get_item(node, index)))
            items.push_back(std::move(*item));
    }
    return PropertyListValue { std::move(items) };
}

std::optional<PropertyListValue> plistValue(plist_t node)
{
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PropertyListValue { flag != 0 };
    }
    case PLIST_UINT: {
        // The format's integers are signed 64-bit; this library keeps their two's complement.
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        return PropertyListValue { static_cast<std::int64_t>(bits) };
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return PropertyListValue { real };
    }
    case PLIST_STRING: return PropertyListValue { plistText(node) };
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return PropertyListValue { Date::fromReferenceSeconds(seconds + microseconds / 1e6) };
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return PropertyListValue { PropertyListValue::Data { std::string(bytes ? bytes : "", bytes ? length : 0) } };
    }
    case PLIST_ARRAY: return plistArray(node);
    case PLIST_DICT: return plistDictionary(node);
    default: return std::nullopt;
    }
}

} // namespace

// The walk recurses once per level: the bounds checked before parsing keep it shallow.
std::optional<PropertyListValue> PropertyListValue::decode(std::string_view bytes)
{
    if (bytes.empty() || !PropertyListBounds::admits(bytes))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    const std::unique_ptr<void, PlistFree> owner(root);
    return plistValue(root);
}

const PropertyListValue *PropertyListValue::member(std::string_view key) const
{
    const auto *members = dictionary();
    if (!members)
        return nullptr;
    for (const auto &[name, member] : *members)
        if (name == key)
            return &member;
    return nullptr;
}

} // namespace tarnwick
