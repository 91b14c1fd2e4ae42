#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The user's dictionaries: the plain text of the best entry for a word.
class Dictionary
{
public:
    virtual ~Dictionary() = default;

    // The entry's text, or none when no dictionary knows the word.
    virtual std::optional<std::string> textDefinition(std::string_view word) const = 0;

    // The backend of this system.
    static const Dictionary &system();
};

// Linux has no system dictionary service: no word has an entry, so callers take their
// "no meaning" path.
class UnavailableDictionary final : public Dictionary
{
public:
    std::optional<std::string> textDefinition(std::string_view word) const override;
};

} // namespace tarnwick
