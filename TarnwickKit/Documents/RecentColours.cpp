/*
 * Keeps a short list of recent colours in one written form and gathers a first list from the
 * settings of two sibling apps. hex decides what counts as a colour; cleaned applies it to a whole
 * list and adds the rules on repeats and length, which remember maintains for a single colour. For
 * migration, siblingDefaults finds each app's settings, jettyLists and orreryList extract the
 * colours, and merged interleaves them. The field recent is public, so code that assigns it
 * directly must supply a list that is already cleaned, as migrated does.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <algorithm>
#include <cctype>

namespace tarnwick {

namespace {

using SharedJSON::JSON;

constexpr std::string_view familyPrefix = "app.hollowmarsh.";
constexpr std::size_t hexDigits = 6;

// The first copy of a colour keeps its place. Repeats and failures do not use up room: "1e90ff",
// "#1E90FF", "red" gives just "#1E90FF", with eleven places left.
std::vector<std::string> cleaned(const std::vector<std::string> &texts)
{
    std::vector<std::string> colours;
    for (const auto &text : texts) {
        if (colours.size() == SharedColors::maxRecent)
            break;
        const auto colour = SharedColors::hex(text);
        if (colour && std::find(colours.begin(), colours.end(), *colour) == colours.end())
            colours.push_back(*colour);
    }
    return colours;
}

// Each piece of a comma-separated text that is a colour, in order, repeats kept.
std::vector<std::string> coloursOfList(std::string_view text)
{
    std::vector<std::string> colours;
    // The pieces need no trimming here because hex does it, so a space after a comma does no harm.
    for (const auto &piece : SharedText::splitDroppingEmpty(text, ',')) {
        if (auto colour = SharedColors::hex(piece))
            colours.push_back(std::move(*colour));
    }
    return colours;
}

std::optional<std::vector<std::string>> colourPickerList(const JSON &widget)
{
    const auto *kind = SharedJSON::field(widget, "kind");
    const auto *options = SharedJSON::field(widget, "options");
    const auto *colours = options ? SharedJSON::field(*options, "colors") : nullptr;
    // The pointers are tested before they are used, and the string type before get_ref, which
    // would throw on another type.
    if (!kind || *kind != "colorPicker" || !colours || !colours->is_string())
        return std::nullopt;
    auto list = coloursOfList(colours->get_ref<const std::string &>());
    if (list.empty())
        return std::nullopt;
    return list;
}

} // namespace

SharedColors::SharedColors(const std::vector<std::string> &recent)
    : recent(cleaned(recent))
{
}

std::optional<std::string> SharedColors::hex(std::string_view text)
{
    auto digits = UnicodeText::trimmingWhitespace(text);
    // Only one "#" is removed, and only at the very front after trimming. "##1e90ff" and "#
    // 1e90ff" are both left with seven characters and refused, as is a three-digit short form.
    if (!digits.empty() && digits.front() == '#')
        digits.erase(0, 1);
    const bool isColour = digits.size() == hexDigits
        && std::all_of(
            digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); });
    if (!isColour)
        return std::nullopt;
    std::transform(digits.begin(), digits.end(), digits.begin(),
        [](unsigned char c) { return std::toupper(c); });
    return "#" + digits;
}

void SharedColors::remember(std::string_view text)
{
    const auto colour = hex(text);
    if (!colour)
        return;
    // Removing the earlier copy first keeps the list free of repeats. An exact comparison is
    // enough as long as the list holds only colours in the form hex gives. The cut then drops the
    // oldest.
    std::erase(recent, *colour);
    recent.insert(recent.begin(), *colour);
    if (recent.size() > maxRecent)
        recent.resize(maxRecent);
}

void SharedColors::replace(const std::vector<std::string> &colours)
{
    recent = cleaned(colours);
}

void SharedColors::clear()
{
    recent.clear();
}

std::vector<std::string> SharedColors::merged(const std::vector<std::vector<std::string>> &lists)
{
    // Texts that are not colours are dropped before interleaving, so they do not cost their list a
    // turn. Lists A, B, C and D alone give A, D, B, C.
    std::vector<std::vector<std::string>> normalised;
    std::size_t longest = 0;
    for (const auto &list : lists) {
        auto &colours = normalised.emplace_back();
        for (const auto &text : list) {
            if (auto colour = hex(text))
                colours.push_back(std::move(*colour));
        }
        longest = std::max(longest, colours.size());
    }
    std::vector<std::string> interleaved;
    for (std::size_t index = 0; index < longest; ++index) {
        for (const auto &colours : normalised) {
            if (index < colours.size())
                interleaved.push_back(colours[index]);
        }
    }
    return cleaned(interleaved);
}

std::vector<std::vector<std::string>> SharedColors::jettyLists(
    const std::optional<std::string> &widgets)
{
    const auto json = widgets ? SharedJSON::parse(*widgets) : std::nullopt;
    // One element that is not an object rejects the whole list, whereas a widget of another kind
    // only fails in colourPickerList.
    if (!json || !json->is_array()
        || !std::all_of(
            json->begin(), json->end(), [](const JSON &element) { return element.is_object(); }))
        return {};
    return DayLenient::decodeArray(&*json, colourPickerList);
}

std::vector<std::string> SharedColors::orreryList(const std::optional<std::string> &text)
{
    return text ? coloursOfList(*text) : std::vector<std::string> {};
}

std::optional<SharedColors> SharedColors::migrated(
    const std::optional<std::string> &jettyWidgets, const std::optional<std::string> &orreryRecent)
{
    auto lists = jettyLists(jettyWidgets);
    // Orrery's list goes last, so in each round of the interleaving its colour follows those of
    // Jetty's widgets.
    lists.push_back(orreryList(orreryRecent));
    auto colours = merged(lists);
    if (colours.empty())
        return std::nullopt;
    SharedColors value;
    value.recent = std::move(colours);
    return value;
}

std::optional<SharedColors> SharedColors::migratedFromBothApps(
    std::optional<std::string_view> bundleIdentifier)
{
    const auto jetty = siblingDefaults("jetty", bundleIdentifier);
    const auto orrery = siblingDefaults("orrery", bundleIdentifier);
    // A sibling whose settings cannot be located counts as having no colours, so the other one can
    // still be imported.
    return migrated(jetty ? jetty->data("widgets") : std::nullopt,
        orrery ? orrery->string(orreryRecentKey) : std::nullopt);
}

// Gives null for an identifier outside the family. For the short id "jetty", an identifier that
// continues after the prefix with "orrery.beta" splits into "orrery" and ".beta", and the result
// is the prefix followed by "jetty.beta". Without a dot the suffix is empty.
std::unique_ptr<UserDefaults> SharedColors::siblingDefaults(
    std::string_view shortID, std::optional<std::string_view> bundleIdentifier)
{
    if (!bundleIdentifier || !bundleIdentifier->starts_with(familyPrefix))
        return nullptr;
    const auto rest = bundleIdentifier->substr(familyPrefix.size());
    const auto dot = rest.find('.');
    const auto own = rest.substr(0, dot);
    const auto suffix = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
    // An app's own standard defaults are the domain of its bundle identifier.
    const auto domain = own == shortID
        ? std::string(*bundleIdentifier)
        : std::string(familyPrefix) + std::string(shortID) + std::string(suffix);
    return std::make_unique<UserDefaults>(UserDefaults::fileForDomain(domain));
}

std::optional<SharedColors> SharedColors::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedColors value;
    if (const auto *version = SharedJSON::field(json, "version"))
        value.version = SharedJSON::integer(*version).value_or(currentVersion);
    const auto *recent = SharedJSON::field(json, "recent");
    // The list may be an array or one comma-separated text. Both pass through cleaned, so the
    // rules hold whatever the file contains; any other type leaves the list empty.
    if (recent && recent->is_array())
        value.recent = cleaned(DayLenient::decodeArray(recent, SharedJSON::string));
    else if (recent && recent->is_string())
        value.recent
            = cleaned(SharedText::splitDroppingEmpty(recent->get_ref<const std::string &>(), ','));
    return value;
}

// Writes the version that was read, not currentVersion, so saving does not relabel a document.
void SharedColors::toJSON(nlohmann::json &json) const
{
    json = { { "version", version }, { "recent", recent } };
}

} // namespace tarnwick
