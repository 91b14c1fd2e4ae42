#pragma once

#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Foundation/UUID.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct SharedToDoItem
{
    UUID id;
    std::string title;
    bool done = false;

    friend bool operator==(const SharedToDoItem &, const SharedToDoItem &);
};

// One to-do list. Titles are cleaned (trimmed, first 200 characters) where this list takes them;
// reading takes stored lists as they are.
struct SharedToDoList
{
    static constexpr std::size_t titleLimit = 200;
    static constexpr std::size_t maximumCount = 500;

    UUID id;
    std::vector<SharedToDoItem> items;
    // The Tarnwick Jetty widget the list was imported from.
    std::optional<UUID> ownerWidget;

    std::vector<SharedToDoItem> open() const;
    std::vector<SharedToDoItem> done() const;
    // The open items, then the done ones.
    std::vector<SharedToDoItem> ordered() const;

    // The new item goes after the last open item; none for an empty title or a full list.
    std::optional<SharedToDoItem> add(std::string_view title, const UUID &id);
    void setDone(bool done, const UUID &id);
    void rename(const UUID &id, std::string_view title);
    void remove(const UUID &id);
    // How many done items were removed.
    std::size_t clearDone();
    // Moves an open item to a slot among the open items; afterwards every open item stands
    // before every done item.
    void move(const UUID &id, std::ptrdiff_t toOpenSlot);

    friend bool operator==(const SharedToDoList &, const SharedToDoList &) = default;
};

// The value of the shared document "todos".
struct SharedToDos
{
    static constexpr std::string_view documentName = "todos";
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::vector<SharedToDoList> lists;
    // The older sources merged in ("app.hollowmarsh.jetty").
    std::vector<std::string> imported;

    SharedToDos() = default;
    SharedToDos(std::vector<SharedToDoList> lists, std::vector<std::string> imported)
        : lists(std::move(lists))
        , imported(std::move(imported))
    {
    }

    std::optional<SharedToDoList> list(const UUID &id) const;
    // Applies the body to the first list with the id, or to a new list appended at the end.
    void change(const UUID &id, const std::function<void(SharedToDoList &)> &body);
    // Each "todo" widget whose list is not here yet becomes a list owned by the widget; `app`
    // joins `imported` once.
    void adoptJettyWidgets(const std::vector<JettyWidgetRecord> &records, std::string_view app);

    // The import of older storage, passed as the document's `migrate`: nothing while a
    // namespace is set, or when no widget made a list.
    static std::optional<SharedToDos> migrated();

    static std::optional<SharedToDos> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const SharedToDos &, const SharedToDos &);
};

} // namespace tarnwick
