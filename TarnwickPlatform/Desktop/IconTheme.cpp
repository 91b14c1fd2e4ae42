/*
 * Finds the image file for an icon name by searching icon themes on disk. `lookup` gathers the
 * base folders and the chain of themes, takes the best-sized file from the first theme folder that
 * has one, and falls back to the pixmaps folders. The current theme, its parents and a desktop
 * entry's icon all come from ini-style files through `iniValue`. No results are kept here, so each
 * search by name walks the folders again.
 */
#include <TarnwickPlatform/Desktop/IconTheme.h>

#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

namespace tarnwick::IconTheme {

namespace {

constexpr const char *defaultDataDirectories = "/usr/local/share:/usr/share";
constexpr const char *fallbackTheme = "hicolor";
constexpr std::array<std::string_view, 2> iconExtensions { ".png", ".svg" };
// A theme's icons sit at most this deep below it ("48x48/apps/name.png", "apps/48/name.svg").
constexpr int themeDepth = 3;
// A theme's index lists its folders: tens of kilobytes for the largest themes.
constexpr std::size_t themeIndexLimit = 4 * 1024 * 1024;

// Empty pieces are dropped, so "a,,b" gives "a" and "b", and an empty list gives no parts.
std::vector<std::string> splitList(std::string_view list, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(separator, start), list.size());
        if (end > start)
            parts.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Carriage returns count as blanks, so files with Windows line ends compare correctly. Text of
// blanks alone gives an empty string.
std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// The value of `key` in `group` of an ini-style file.
std::optional<std::string> iniValue(const std::filesystem::path &file, std::string_view group,
                                    std::string_view key)
{
    const auto text = OutsideFile::read(file, themeIndexLimit);
    if (!text)
        return std::nullopt;
    std::istringstream stream(*text);
    std::string line;
    bool inGroup = false;
    while (std::getline(stream, line)) {
        const std::string text = trimmed(line);
        if (text.starts_with('[')) {
            // Each header switches the flag, so keys count only between "[group]" and the next
            // header.
            inGroup = text == joinedText({ "[", group, "]" });
            continue;
        }
        const auto equals = text.find('=');
        // The line is split at its first equals sign, so a value may contain more of them. The
        // first matching key wins.
        if (inGroup && equals != std::string::npos && trimmed(text.substr(0, equals)) == key)
            return trimmed(text.substr(equals + 1));
    }
    return std::nullopt;
}

// The themes to search: the current one, its parents, then hicolor.
std::vector<std::string> themeChain(const std::vector<std::filesystem::path> &folders)
{
    std::vector<std::string> chain;
    std::vector<std::string> pending;
    if (auto current = currentThemeName())
        pending.push_back(*current);
    // Themes are taken breadth first: if A inherits B and C, and B inherits D, the chain is A, B,
    // C, D, hicolor.
    while (!pending.empty()) {
        const std::string theme = pending.front();
        pending.erase(pending.begin());
        // The check against the chain ends the loop when themes inherit each other. A name with a
        // slash could lead outside the icon folders it is joined to.
        if (theme.empty() || theme.find('/') != std::string::npos
            || std::ranges::find(chain, theme) != chain.end())
            continue;
        chain.push_back(theme);
        for (const auto &folder : folders) {
            if (auto parents = iniValue(folder / theme / "index.theme", "Icon Theme", "Inherits")) {
                for (auto &parent : splitList(*parents, ','))
                    pending.push_back(trimmed(parent));
                // The first folder whose index has an Inherits line decides the parents; copies of
                // the theme in later folders are not asked.
                break;
            }
        }
    }
    // If a theme already named hicolor as a parent, it keeps that earlier place and is not
    // searched twice.
    if (std::ranges::find(chain, fallbackTheme) == chain.end())
        chain.emplace_back(fallbackTheme);
    return chain;
}

// How far a file's folder size lies from the size asked for; scalable icons fit every size.
int sizeDistance(const std::filesystem::path &file, int size)
{
    // This value stays when no folder name gives a size; such a file ranks last but can still be
    // chosen.
    int best = std::numeric_limits<int>::max();
    for (const auto &part : file.parent_path()) {
        const std::string text = part.string();
        if (text == "scalable")
            return 0;
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // "48x48" parses as 48 and stops at the "x", and a plain "48" also counts, while "apps" or
        // "24abc" does not. For size 48 a 64 folder lies 16 away and a 32 folder 2 * 16 = 32, so
        // the larger icon wins.
        if (error == std::errc() && value > 0 && (end == text.data() + text.size() || *end == 'x')) {
            // A larger bitmap scales down well; a smaller one scales up badly.
            const int distance = value >= size ? value - size : 2 * (size - value);
            best = std::min(best, distance);
        }
    }
    return best;
}

std::optional<std::filesystem::path> findInTheme(const std::filesystem::path &themeFolder,
                                                 std::string_view iconName, int size)
{
    std::error_code error;
    std::optional<std::filesystem::path> best;
    int bestDistance = std::numeric_limits<int>::max();
    // A missing theme folder only sets `error`, so the loop is skipped and the result is none.
    std::filesystem::recursive_directory_iterator it(themeFolder, error), end;
    for (; !error && it != end; it.increment(error)) {
        // Depth is 0 directly below the theme folder, so "48x48/apps/name.png" is met at depth 2.
        // Folders met at depth 3 are seen but not entered.
        if (it.depth() >= themeDepth)
            it.disable_recursion_pending();
        const auto &path = it->path();
        if (path.stem() != iconName
            || std::ranges::find(iconExtensions, path.extension().string()) == iconExtensions.end()
            || !it->is_regular_file(error))
            continue;
        // Only the part below the theme folder is measured, so a number in the path above it is
        // not taken for a size.
        const int distance = sizeDistance(path.lexically_relative(themeFolder), size);
        // Directory order is unspecified, so equal distances are settled by path order to give the
        // same file each time.
        if (!best || distance < bestDistance || (distance == bestDistance && path < *best)) {
            best = path;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::vector<std::filesystem::path> iconFolders()
{
    // The user's own folders come first, so their copy of a theme is searched before the system's.
    std::vector<std::filesystem::path> folders { XdgPaths::dataHome() / "icons",
                                                 XdgPaths::home() / ".icons" };
    const char *variable = std::getenv("XDG_DATA_DIRS");
    for (const auto &folder : splitList(variable && *variable ? variable : defaultDataDirectories, ':')) {
        // Relative entries are skipped, since they would depend on the working directory.
        if (std::filesystem::path(folder).is_absolute())
            folders.push_back(std::filesystem::path(folder) / "icons");
    }
    return folders;
}

std::optional<std::string> currentThemeName()
{
    // The GTK 4 setting wins; GTK 3's is read when the first is missing or empty.
    for (const char *version : { "gtk-4.0", "gtk-3.0" }) {
        auto name = iniValue(XdgPaths::configHome() / version / "settings.ini", "Settings",
                             "gtk-icon-theme-name");
        if (name && !name->empty())
            return name;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> lookup(std::string_view iconName, int size)
{
    std::error_code error;
    const std::filesystem::path asGiven(iconName);
    // An absolute path is either that very file or nothing; it never falls through to the theme
    // search.
    if (asGiven.is_absolute())
        return std::filesystem::is_regular_file(asGiven, error) ? std::optional(asGiven) : std::nullopt;
    if (iconName.empty() || iconName.find('/') != std::string_view::npos)
        return std::nullopt;
    const auto folders = iconFolders();
    // Theme order counts before size: a poorly sized icon in an earlier theme wins over an exact
    // one in a later theme. Sizes are compared only within one theme folder.
    for (const auto &theme : themeChain(folders)) {
        for (const auto &folder : folders) {
            if (auto found = findInTheme(folder / theme, iconName, size))
                return found;
        }
    }
    const char *variable = std::getenv("XDG_DATA_DIRS");
    for (const auto &folder : splitList(variable && *variable ? variable : defaultDataDirectories, ':')) {
        // Pixmaps have no size folders, so `size` plays no part here, and a PNG is preferred to an
        // SVG in the same folder.
        for (const auto extension : iconExtensions) {
            auto file = std::filesystem::path(folder) / "pixmaps" / (std::string(iconName) + std::string(extension));
            if (std::filesystem::is_regular_file(file, error))
                return file;
        }
    }
    return std::nullopt;
}

// The value is returned as written, either a name or an absolute path; `lookup` accepts both.
std::optional<std::string> desktopEntryIcon(const std::filesystem::path &desktopEntry)
{
    auto icon = iniValue(desktopEntry, "Desktop Entry", "Icon");
    if (!icon || icon->empty())
        return std::nullopt;
    return icon;
}

} // namespace tarnwick::IconTheme
