#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Ten broad kinds of app, so that use can be shown by kind.
enum class MacAppCategory {
    developerTools,
    productivity,
    social,
    entertainment,
    creativity,
    games,
    education,
    health,
    utilities,
    other,
};

namespace MacAppCategories {

inline constexpr std::string_view categoryTypePrefix = "public.app-category.";

// Every case, in declaration order.
const std::vector<MacAppCategory> &all();
std::string_view toString(MacAppCategory category);
// The case whose raw value is exactly the text; none for any other text.
std::optional<MacAppCategory> fromString(std::string_view text);
std::string_view title(MacAppCategory category);
std::string_view shortTitle(MacAppCategory category);

// Folds a category type ("public.app-category." and a word, in any case) into its case;
// `other` for none, another prefix or a word that does not fold.
MacAppCategory fromCategoryType(const std::optional<std::string> &categoryType);

// The category type of the desktop entry's main and additional categories (its "Categories="
// key), as the most specific category that maps to a word; none when none maps or the entry
// cannot be read.
std::optional<std::string> categoryType(const std::filesystem::path &desktopEntry);
// The same for the text of a "Categories=" value.
std::optional<std::string> categoryTypeOfCategories(std::string_view categories);

} // namespace MacAppCategories

// The category of each app by its desktop-entry id, remembered in a table of at most 257 entries
// that empties when a new entry would pass that. Locked: callable from any thread.
class MacAppCategoryTable
{
public:
    static constexpr std::size_t capacity = 257;

    // The installed app's desktop entry, or none.
    using Locate = std::function<std::optional<std::filesystem::path>(std::string_view id)>;

    explicit MacAppCategoryTable(Locate locate);
    // The process's table over the XDG application folders.
    static MacAppCategoryTable &shared();

    // `other` for an app that is not installed or declares nothing that folds; remembered too.
    MacAppCategory category(const std::string &bundleID);
    std::size_t count() const;

private:
    Locate m_locate;
    mutable std::mutex m_lock;
    std::unordered_map<std::string, MacAppCategory> m_categories;
};

} // namespace tarnwick
