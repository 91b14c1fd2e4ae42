/*
 * Takes an application's display name and name out of an XML property list by plain text search,
 * without an XML parser. BundleInfo::read checks the size, loads the file and hands the text to
 * parse, which looks up the two keys independently. A list with neither key therefore still gives
 * a BundleInfo, with both names empty, while a missing, oversized or unreadable file gives none.
 */
#include <TarnwickPlatform/Desktop/BundleInfo.h>
#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <array>

namespace tarnwick {

namespace {

// An information list is a few kilobytes; anything this large is not one.
constexpr std::size_t largestPropertyList = 1 << 20;

struct Entity
{
    std::string_view name;
    char character;
};

constexpr std::array<Entity, 5> entities = { {
    { "&amp;", '&' },
    { "&lt;", '<' },
    { "&gt;", '>' },
    { "&quot;", '"' },
    { "&apos;", '\'' },
} };

// Makes one pass, so what an entity yields is not looked at again: "&amp;lt;" becomes "&lt;", not
// "<". An '&' that begins none of the listed entities is copied unchanged.
std::string unescaped(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        for (const auto &entity : entities) {
            if (text.substr(i).starts_with(entity.name)) {
                result += entity.character;
                // For "&amp;" this skips 4 characters and the loop's own ++i the fifth.
                i += entity.name.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result += text[i];
    }
    return result;
}

// The <string> that follows <key>KEY</key>, with only white space between them.
std::optional<std::string> stringValue(std::string_view list, std::string_view key)
{
    const std::string keyElement = "<key>" + std::string(key) + "</key>";
    const auto found = list.find(keyElement);
    if (found == std::string_view::npos)
        return std::nullopt;
    auto rest = list.substr(found + keyElement.size());
    // When nothing but white space is left the search gives npos; clamping it to the size empties
    // rest, and the check for <string> below then fails.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t\r\n"), rest.size()));
    constexpr std::string_view open = "<string>";
    constexpr std::string_view close = "</string>";
    if (!rest.starts_with(open))
        return std::nullopt;
    rest.remove_prefix(open.size());
    const auto end = rest.find(close);
    if (end == std::string_view::npos)
        return std::nullopt;
    return unescaped(rest.substr(0, end));
}

} // namespace

std::optional<BundleInfo> BundleInfo::read(const std::filesystem::path &bundle)
{
    const auto list = bundle / "Contents" / "Info.plist";
    std::error_code error;
    // This overload reports a missing file through error instead of throwing.
    const auto size = std::filesystem::file_size(list, error);
    if (error || size > largestPropertyList)
        return std::nullopt;
    const auto text = LinuxProcFS::readFile(list);
    if (!text)
        return std::nullopt;
    return parse(*text);
}

BundleInfo BundleInfo::parse(std::string_view propertyList)
{
    return { stringValue(propertyList, "CFBundleDisplayName"),
        stringValue(propertyList, "CFBundleName") };
}

} // namespace tarnwick
