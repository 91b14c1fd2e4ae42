#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tarnwick {

// Each enumeration of the bar's vocabulary specialises this with the text of every case, in case
// order (the cases count up from 0). The text is the raw value and the JSON form.
template<typename E>
struct BarEnumerationTexts;

template<typename E>
concept BarEnumeration = std::is_enum_v<E> && requires { BarEnumerationTexts<E>::texts; };

template<BarEnumeration E>
inline constexpr std::size_t caseCount = BarEnumerationTexts<E>::texts.size();

template<BarEnumeration E>
constexpr std::array<E, caseCount<E>> allCases()
{
    std::array<E, caseCount<E>> cases {};
    for (std::size_t index = 0; index < cases.size(); ++index)
        cases[index] = static_cast<E>(index);
    return cases;
}

template<BarEnumeration E>
constexpr std::string_view toString(E value)
{
    return BarEnumerationTexts<E>::texts[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match of a raw value.
template<BarEnumeration E>
constexpr std::optional<E> fromString(std::string_view text)
{
    const auto &texts = BarEnumerationTexts<E>::texts;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (texts[index] == text)
            return static_cast<E>(index);
    }
    return std::nullopt;
}

} // namespace tarnwick
