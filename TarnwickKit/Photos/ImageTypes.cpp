/*
 * Indexes the shared MIME database in memory and answers from it which type a file extension has
 * and what that type descends from. The constructor fills the alias, subclass and glob tables
 * folder by folder, and the queries afterwards only read them. Alias names are swapped for their
 * real ones both when types are stored and when a caller's type is looked up, so both sides
 * compare equal. Where folders disagree, the earlier one wins unless a later glob is heavier.
 */
#include <TarnwickKit/Photos/ImageTypes.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Files/OutsideFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace tarnwick {

namespace {

constexpr std::string_view imageTypesDefaultDataDirectories = "/usr/local/share:/usr/share";
constexpr std::string_view imageTypesExtensionGlobStart = "*.";
// The shared MIME database's lists are a few hundred kilobytes; one past this is not read.
constexpr std::size_t mimeListLimit = 16 * 1024 * 1024;

bool imageTypesHasWildcards(std::string_view text)
{
    return text.find_first_of("*?[]") != std::string_view::npos;
}

} // namespace

const ImageTypes &ImageTypes::system()
{
    // Built on the first call and kept until the program ends, so later changes to the database
    // are not noticed.
    static const ImageTypes types(systemMimeFolders());
    return types;
}

std::vector<std::filesystem::path> ImageTypes::systemMimeFolders()
{
    std::vector<std::filesystem::path> folders { XdgPaths::dataHome() / "mime" };
    const char *variable = std::getenv("XDG_DATA_DIRS");
    // A variable that is set but empty counts as unset and gives the default folders.
    const std::string_view directories
        = variable && *variable ? std::string_view(variable) : imageTypesDefaultDataDirectories;
    for (const auto &folder : SharedText::splitDroppingEmpty(directories, ':')) {
        // Relative entries are skipped: "/opt/share:data" adds only "/opt/share/mime", so the
        // answer never depends on the working directory.
        if (std::filesystem::path(folder).is_absolute())
            folders.push_back(std::filesystem::path(folder) / "mime");
    }
    return folders;
}

ImageTypes::ImageTypes(const std::vector<std::filesystem::path> &mimeFolders)
{
    // Aliases come first in each folder, because the two reads after them pass their type names
    // through canonical().
    for (const auto &folder : mimeFolders) {
        readAliases(folder / "aliases");
        readSubclasses(folder / "subclasses");
        readGlobs(folder / "globs2");
    }
}

void ImageTypes::keepHeavier(
    std::map<std::string, Glob, std::less<>> &globs, std::string extension, Glob glob)
{
    const auto found = globs.find(extension);
    // Only a strictly heavier glob replaces the stored one: after weight 50, another 50 changes
    // nothing and a 60 takes over. Ties thus stay with the folder read first, which is the user's.
    if (found == globs.end())
        globs.emplace(std::move(extension), std::move(glob));
    else if (glob.weight > found->second.weight)
        found->second = std::move(glob);
}

// Lines of "weight:type:glob[:flags]"; only plain "*.extension" globs name extensions.
void ImageTypes::readGlobs(const std::filesystem::path &file)
{
    // Without a readable file the text is empty and the loop does not run, so a folder lacking
    // this list adds nothing.
    std::istringstream stream(OutsideFile::read(file, mimeListLimit).value_or(""));
    std::string line;
    while (std::getline(stream, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        const auto fields = SharedText::splitDroppingEmpty(line, ':');
        if (fields.size() < 3 || !fields[2].starts_with(imageTypesExtensionGlobStart))
            continue;
        // "*.tar.gz" is kept as "tar.gz". What remains must be literal text, since the maps are
        // searched by exact key.
        const std::string extension = fields[2].substr(imageTypesExtensionGlobStart.size());
        if (extension.empty() || imageTypesHasWildcards(extension))
            continue;
        const int weight = std::atoi(fields[0].c_str());
        // A line such as "50:text/x-c++src:*.C:cs" goes to the case-sensitive map with its capital
        // intact; the others are stored in lower case, matching how typeForExtension searches.
        const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        Glob glob { weight, canonical(fields[1]) };
        if (caseSensitive)
            keepHeavier(m_caseSensitive, extension, std::move(glob));
        else
            keepHeavier(m_anyCase, UnicodeText::lowercased(extension), std::move(glob));
    }
}

void ImageTypes::readSubclasses(const std::filesystem::path &file)
{
    std::istringstream stream(OutsideFile::read(file, mimeListLimit).value_or(""));
    std::string type;
    std::string parent;
    // A type may have several parents, hence the multimap; repeated pairs do no harm because
    // ancestry() collects into a set.
    while (stream >> type >> parent)
        m_parents.emplace(canonical(type), canonical(parent));
}

void ImageTypes::readAliases(const std::filesystem::path &file)
{
    std::istringstream stream(OutsideFile::read(file, mimeListLimit).value_or(""));
    std::string alias;
    std::string type;
    // emplace leaves an existing alias alone, so the first folder to define it decides.
    while (stream >> alias >> type)
        m_aliases.emplace(alias, type);
}

std::string ImageTypes::canonical(std::string_view type) const
{
    // One look-up only: the result is not looked up again as an alias itself.
    const auto found = m_aliases.find(type);
    return found != m_aliases.end() ? found->second : std::string(type);
}

std::optional<std::string> ImageTypes::typeForExtension(std::string_view extension) const
{
    // The exact spelling is tried first, so a case-sensitive "C" is found before the any-case
    // entry for "c".
    if (const auto exact = m_caseSensitive.find(extension); exact != m_caseSensitive.end())
        return exact->second.type;
    if (const auto found = m_anyCase.find(UnicodeText::lowercased(extension));
        found != m_anyCase.end())
        return found->second.type;
    return std::nullopt;
}

std::set<std::string> ImageTypes::ancestry(std::string_view type) const
{
    // The set starts with the type itself, which makes a type conform to itself. It also ends the
    // walk on cyclic subclass entries, as a parent is queued only the first time it is seen.
    std::set<std::string> seen { canonical(type) };
    std::vector<std::string> pending { *seen.begin() };
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const auto [first, last] = m_parents.equal_range(current);
        for (auto parent = first; parent != last; ++parent) {
            if (seen.insert(parent->second).second)
                pending.push_back(parent->second);
        }
    }
    return seen;
}

bool ImageTypes::conformsTo(std::string_view type, std::string_view supertype) const
{
    return ancestry(type).contains(canonical(supertype));
}

bool ImageTypes::isImageType(std::string_view type) const
{
    bool image = false;
    // The set runs in name order, so an image ancestor can turn up before "inode/directory";
    // returning at once lets the folder type win regardless.
    for (const auto &ancestor : ancestry(type)) {
        if (ancestor == "inode/directory")
            return false;
        image = image || ancestor.starts_with("image/");
    }
    return image;
}

bool ImageTypes::isImageExtension(std::string_view extension) const
{
    const auto type = typeForExtension(extension);
    return type && isImageType(*type);
}

} // namespace tarnwick
