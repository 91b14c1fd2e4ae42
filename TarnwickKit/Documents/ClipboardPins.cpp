/*
 * Keeps the list of pinned clipboard items: reads and writes it as JSON, adds and removes pins,
 * and fills it on first run from two older sources. Reading is forgiving: fields that are not
 * known are carried along and written back, and a missing kind or id is worked out from the pin's
 * content. The first-run import gathers pins from an Orrery folder and from Jetty's widget list,
 * then sorts them newest first, merges duplicates and copies image files. The link check, a small
 * URL parser of its own, decides whether a text becomes a link or a text pin.
 */
#include <TarnwickKit/Documents/ClipboardPins.h>
#include <TarnwickKit/Foundation/ContentUUID.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/XdgPaths.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick {

namespace {

using SharedJSON::JSON;
using PinRecord = ClipboardPins::PinRecord;

// Must stay in step with readPin and encodedPin. If a field were missing here, its old value would
// also land in `unknown` and be written back after the field had been cleared.
constexpr std::array<std::string_view, 10> pinKeys { "id", "kind", "text", "paths", "imageType",
    "width", "height", "appID", "appName", "date" };
constexpr std::array<std::string_view, 2> documentKeys { "version", "pins" };
// The limit itself is already too long: 2047 characters pass, 2048 do not.
constexpr std::size_t linkCharacterLimit = 2048;

// Collects the entries whose keys are not in `known`, so that fields this code does not understand
// survive a read and a later write.
template<std::size_t Count>
ClipboardPins::UnknownKeys unknownKeys(
    const JSON &object, const std::array<std::string_view, Count> &known)
{
    ClipboardPins::UnknownKeys unknown;
    for (const auto &[key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            unknown.emplace(key, value);
    }
    return unknown;
}

// Runs `read` on the field if there is one; otherwise returns an empty value of the reader's own
// result type, which for an optional is no value.
template<typename Read> auto present(const JSON &object, std::string_view key, Read read)
{
    const auto *value = SharedJSON::field(object, key);
    return value ? read(*value) : decltype(read(*value)) {};
}

// A date is a number of seconds since 2001, or an ISO 8601 text; the seconds are kept as read,
// since derived ids are made from their decimal text.
double referenceSeconds(const JSON &pin)
{
    const auto *date = SharedJSON::field(pin, "date");
    if (!date)
        return SharedJSON::distantPast.referenceSeconds();
    // A number is tried before a text. Anything else falls back to the distant past, a fixed
    // value, so an undated pin still gets the same derived id each time and sorts behind dated
    // ones.
    if (const auto seconds = SharedJSON::number(*date))
        return *seconds;
    const auto parsed = date->is_string()
        ? SharedJSON::internetDate(date->get_ref<const std::string &>())
        : std::nullopt;
    return parsed.value_or(SharedJSON::distantPast).referenceSeconds();
}

// The order decides for pins with several contents: one with both paths and text is a files pin.
// With no content at all the kind is empty, which knownKind does not recognise.
std::string inferredKind(const PinRecord &pin)
{
    if (pin.imageType)
        return std::string(PinRecord::kindText(PinRecord::Kind::image));
    if (pin.paths)
        return std::string(PinRecord::kindText(PinRecord::Kind::files));
    if (pin.text)
        return std::string(PinRecord::kindText(
            ClipboardPins::link(*pin.text) ? PinRecord::Kind::link : PinRecord::Kind::text));
    return {};
}

std::string joined(const std::vector<std::string> &texts, char separator)
{
    std::string result;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (index > 0)
            result += separator;
        result += texts[index];
    }
    return result;
}

// The id of a pin stored without one, the same on every read of the same pin.
UUID derivedID(const PinRecord &pin, double seconds)
{
    std::string content = pin.kind;
    // A nul goes before each part, even an empty one, so that text can't slide from one field to
    // the next and give the same content. A text pin "a" gives "text", nul, "a", three nuls, then
    // the seconds. Size and app fields are not included, so pins that differ only in those share
    // an id. Changing this layout would change the ids of pins stored without one.
    for (const auto &part :
        { pin.text.value_or(""), joined(pin.paths.value_or(std::vector<std::string> {}), '\n'),
            pin.imageType.value_or(""), SharedJSON::decimal(seconds) }) {
        content += '\0';
        content += part;
    }
    return ClipboardPins::stableID(content);
}

// An element that is not an object gives nothing. The order of steps matters: the kind is inferred
// from the content fields, and the derived id uses both the content and the kind, so the id comes
// last. A stored kind is kept as it is, even when it is not a known one.
std::optional<PinRecord> readPin(const JSON &element)
{
    if (!element.is_object())
        return std::nullopt;
    PinRecord pin;
    pin.unknown = unknownKeys(element, pinKeys);
    pin.text = present(element, "text", SharedJSON::string);
    pin.paths = present(element, "paths", SharedJSON::strings);
    pin.imageType = present(element, "imageType", SharedJSON::string);
    pin.width = present(element, "width", SharedJSON::number);
    pin.height = present(element, "height", SharedJSON::number);
    pin.appID = present(element, "appID", SharedJSON::string);
    pin.appName = present(element, "appName", SharedJSON::string);
    const double seconds = referenceSeconds(element);
    pin.date = Date::fromReferenceSeconds(seconds);
    auto kind = present(element, "kind", SharedJSON::string);
    pin.kind = kind ? std::move(*kind) : inferredKind(pin);
    const auto id = present(element, "id", SharedJSON::uuid);
    pin.id = id ? *id : derivedID(pin, seconds);
    return pin;
}

// Unknown entries first, so a known field replaces an unknown one of the same name.
JSON encodedPin(const PinRecord &pin)
{
    JSON json(pin.unknown);
    json["id"] = pin.id.uuidString();
    json["kind"] = pin.kind;
    // An absent field is left out of the object instead of being written as null.
    const auto putPresent = [&](const char *key, const auto &value) {
        if (value)
            json[key] = *value;
    };
    putPresent("text", pin.text);
    putPresent("paths", pin.paths);
    putPresent("imageType", pin.imageType);
    putPresent("width", pin.width);
    putPresent("height", pin.height);
    putPresent("appID", pin.appID);
    putPresent("appName", pin.appName);
    json["date"] = SharedJSON::dateValue(pin.date);
    return json;
}

// Bytes from 0x80 up are accepted so that host names in UTF-8 pass. The delimiters ':', '/', '@',
// '[' and ']' are not in the set, so one left inside a host makes it invalid.
bool isLinkCharacter(unsigned char c)
{
    return std::isalnum(c) || c >= 0x80
        || std::string_view("-._~%!$&'()*+,;=").find(static_cast<char>(c))
        != std::string_view::npos;
}

// A host in brackets is an IPv6 literal and may hold only hex digits, colons and dots. Any other
// host must be non-empty and made of link characters.
bool isValidHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1,
            [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    return !host.empty() && std::all_of(host.begin(), host.end(), isLinkCharacter);
}

// The host of "scheme://[userinfo@]host[:port]/...", checked as a URL parser checks it.
std::optional<std::string_view> urlHost(std::string_view afterScheme)
{
    if (!afterScheme.starts_with("//"))
        return std::nullopt;
    auto authority = afterScheme.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last '@' ends the user part, so an earlier one counts as part of it.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const auto closing = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // A colon starts a port only when it comes after the closing bracket. In "[a::b]:80" the
    // bracket is at 5 and the last colon at 6, so "80" is the port; in "[a::b]" the last colon is
    // at 3 and belongs to the host. An empty port, as in "host:", is accepted.
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        const auto port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        authority = authority.substr(0, colon);
    }
    if (!isValidHost(authority))
        return std::nullopt;
    return authority;
}

// The text before the first colon in lower case, or nothing unless it starts with a letter and
// goes on with letters, digits, '+', '-' or '.'. The result is as long as the scheme in the input,
// which link() relies on to find where the rest begins.
std::optional<std::string> lowercasedScheme(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0
        || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    std::string scheme;
    for (const unsigned char c : text.substr(0, colon)) {
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

// The `pinned` option is a string that itself holds JSON, so it is parsed a second time to get the
// list of texts. Widgets of another kind give nothing.
std::optional<std::vector<std::string>> pinnedTexts(const JSON &widget)
{
    const auto *kind = SharedJSON::field(widget, "kind");
    const auto *options = SharedJSON::field(widget, "options");
    const auto *pinned = options ? SharedJSON::field(*options, "pinned") : nullptr;
    // The type is checked first because get_ref throws when the value is not a string.
    if (!kind || *kind != "clipboard" || !pinned || !pinned->is_string())
        return std::nullopt;
    const auto texts = SharedJSON::parse(pinned->get_ref<const std::string &>());
    return texts ? SharedJSON::strings(*texts) : std::nullopt;
}

// Copies an imported image pin's file into the images folder; false when it cannot.
bool carryImage(const PinRecord &pin, const ClipboardPins::OrreryPins &orrery)
{
    // Only Orrery pins can have an image here, since jettyPins makes nothing but text and link
    // pins.
    const auto file = orrery.imageFiles.find(pin.id);
    if (file == orrery.imageFiles.end())
        return false;
    const auto bytes = AtomicFile::read(file->second);
    return bytes
        && ClipboardPins::saveImage(*bytes,
            ClipboardPins::imageURL(
                pin.id, pin.imageType.value_or(std::string(ClipboardPins::pngType))));
}

} // namespace

// These words are what the JSON stores, and knownKind finds a kind by comparing with them.
// Changing one would make pins already stored under it unknown.
std::string_view PinRecord::kindText(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return "text";
    case Kind::link:
        return "link";
    case Kind::files:
        return "files";
    case Kind::image:
        return "image";
    }
    return "text";
}

// The other make functions all come through here, so a new pin always gets one of the known kinds
// and starts with no unknown fields.
PinRecord PinRecord::make(Kind kind, UUID id, std::optional<std::string> text,
    std::optional<std::vector<std::string>> paths, std::optional<std::string> imageType,
    std::optional<double> width, std::optional<double> height, std::optional<std::string> appID,
    std::optional<std::string> appName, Date date)
{
    return PinRecord { id, std::string(kindText(kind)), std::move(text), std::move(paths),
        std::move(imageType), width, height, std::move(appID), std::move(appName), date, {} };
}

PinRecord PinRecord::makeText(std::string text, UUID id, std::optional<std::string> appID,
    std::optional<std::string> appName, Date date)
{
    return make(Kind::text, id, std::move(text), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::move(appID), std::move(appName), date);
}

PinRecord PinRecord::makeLink(std::string link, UUID id, std::optional<std::string> appID,
    std::optional<std::string> appName, Date date)
{
    return make(Kind::link, id, std::move(link), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::move(appID), std::move(appName), date);
}

PinRecord PinRecord::makeFiles(const std::vector<std::filesystem::path> &files, UUID id,
    std::optional<std::string> appID, std::optional<std::string> appName, Date date)
{
    std::vector<std::string> paths;
    for (const auto &file : files)
        paths.push_back(file.string());
    return make(Kind::files, id, std::nullopt, std::move(paths), std::nullopt, std::nullopt,
        std::nullopt, std::move(appID), std::move(appName), date);
}

PinRecord PinRecord::makeImage(std::string type, double width, double height, UUID id,
    std::optional<std::string> appID, std::optional<std::string> appName, Date date)
{
    return make(Kind::image, id, std::nullopt, std::nullopt, std::move(type), width, height,
        std::move(appID), std::move(appName), date);
}

// Nothing for a kind this code does not know. Such a pin still keeps its kind text, so it can be
// written back unchanged.
std::optional<PinRecord::Kind> PinRecord::knownKind() const
{
    for (const auto known : { Kind::text, Kind::link, Kind::files, Kind::image }) {
        if (kind == kindText(known))
            return known;
    }
    return std::nullopt;
}

// Tells whether two pins hold the same thing, whatever their dates and apps. The kinds must agree,
// so a text pin and a link pin with the same text differ. A pin whose text or paths are missing
// matches nothing, not even itself.
bool PinRecord::isSameContent(const PinRecord &other) const
{
    if (!SharedText::equal(kind, other.kind))
        return false;
    // An unknown kind is handled like an image: its content can't be compared, so only the id
    // counts.
    switch (knownKind().value_or(Kind::image)) {
    case Kind::text:
    case Kind::link:
        return text && other.text && SharedText::equal(*text, *other.text);
    case Kind::files:
        return paths && other.paths && SharedText::equalTexts(*paths, *other.paths);
    case Kind::image:
        return id == other.id;
    }
    return false;
}

// Full equality, including id, date, app and unknown fields, unlike isSameContent. Strings are
// compared through SharedText, as they are there.
bool operator==(const PinRecord &a, const PinRecord &b)
{
    return a.id == b.id && SharedText::equal(a.kind, b.kind)
        && SharedText::equalTexts(a.text, b.text) && SharedText::equalTexts(a.paths, b.paths)
        && SharedText::equalTexts(a.imageType, b.imageType) && a.width == b.width
        && a.height == b.height && SharedText::equalTexts(a.appID, b.appID)
        && SharedText::equalTexts(a.appName, b.appName) && a.date == b.date
        && a.unknown == b.unknown;
}

ClipboardPins::ClipboardPins(std::int64_t version, std::vector<PinRecord> pins)
    : version(version)
    , pins(std::move(pins))
{
}

// Puts the pin first and returns the pins pushed out past `limit`. Pinning something already in a
// full list removes the old entry first, so nothing is dropped. The argument must not refer to an
// element of `pins`, because the erase moves the elements.
std::vector<PinRecord> ClipboardPins::pin(const PinRecord &pin)
{
    std::erase_if(pins,
        [&](const PinRecord &stored) { return stored.id == pin.id || stored.isSameContent(pin); });
    pins.insert(pins.begin(), pin);
    if (pins.size() <= limit)
        return {};
    std::vector<PinRecord> dropped(
        std::make_move_iterator(pins.begin() + limit), std::make_move_iterator(pins.end()));
    // Cuts off the tail, whose contents have just been moved into `dropped`.
    pins.resize(limit);
    return dropped;
}

std::optional<PinRecord> ClipboardPins::unpin(const UUID &id)
{
    const auto it = std::find_if(
        pins.begin(), pins.end(), [&](const PinRecord &stored) { return stored.id == id; });
    if (it == pins.end())
        return std::nullopt;
    // Moved out before the erase, which would otherwise destroy the pin that is to be returned.
    PinRecord removed = std::move(*it);
    pins.erase(it);
    return removed;
}

std::vector<PinRecord> ClipboardPins::removeAll()
{
    return std::exchange(pins, {});
}

// Returns the trimmed text if it is an http or https URL with a valid host, else nothing. The
// scheme is lowered only for the comparison; the returned text keeps its own case.
std::optional<std::string> ClipboardPins::link(std::string_view text)
{
    auto trimmed = SharedText::trimmed(text);
    // The length is counted in characters, not bytes. White space left after trimming is inside
    // the text, so this is prose and not a single link.
    if (UnicodeText::characterCount(trimmed) >= linkCharacterLimit
        || SharedText::containsWhitespace(trimmed))
        return std::nullopt;
    const auto scheme = lowercasedScheme(trimmed);
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        return std::nullopt;
    if (!urlHost(std::string_view(trimmed).substr(scheme->size() + 1)))
        return std::nullopt;
    return trimmed;
}

// The same text always gives the same UUID. Derived ids and those of imported Jetty pins depend on
// this.
UUID ClipboardPins::stableID(std::string_view text)
{
    return ContentUUID::of(text);
}

// An empty provider is replaced by one that reads the standard preferences. The import closure
// captures local variables by reference, so it must not be called after this method returns.
std::unique_ptr<SharedDocument<ClipboardPins>> ClipboardPins::document(
    JettyWidgetsProvider jettyWidgets, OrreryFolderProvider orreryFolder, const Clock &clock)
{
    if (!jettyWidgets)
        jettyWidgets = [] { return jettyWidgetsFromPreferences(UserDefaults::standard()); };
    if (!orreryFolder)
        orreryFolder = [] { return orreryLegacyFolder(UserDefaults::standard()); };
    bool imported = false;
    auto document = std::make_unique<SharedDocument<ClipboardPins>>(
        std::string(documentName), ClipboardPins {}, [&]() -> std::optional<ClipboardPins> {
            auto value = firstRunImport(jettyWidgets, orreryFolder, clock.now());
            imported = value.has_value();
            return value;
        });
    // Posted only when the import produced pins, and only after the document has been constructed.
    if (imported)
        SharedDocuments::postChange(documentName);
    return document;
}

std::optional<ClipboardPins> ClipboardPins::firstRunImport(
    const JettyWidgetsProvider &jettyWidgets, const OrreryFolderProvider &orreryFolder, Date now)
{
    std::error_code error;
    // Any existing document stops the import, even one without pins, so pins the user has removed
    // do not come back from the old sources. An error during the check counts as no file.
    if (std::filesystem::exists(
            SharedDocuments::folderURL() / (std::string(documentName) + ".json"), error))
        return std::nullopt;
    const auto widgets = jettyWidgets();
    const auto folder = orreryFolder();
    return migrated(widgets, folder, now);
}

std::optional<std::string> ClipboardPins::jettyWidgetsFromPreferences(
    const UserDefaults &appDefaults)
{
    // Without a namespace the usual domain is read. Within one, only a domain named in the
    // preferences is used, so a namespaced run does not pick up the usual data by accident.
    if (!SharedDocuments::namespaceName())
        return JettyWidgetRecord::widgetList(jettyDomain);
    const auto domain = appDefaults.string("legacyJettyDomain");
    return domain ? JettyWidgetRecord::widgetList(*domain) : std::nullopt;
}

std::optional<std::filesystem::path> ClipboardPins::orreryLegacyFolder(
    const UserDefaults &appDefaults)
{
    // Follows the same rule as the Jetty source: the usual folder without a namespace, and within
    // one only a folder named in the preferences.
    if (!SharedDocuments::namespaceName())
        return XdgPaths::applicationSupport() / "Tarnwick Orrery" / "Clipboard";
    const auto folder = appDefaults.string("legacyOrreryClipboard");
    return folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt;
}

std::optional<ClipboardPins> ClipboardPins::migrated(const std::optional<std::string> &jettyWidgets,
    const std::optional<std::filesystem::path> &orreryFolder, Date now)
{
    const auto orrery = orreryFolder ? orreryPins(*orreryFolder) : OrreryPins {};
    auto candidates = orrery.pins;
    if (jettyWidgets) {
        auto jetty = jettyPins(*jettyWidgets, now);
        candidates.insert(candidates.end(), jetty.begin(), jetty.end());
    }
    // Newest first, so the limit cuts off the oldest pins and the newest of several duplicates is
    // kept. The sort is stable, so for equal dates Orrery pins stay ahead of Jetty pins.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const PinRecord &a, const PinRecord &b) { return a.date > b.date; });
    std::vector<PinRecord> accepted;
    for (const auto &candidate : candidates) {
        const auto match
            = std::find_if(accepted.begin(), accepted.end(), [&](const PinRecord &pin) {
                  return pin.id == candidate.id || pin.isSameContent(candidate);
              });
        if (match != accepted.end()) {
            // The accepted pin takes the app from its duplicate only when it has neither id nor
            // name, and then takes both together, so the two can't come from different apps.
            if (!match->appID && !match->appName) {
                match->appID = candidate.appID;
                match->appName = candidate.appName;
            }
            continue;
        }
        // Goes on instead of stopping, since a later duplicate may still supply the app of a pin
        // already accepted.
        if (accepted.size() >= limit)
            continue;
        // Comes after the duplicate and limit checks, so image files are copied only for pins that
        // will be kept. An image that can't be copied is skipped and leaves its place to the next
        // candidate.
        if (candidate.kind == PinRecord::kindText(PinRecord::Kind::image)
            && !carryImage(candidate, orrery))
            continue;
        accepted.push_back(candidate);
    }
    // Nothing, instead of an empty list, tells document() that there was no import to announce.
    if (accepted.empty())
        return std::nullopt;
    return ClipboardPins(currentVersion, std::move(accepted));
}

// Pins.json has the same layout as this document, so fromJSON reads it. A missing or unreadable
// file gives no pins.
ClipboardPins::OrreryPins ClipboardPins::orreryPins(const std::filesystem::path &folder)
{
    const auto bytes = AtomicFile::read(folder / "Pins.json");
    const auto json = bytes ? SharedJSON::parse(*bytes) : std::nullopt;
    const auto value = json ? fromJSON(*json) : std::nullopt;
    OrreryPins orrery;
    if (!value)
        return orrery;
    for (const auto &pin : value->pins) {
        if (pin.kind == PinRecord::kindText(PinRecord::Kind::image)) {
            // An image is looked up by the pin's id and the extension for its type, with PNG
            // assumed when no type is stored. A pin whose file is missing is left out here, so it
            // can't take the place of a duplicate in the merge.
            const auto file = folder / "Pinned Images"
                / (pin.id.uuidString() + "."
                    + std::string(imageExtension(pin.imageType.value_or(std::string(pngType)))));
            std::error_code error;
            if (!std::filesystem::exists(file, error))
                continue;
            orrery.imageFiles.emplace(pin.id, file);
        }
        orrery.pins.push_back(pin);
    }
    return orrery;
}

std::vector<PinRecord> ClipboardPins::jettyPins(std::string_view widgets, Date now)
{
    const auto json = SharedJSON::parse(widgets);
    if (!json || !json->is_array())
        return {};
    std::vector<std::string> collected;
    for (const auto &texts : DayLenient::decodeArray(&*json, pinnedTexts)) {
        for (const auto &text : texts) {
            // Several clipboard widgets may hold the same text; the first one found is kept and
            // sets its place in the order.
            const bool seen = std::any_of(collected.begin(), collected.end(),
                [&](const std::string &earlier) { return SharedText::equal(earlier, text); });
            if (!text.empty() && !seen)
                collected.push_back(text);
        }
    }
    std::vector<PinRecord> pins;
    for (std::size_t position = 0; position < collected.size(); ++position) {
        const auto &text = collected[position];
        // Made from the text as stored, before link() trims it, with a prefix that keeps it apart
        // from other derived ids. The same text gets the same id in every import.
        const auto id = stableID(std::string("jetty-pin") + '\0' + text);
        // These texts have no dates of their own, so each is dated one step before the one above
        // it: positions 0, 1 and 2 become now, now - 1 and now - 2. The newest-first sort then
        // keeps their order.
        const auto date = now.adding(-static_cast<double>(position));
        if (auto web = link(text))
            pins.push_back(
                PinRecord::makeLink(std::move(*web), id, std::nullopt, std::nullopt, date));
        else
            pins.push_back(PinRecord::makeText(text, id, std::nullopt, std::nullopt, date));
    }
    return pins;
}

std::optional<ClipboardPins> ClipboardPins::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    ClipboardPins value;
    value.unknown = unknownKeys(json, documentKeys);
    // A missing version counts as the current one, and anything below 1 becomes 1, so 0 and -3
    // both read as 1. A version above the current one is kept.
    value.version = std::max<std::int64_t>(
        present(json, "version", SharedJSON::integer).value_or(currentVersion), 1);
    // The list is not cut to `limit` here; a longer one stays whole until the next call to pin().
    value.pins = DayLenient::decodeArray(SharedJSON::field(json, "pins"), readPin);
    return value;
}

void ClipboardPins::toJSON(nlohmann::json &json) const
{
    // Unknown entries go in first, so the version and pins written next win over entries with the
    // same names.
    json = JSON(unknown);
    json["version"] = version;
    // Created up front so that a list without pins is written as an empty array instead of being
    // left out.
    json["pins"] = JSON::array();
    for (const auto &pin : pins)
        json["pins"].push_back(encodedPin(pin));
}

} // namespace tarnwick
