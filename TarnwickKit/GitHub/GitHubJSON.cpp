/*
 * Gives readers access to JSON members with three outcomes: a value, nothing, or a thrown
 * WrongType. member() returns a null pointer for nothing, and the typed functions accept that
 * pointer, so calls can be nested without checks in between. The pointers lead into the caller's
 * document, which must outlive them.
 */
#include <TarnwickKit/GitHub/GitHubJSON.h>

#include <cctype>
#include <cmath>

namespace tarnwick::GitHubJSON {

// Underscores at either end are kept and the first word stays as written: "_workflow_runs_"
// becomes "_workflowRuns_", and "run_ID" becomes "runId". A key without an inner underscore comes
// back unchanged.
std::string camelCased(std::string_view key)
{
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos)
        return std::string(key);
    const std::size_t last = key.find_last_not_of('_');
    const std::string_view middle = key.substr(first, last - first + 1);
    if (middle.find('_') == std::string_view::npos)
        return std::string(key);
    std::string result(key.substr(0, first));
    bool firstWord = true;
    for (std::size_t start = 0; start <= middle.size();) {
        const std::size_t end = std::min(middle.find('_', start), middle.size());
        std::string word(middle.substr(start, end - start));
        start = end + 1;
        // Two underscores in a row produce an empty word, which has no first letter to raise.
        if (word.empty())
            continue;
        if (!firstWord) {
            // std::tolower and std::toupper are undefined for negative values, which a plain char
            // can hold, hence the casts.
            for (auto &c : word)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        }
        firstWord = false;
        result += word;
    }
    result += key.substr(last + 1);
    return result;
}

const nlohmann::json *member(const nlohmann::json &object, std::string_view name, Keys keys)
{
    const nlohmann::json *found = nullptr;
    if (keys == Keys::asSent) {
        const auto entry = object.find(std::string(name));
        if (entry != object.end())
            found = &*entry;
    } else {
        // The scan does not stop at a match, so if two keys convert to the same name the last one
        // visited wins.
        for (const auto &[key, value] : object.items()) {
            if (camelCased(key) == name)
                found = &value;
        }
    }
    return found && !found->is_null() ? found : nullptr;
}

std::optional<std::string> text(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw WrongType {};
    return value->get<std::string>();
}

std::optional<int64_t> integer(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    // is_number_integer() is also true for unsigned numbers. These go to the branch below, which
    // checks that they fit before converting.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(INT64_MAX))
            throw WrongType {};
        return static_cast<int64_t>(unsignedValue);
    }
    // A number written with a fraction part still reads as an integer when it is whole.
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // Casting a double outside the range of int64_t is undefined, and 9.2e18 lies just below
        // its limit of about 9.22e18. So 12.0 gives 12, while 12.5 and 1e19 throw.
        if (std::trunc(number) == number && std::fabs(number) < 9.2e18)
            return static_cast<int64_t>(number);
    }
    throw WrongType {};
}

std::optional<bool> flag(const nlohmann::json *value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throw WrongType {};
    return value->get<bool>();
}

const nlohmann::json *object(const nlohmann::json *value)
{
    if (value && !value->is_object())
        throw WrongType {};
    return value;
}

const nlohmann::json *array(const nlohmann::json *value)
{
    if (value && !value->is_array())
        throw WrongType {};
    return value;
}

std::optional<nlohmann::json> document(std::string_view bytes)
{
    // The false turns off exceptions, so malformed bytes yield a discarded value instead.
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

} // namespace tarnwick::GitHubJSON
