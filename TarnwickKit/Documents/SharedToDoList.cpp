/*
 * Holds the editing rules for to-do lists, turns them into JSON and back, and builds new ones from
 * Jetty widget records. Titles go through one cleaning step when they are added, renamed or
 * imported, while reading JSON keeps them as stored. The readers answer none for an entry they
 * cannot use, so the rest of the document need not fail with it. Edits find their item by id and
 * leave the list alone when no item matches. An import uses the widget's id as the list's id, so
 * adopting the same widget again adds no second list.
 */
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickKit/Documents/SharedToDoList.h>

#include <algorithm>
#include <set>

namespace tarnwick {

namespace {

using SharedJSON::JSON;

bool isOpen(const SharedToDoItem &item)
{
    return !item.done;
}

std::string cleanedTitle(std::string_view title)
{
    return SharedText::limitedTitle(title, SharedToDoList::titleLimit);
}

// Id and title are required; a done flag that is absent or not a boolean reads as open.
std::optional<SharedToDoItem> readItem(const JSON &element)
{
    const auto *id = SharedJSON::field(element, "id");
    const auto *title = SharedJSON::field(element, "title");
    const auto uuid = id ? SharedJSON::uuid(*id) : std::nullopt;
    if (!uuid || !title || !title->is_string())
        return std::nullopt;
    const auto *done = SharedJSON::field(element, "done");
    return SharedToDoItem { *uuid, title->get<std::string>(),
        (done ? SharedJSON::boolean(*done) : std::nullopt).value_or(false) };
}

// Without a readable id the list is dropped, but an unreadable ownerWidget only leaves the list
// without an owner.
std::optional<SharedToDoList> readList(const JSON &element)
{
    const auto *id = SharedJSON::field(element, "id");
    const auto uuid = id ? SharedJSON::uuid(*id) : std::nullopt;
    if (!uuid)
        return std::nullopt;
    SharedToDoList list { *uuid,
        DayLenient::decodeArray(SharedJSON::field(element, "items"), readItem), {} };
    // setDone and rename change the first match only, while remove erases every match, so ids must
    // be unique for them to agree.
    SharedJSON::keepFirstOfEachKey(list.items, [](const SharedToDoItem &item) { return item.id; });
    if (const auto *owner = SharedJSON::field(element, "ownerWidget"))
        list.ownerWidget = SharedJSON::uuid(*owner);
    return list;
}

// One entry of a Tarnwick Jetty to-do widget's "items" option: "id" and "done" may be absent or
// null, but a value of another type spoils the entry.
struct JettyItem
{
    std::optional<UUID> id;
    std::string title;
    bool done = false;
};

std::optional<JettyItem> readJettyItem(const JSON &element)
{
    const auto *title = SharedJSON::field(element, "title");
    if (!title || !title->is_string())
        return std::nullopt;
    JettyItem item { std::nullopt, title->get<std::string>(), false };
    if (const auto *id = SharedJSON::field(element, "id")) {
        item.id = SharedJSON::uuid(*id);
        if (!item.id)
            return std::nullopt;
    }
    // Stricter than readItem, where an unreadable flag just means open.
    if (const auto *done = SharedJSON::field(element, "done")) {
        const auto flag = SharedJSON::boolean(*done);
        if (!flag)
            return std::nullopt;
        item.done = *flag;
    }
    return item;
}

// The widget's id with the entry's position mixed into its last two bytes, so a repeated import
// of the same widget makes the same ids.
UUID derivedItemID(const UUID &widget, std::size_t position)
{
    auto bytes = widget.bytes();
    // Counting from 1 keeps the first item's id different from the widget's. Position 0 flips the
    // lowest bit of byte 15; position 255 gives counter 256, which leaves byte 15 alone and flips
    // the lowest bit of byte 14.
    const auto counter = position + 1;
    bytes[15] = static_cast<std::uint8_t>(bytes[15] ^ (counter % 256));
    bytes[14] = static_cast<std::uint8_t>(bytes[14] ^ ((counter / 256) % 256));
    return UUID(bytes);
}

std::vector<SharedToDoItem> importedItems(const JettyWidgetRecord &record)
{
    const auto option = record.options.find("items");
    if (option == record.options.end())
        return {};
    const auto json = SharedJSON::parse(option->second);
    if (!json || !json->is_array())
        return {};
    const auto entries = DayLenient::decodeArray(&*json, readJettyItem);
    std::vector<SharedToDoItem> items;
    std::set<UUID> taken;
    // A skipped entry still uses up its position: for the titles "a", "" and "b" without ids, the
    // two items kept are derived from positions 0 and 2.
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto &entry = entries[position];
        const auto title = cleanedTitle(entry.title);
        const auto id = entry.id.value_or(derivedItemID(record.id, position));
        // The title is tested first, so an entry with an empty title does not reserve its id. Of
        // entries with the same id, the first with a title wins.
        if (title.empty() || !taken.insert(id).second)
            continue;
        items.push_back({ id, title, entry.done });
    }
    return items;
}

} // namespace

bool operator==(const SharedToDoItem &a, const SharedToDoItem &b)
{
    return a.id == b.id && SharedText::equal(a.title, b.title) && a.done == b.done;
}

std::vector<SharedToDoItem> SharedToDoList::open() const
{
    std::vector<SharedToDoItem> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result), isOpen);
    return result;
}

std::vector<SharedToDoItem> SharedToDoList::done() const
{
    std::vector<SharedToDoItem> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result), std::not_fn(isOpen));
    return result;
}

// Works on a copy, so the stored order stays as it is; the stable partition keeps the order within
// the open and the done items.
std::vector<SharedToDoItem> SharedToDoList::ordered() const
{
    auto result = items;
    std::stable_partition(result.begin(), result.end(), isOpen);
    return result;
}

std::optional<SharedToDoItem> SharedToDoList::add(std::string_view title, const UUID &id)
{
    auto cleaned = cleanedTitle(title);
    // readList sets no limit of its own, so a stored list may already hold more than the maximum;
    // it then takes no new items until enough are removed.
    if (cleaned.empty() || items.size() >= maximumCount)
        return std::nullopt;
    // Steps back over the done items at the end only. With open A, done B, open C and done D, the
    // new item lands between C and D; when every item is done it lands at the front.
    auto position = items.end();
    while (position != items.begin() && std::prev(position)->done)
        --position;
    return *items.insert(position, SharedToDoItem { id, std::move(cleaned), false });
}

// The item keeps its place, so open and done items can stand mixed in storage until move regroups
// them.
void SharedToDoList::setDone(bool isDone, const UUID &id)
{
    const auto it = std::find_if(
        items.begin(), items.end(), [&](const SharedToDoItem &item) { return item.id == id; });
    if (it != items.end())
        it->done = isDone;
}

// A title that is empty after cleaning leaves the old one in place.
void SharedToDoList::rename(const UUID &id, std::string_view title)
{
    auto cleaned = cleanedTitle(title);
    const auto it = std::find_if(
        items.begin(), items.end(), [&](const SharedToDoItem &item) { return item.id == id; });
    if (!cleaned.empty() && it != items.end())
        it->title = std::move(cleaned);
}

void SharedToDoList::remove(const UUID &id)
{
    std::erase_if(items, [&](const SharedToDoItem &item) { return item.id == id; });
}

std::size_t SharedToDoList::clearDone()
{
    return std::erase_if(items, std::not_fn(isOpen));
}

void SharedToDoList::move(const UUID &id, std::ptrdiff_t toOpenSlot)
{
    const auto found = std::find_if(items.begin(), items.end(),
        [&](const SharedToDoItem &item) { return item.id == id && isOpen(item); });
    if (found == items.end())
        return;
    const SharedToDoItem moving = *found;
    auto others = open();
    // The moving item is taken out first, so the slot counts the other open items only. With A, B
    // and C open, moving A to slot 2 gives B, C, A; slot 9 is clamped to 2 and slot -1 to 0.
    std::erase_if(others, [&](const SharedToDoItem &item) { return item.id == id; });
    const auto slot
        = std::clamp<std::ptrdiff_t>(toOpenSlot, 0, static_cast<std::ptrdiff_t>(others.size()));
    others.insert(others.begin() + slot, moving);
    // done() reads `items`, so it has to run before `items` is replaced below.
    const auto finished = done();
    others.insert(others.end(), finished.begin(), finished.end());
    items = std::move(others);
}

// Returns a copy; an edit reaches the document's value only through change.
std::optional<SharedToDoList> SharedToDos::list(const UUID &id) const
{
    const auto it = std::find_if(
        lists.begin(), lists.end(), [&](const SharedToDoList &list) { return list.id == id; });
    return it == lists.end() ? std::nullopt : std::optional(*it);
}

void SharedToDos::change(const UUID &id, const std::function<void(SharedToDoList &)> &body)
{
    const auto it = std::find_if(
        lists.begin(), lists.end(), [&](const SharedToDoList &list) { return list.id == id; });
    if (it != lists.end()) {
        // The body gets a reference into `lists`, so it must not add or remove lists while it
        // runs.
        body(*it);
        return;
    }
    // The new list is appended even if the body puts nothing in it.
    SharedToDoList list { id, {}, std::nullopt };
    body(list);
    lists.push_back(std::move(list));
}

void SharedToDos::adoptJettyWidgets(
    const std::vector<JettyWidgetRecord> &records, std::string_view app)
{
    for (const auto &record : records) {
        if (record.kind != "todo")
            continue;
        // Matching by id or by owner leaves a list that was imported earlier, and edited since,
        // untouched.
        const bool present
            = std::any_of(lists.begin(), lists.end(), [&](const SharedToDoList &list) {
                  return list.id == record.id || list.ownerWidget == record.id;
              });
        if (present)
            continue;
        auto items = importedItems(record);
        // A widget without usable items makes no list, so a later call can still import it once it
        // has some.
        if (!items.empty())
            lists.push_back({ record.id, std::move(items), record.id });
    }
    // The app is recorded even when none of its widgets made a list.
    const bool listed = std::any_of(imported.begin(), imported.end(),
        [&](const std::string &source) { return SharedText::equal(source, app); });
    if (!listed)
        imported.emplace_back(app);
}

std::optional<SharedToDos> SharedToDos::migrated()
{
    if (SharedDocuments::namespaceName())
        return std::nullopt;
    SharedToDos value;
    value.adoptJettyWidgets(JettyWidgetRecord::records(JettyWidgetRecord::jettyDefaultsDomain),
        JettyWidgetRecord::jettyDefaultsDomain);
    // By now the domain is already in `imported`; without lists that mark is given up along with
    // the value.
    if (value.lists.empty())
        return std::nullopt;
    return value;
}

std::optional<SharedToDos> SharedToDos::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    SharedToDos value;
    // An unreadable version falls back to the current one; a readable one is kept even if it
    // differs, and toJSON writes it back.
    if (const auto *version = SharedJSON::field(json, "version"))
        value.version = SharedJSON::integer(*version).value_or(currentVersion);
    value.lists = DayLenient::decodeArray(SharedJSON::field(json, "lists"), readList);
    // list and change reach only the first list with an id, so a later duplicate could never be
    // edited.
    SharedJSON::keepFirstOfEachKey(value.lists, [](const SharedToDoList &list) { return list.id; });
    if (const auto *imported = SharedJSON::field(json, "imported"))
        value.imported = SharedJSON::strings(*imported).value_or(std::vector<std::string> {});
    return value;
}

void SharedToDos::toJSON(nlohmann::json &json) const
{
    JSON encodedLists = JSON::array();
    for (const auto &list : lists) {
        JSON items = JSON::array();
        for (const auto &item : list.items)
            items.push_back(
                { { "id", item.id.uuidString() }, { "title", item.title }, { "done", item.done } });
        JSON encoded = { { "id", list.id.uuidString() }, { "items", std::move(items) } };
        // The key is left out when there is no owner, which readList takes as none.
        if (list.ownerWidget)
            encoded["ownerWidget"] = list.ownerWidget->uuidString();
        encodedLists.push_back(std::move(encoded));
    }
    json = { { "version", version }, { "lists", std::move(encodedLists) },
        { "imported", imported } };
}

// The order of lists and items counts as part of the value.
bool operator==(const SharedToDos &a, const SharedToDos &b)
{
    return a.version == b.version && a.lists == b.lists
        && SharedText::equalTexts(a.imported, b.imported);
}

} // namespace tarnwick
