#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A 128-bit identifier, written as 36 upper-case hexadecimal characters in groups 8-4-4-4-12
// and read in either letter case.
class UUID
{
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() = default;
    explicit constexpr UUID(const Bytes &bytes)
        : m_bytes(bytes)
    {
    }

    // A random (version 4) identifier.
    static UUID random();
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const Bytes &bytes() const { return m_bytes; }

    friend constexpr auto operator<=>(const UUID &, const UUID &) = default;

private:
    Bytes m_bytes {};
};

} // namespace tarnwick

template<> struct std::hash<tarnwick::UUID>
{
    std::size_t operator()(const tarnwick::UUID &uuid) const noexcept;
};
