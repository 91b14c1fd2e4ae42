#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The names in a bundle's information list (Contents/Info.plist, in the XML form).
struct BundleInfo
{
    std::optional<std::string> displayName; // CFBundleDisplayName
    std::optional<std::string> name; // CFBundleName

    friend bool operator==(const BundleInfo &, const BundleInfo &) = default;

    // None when the bundle has no readable information list.
    static std::optional<BundleInfo> read(const std::filesystem::path &bundle);
    // The names in the text of an XML property list.
    static BundleInfo parse(std::string_view propertyList);
};

} // namespace tarnwick
