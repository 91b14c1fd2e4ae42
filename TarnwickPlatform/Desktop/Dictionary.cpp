/*
 * Supplies one shared dictionary whose lookup returns no definition for any word.
 */
#include <TarnwickPlatform/Desktop/Dictionary.h>

namespace tarnwick {

const Dictionary &Dictionary::system()
{
    static const UnavailableDictionary dictionary;
    return dictionary;
}

std::optional<std::string> UnavailableDictionary::textDefinition(std::string_view) const
{
    return std::nullopt;
}

} // namespace tarnwick
