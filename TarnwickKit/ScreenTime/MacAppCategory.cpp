/*
 * Sorts apps into ten broad kinds from the "Categories=" line of their desktop entries. The work
 * has two steps: the entry's categories become a category type, which is a fixed prefix and a
 * word, and fromCategoryType folds that word into a case. MacAppCategoryTable runs both steps for
 * an app's id and remembers the answer under a lock. The mappings are constant tables, so the
 * words in the desktop table have to agree with those in the fold table.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/ScreenTime/MacAppCategory.h>
#include <TarnwickPlatform/Desktop/AppPresence.h>
#include <TarnwickPlatform/Files/OutsideFile.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace tarnwick {

namespace {

// What is known of one case: rawValue is the text that toString gives and fromString accepts,
// while the two titles are for display.
struct AppCategoryText
{
    MacAppCategory category;
    std::string_view rawValue;
    std::string_view title;
    std::string_view shortTitle;
};

// Rows must stand in the enum's order, because appCategoryTextOf uses the enum value as the index.
// A new case needs its row at the same position and a larger array size.
constexpr std::array<AppCategoryText, 10> appCategoryTexts { {
    { MacAppCategory::developerTools, "developerTools", "Developer Tools", "Developer" },
    { MacAppCategory::productivity, "productivity", "Productivity and Finance", "Productivity" },
    { MacAppCategory::social, "social", "Social and Communication", "Social" },
    { MacAppCategory::entertainment, "entertainment", "Entertainment and Music", "Entertainment" },
    { MacAppCategory::creativity, "creativity", "Creativity and Graphics", "Creativity" },
    { MacAppCategory::games, "games", "Games", "Games" },
    { MacAppCategory::education, "education", "Education and Reference", "Education" },
    { MacAppCategory::health, "health", "Health and Fitness", "Health" },
    { MacAppCategory::utilities, "utilities", "Utilities", "Utilities" },
    { MacAppCategory::other, "other", "Other", "Other" },
} };

// The words after the category-type prefix, and the case each folds to.
constexpr std::array<std::pair<std::string_view, MacAppCategory>, 20> appCategoryWordFolds { {
    { "developer-tools", MacAppCategory::developerTools },
    { "productivity", MacAppCategory::productivity },
    { "business", MacAppCategory::productivity },
    { "finance", MacAppCategory::productivity },
    { "social-networking", MacAppCategory::social },
    { "entertainment", MacAppCategory::entertainment },
    { "music", MacAppCategory::entertainment },
    { "sports", MacAppCategory::entertainment },
    { "graphics-design", MacAppCategory::creativity },
    { "photography", MacAppCategory::creativity },
    { "video", MacAppCategory::creativity },
    { "education", MacAppCategory::education },
    { "reference", MacAppCategory::education },
    { "news", MacAppCategory::education },
    { "weather", MacAppCategory::education },
    { "books", MacAppCategory::education },
    { "healthcare-fitness", MacAppCategory::health },
    { "medical", MacAppCategory::health },
    { "utilities", MacAppCategory::utilities },
    { "games", MacAppCategory::games },
} };
// Catches the genre words that have no row of their own, such as "puzzle-games". Plain "games"
// lacks the hyphen and therefore has a row above.
constexpr std::string_view appCategoryGamesEnding = "-games";
// A desktop entry is a few kilobytes; one past this is not read.
constexpr std::size_t desktopEntryLimit = 1024 * 1024;

// How the freedesktop menu categories map onto the category words. An additional category is
// more specific than a main one and wins over it wherever it stands in the list; categories not
// listed (TextEditor, WebBrowser's Network, Simulation, which is also science) leave the choice
// to the others.
struct DesktopCategoryWord
{
    // Compared exactly, letter case included.
    std::string_view desktopCategory;
    // Written without the prefix, which categoryTypeOfCategories puts in front.
    std::string_view word;
    // True lets the search go on for something more specific; false ends it at this row.
    bool isMain;
};

// The size must equal the number of rows. A spare row would have an empty name, and so would match
// the empty item in a list such as "Audio;;Video". Names are unique, so the order of rows has no
// effect; the order in the entry's own list decides.
constexpr std::array<DesktopCategoryWord, 76> desktopCategoryWords { {
    // Main categories.
    { "AudioVideo", "entertainment", true },
    { "Audio", "music", true },
    { "Video", "entertainment", true },
    { "Development", "developer-tools", true },
    { "Education", "education", true },
    { "Game", "games", true },
    { "Graphics", "graphics-design", true },
    { "Office", "productivity", true },
    { "Science", "education", true },
    { "Settings", "utilities", true },
    { "System", "utilities", true },
    { "Utility", "utilities", true },
    // Development.
    { "Building", "developer-tools", false },
    { "Debugger", "developer-tools", false },
    { "IDE", "developer-tools", false },
    { "GUIDesigner", "developer-tools", false },
    { "Profiling", "developer-tools", false },
    { "RevisionControl", "developer-tools", false },
    { "Translation", "developer-tools", false },
    { "WebDevelopment", "developer-tools", false },
    { "TerminalEmulator", "developer-tools", false },
    // Office and business.
    { "Calendar", "productivity", false },
    { "ContactManagement", "productivity", false },
    { "Database", "productivity", false },
    { "Email", "productivity", false },
    { "FlowChart", "productivity", false },
    { "PDA", "productivity", false },
    { "ProjectManagement", "productivity", false },
    { "Presentation", "productivity", false },
    { "Spreadsheet", "productivity", false },
    { "WordProcessor", "productivity", false },
    { "Publishing", "productivity", false },
    { "Viewer", "productivity", false },
    { "Finance", "finance", false },
    { "Economy", "finance", false },
    // Talking to people.
    { "Chat", "social-networking", false },
    { "InstantMessaging", "social-networking", false },
    { "IRCClient", "social-networking", false },
    { "VideoConference", "social-networking", false },
    { "Telephony", "social-networking", false },
    // Listening and watching.
    { "Music", "music", false },
    { "Player", "entertainment", false },
    { "TV", "entertainment", false },
    { "Tuner", "entertainment", false },
    { "Amusement", "entertainment", false },
    { "Sports", "sports", false },
    // Making pictures, sound and film.
    { "2DGraphics", "graphics-design", false },
    { "3DGraphics", "graphics-design", false },
    { "RasterGraphics", "graphics-design", false },
    { "VectorGraphics", "graphics-design", false },
    { "Photography", "photography", false },
    { "AudioVideoEditing", "video", false },
    { "Midi", "music", false },
    { "Mixer", "music", false },
    { "Sequencer", "music", false },
    // Games.
    { "ActionGame", "action-games", false },
    { "AdventureGame", "adventure-games", false },
    { "ArcadeGame", "arcade-games", false },
    { "BoardGame", "board-games", false },
    { "BlocksGame", "puzzle-games", false },
    { "CardGame", "card-games", false },
    { "KidsGame", "kids-games", false },
    { "LogicGame", "puzzle-games", false },
    { "RolePlaying", "role-playing-games", false },
    { "Shooter", "action-games", false },
    { "SportsGame", "sports-games", false },
    { "StrategyGame", "strategy-games", false },
    // Learning and looking things up.
    { "Dictionary", "reference", false },
    { "Documentation", "reference", false },
    { "Literature", "books", false },
    { "News", "news", false },
    { "Feed", "news", false },
    { "MedicalSoftware", "medical", false },
    // Tools.
    { "WebBrowser", "utilities", false },
    { "FileManager", "utilities", false },
    { "Maps", "navigation", false },
} };

// The index is not checked: the value must be one of the declared cases, or the read goes past the
// table.
const AppCategoryText &appCategoryTextOf(MacAppCategory category)
{
    return appCategoryTexts[static_cast<std::size_t>(category)];
}

// The result points into the constant table and stays valid for the whole run; null means the
// category is not listed.
const DesktopCategoryWord *desktopCategoryWordOf(std::string_view category)
{
    for (const DesktopCategoryWord &row : desktopCategoryWords)
        if (row.desktopCategory == category)
            return &row;
    return nullptr;
}

// The value of "Categories=" in the main group; none when the entry has no such line.
std::optional<std::string> desktopEntryCategories(const std::filesystem::path &entry)
{
    // An entry that cannot be read ends the same way as one without the line: no value.
    const auto text = OutsideFile::read(entry, desktopEntryLimit);
    if (!text)
        return std::nullopt;
    std::istringstream file(*text);
    std::string line;
    bool inMainGroup = false;
    // The equals sign belongs to the key, so neither a longer key that begins with "Categories"
    // nor one with a space before the sign matches.
    static constexpr std::string_view key = "Categories=";
    while (std::getline(file, line)) {
        // Any other group header, such as that of a desktop action, clears the flag, so a
        // "Categories=" line inside that group is passed over. The header must match to the last
        // character.
        if (line.starts_with("["))
            inMainGroup = line == "[Desktop Entry]";
        else if (inMainGroup && line.starts_with(key))
            return line.substr(key.size());
    }
    return std::nullopt;
}

} // namespace

// Built on the first call, which the language makes safe between threads, and unchanged after
// that, so callers may keep the reference. The order is that of appCategoryTexts.
const std::vector<MacAppCategory> &MacAppCategories::all()
{
    static const std::vector<MacAppCategory> cases = [] {
        std::vector<MacAppCategory> made;
        for (const AppCategoryText &text : appCategoryTexts)
            made.push_back(text.category);
        return made;
    }();
    return cases;
}

std::string_view MacAppCategories::toString(MacAppCategory category)
{
    return appCategoryTextOf(category).rawValue;
}

// Undoes toString: "developerTools" gives its case back, while "DeveloperTools" gives none.
std::optional<MacAppCategory> MacAppCategories::fromString(std::string_view text)
{
    for (const AppCategoryText &row : appCategoryTexts)
        if (row.rawValue == text)
            return row.category;
    return std::nullopt;
}

std::string_view MacAppCategories::title(MacAppCategory category)
{
    return appCategoryTextOf(category).title;
}

std::string_view MacAppCategories::shortTitle(MacAppCategory category)
{
    return appCategoryTextOf(category).shortTitle;
}

// "Public.App-Category.Puzzle-Games" is lowercased, loses its prefix and leaves "puzzle-games"; no
// fold row has that word, but its ending makes it `games`.
MacAppCategory MacAppCategories::fromCategoryType(const std::optional<std::string> &categoryType)
{
    if (!categoryType)
        return MacAppCategory::other;
    // Lowercased first because the prefix and the fold words are compared exactly and are all in
    // lower case.
    const std::string lowered = UnicodeText::lowercased(*categoryType);
    if (!lowered.starts_with(categoryTypePrefix))
        return MacAppCategory::other;
    // A view into `lowered`, so it must not outlive that string.
    const std::string_view rest = std::string_view(lowered).substr(categoryTypePrefix.size());
    for (const auto &[word, category] : appCategoryWordFolds)
        if (word == rest)
            return category;
    return rest.ends_with(appCategoryGamesEnding) ? MacAppCategory::games : MacAppCategory::other;
}

// "AudioVideo;Audio;Player;" keeps AudioVideo as the main row, passes over Audio and returns at
// Player with "entertainment". "Office;Utility;" has no additional category, so its first main one
// gives "productivity". "Network;WebBrowser;" skips the unlisted Network and gives "utilities".
std::optional<std::string> MacAppCategories::categoryTypeOfCategories(std::string_view categories)
{
    const DesktopCategoryWord *main = nullptr;
    std::size_t start = 0;
    while (start < categories.size()) {
        // The last item may lack its semicolon: find then gives npos, which min brings back to the
        // end of the text.
        const std::size_t end = std::min(categories.find(';', start), categories.size());
        const DesktopCategoryWord *row
            = desktopCategoryWordOf(categories.substr(start, end - start));
        // Moved on before the `continue` below, which would otherwise repeat the same item for
        // ever. For "Game;" it becomes 5, the text's length, and the loop ends without an empty
        // last item.
        start = end + 1;
        if (!row)
            continue;
        // The first additional category listed in the table settles the answer; those after it are
        // not looked at.
        if (!row->isMain)
            return std::string(categoryTypePrefix) + std::string(row->word);
        // Only the first main category is kept, as a fallback in case no additional one follows.
        if (!main)
            main = row;
    }
    if (!main)
        return std::nullopt;
    return std::string(categoryTypePrefix) + std::string(main->word);
}

std::optional<std::string> MacAppCategories::categoryType(const std::filesystem::path &desktopEntry)
{
    const auto categories = desktopEntryCategories(desktopEntry);
    if (!categories)
        return std::nullopt;
    return categoryTypeOfCategories(*categories);
}

// The locator must be callable, and must bear calls from several threads at once, because category
// runs it without holding the lock.
MacAppCategoryTable::MacAppCategoryTable(Locate locate)
    : m_locate(std::move(locate))
{
}

// Made on the first call and shared by all later ones; the answers it remembers last as long as
// the process or until the table fills.
MacAppCategoryTable &MacAppCategoryTable::shared()
{
    static MacAppCategoryTable table(
        [](std::string_view id) { return AppPresence::installedLocation(id); });
    return table;
}

// Looks in the table, works the answer out unlocked on a miss, then locks again to store it. Slow
// file reads for one app therefore do not hold up lookups of others.
MacAppCategory MacAppCategoryTable::category(const std::string &bundleID)
{
    {
        const std::lock_guard guard(m_lock);
        if (const auto found = m_categories.find(bundleID); found != m_categories.end())
            return found->second;
    }
    // The file is read outside the lock; when two callers race, the first stored answer stays.
    const auto entry = m_locate(bundleID);
    // An app without an entry passes on no category type and becomes `other`. That is stored too,
    // so an app installed later keeps `other` until the table is emptied.
    const auto category = MacAppCategories::fromCategoryType(
        entry ? MacAppCategories::categoryType(*entry) : std::nullopt);
    const std::lock_guard guard(m_lock);
    // Looked up again because another thread may have stored this id meanwhile. It also keeps a
    // full table from being emptied for an id it already holds.
    if (const auto found = m_categories.find(bundleID); found != m_categories.end())
        return found->second;
    // At 257 entries the next new id empties the table and is then its only entry. Answers are
    // returned by value, so no caller is left with a reference into it.
    if (m_categories.size() >= capacity)
        m_categories.clear();
    m_categories.emplace(bundleID, category);
    return category;
}

// Takes the lock because category may be changing the map at the same time. The count drops when a
// full table is emptied.
std::size_t MacAppCategoryTable::count() const
{
    const std::lock_guard guard(m_lock);
    return m_categories.size();
}

} // namespace tarnwick
