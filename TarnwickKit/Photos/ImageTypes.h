#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Which file-name extensions name pictures, answered from the freedesktop shared MIME database
// (its globs2, subclasses and aliases files): a type whose media type is "image", or that is a
// subclass of such a type, and that is no folder type.
class ImageTypes
{
public:
    // The database of the user's and the system's data folders, read once.
    static const ImageTypes &system();
    // The mime folders in look-up order; the user's first.
    static std::vector<std::filesystem::path> systemMimeFolders();

    explicit ImageTypes(const std::vector<std::filesystem::path> &mimeFolders);

    // The type a "*.extension" glob gives the extension, the heaviest first; case-sensitive globs
    // match exactly, the others in any letter case.
    std::optional<std::string> typeForExtension(std::string_view extension) const;
    // The type itself or any type it is a subclass of, at any depth.
    bool conformsTo(std::string_view type, std::string_view supertype) const;
    bool isImageType(std::string_view type) const;
    bool isImageExtension(std::string_view extension) const;

private:
    struct Glob
    {
        int weight = 0;
        std::string type;
    };

    void readGlobs(const std::filesystem::path &file);
    void readSubclasses(const std::filesystem::path &file);
    void readAliases(const std::filesystem::path &file);
    std::string canonical(std::string_view type) const;
    std::set<std::string> ancestry(std::string_view type) const;
    static void keepHeavier(
        std::map<std::string, Glob, std::less<>> &globs, std::string extension, Glob glob);

    std::map<std::string, Glob, std::less<>> m_caseSensitive;
    std::map<std::string, Glob, std::less<>> m_anyCase;
    std::multimap<std::string, std::string, std::less<>> m_parents;
    std::map<std::string, std::string, std::less<>> m_aliases;
};

} // namespace tarnwick
