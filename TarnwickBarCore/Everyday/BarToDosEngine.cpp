#include <TarnwickBarCore/Everyday/BarToDosEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayListTexts.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <algorithm>

namespace tarnwick {

std::shared_ptr<BarToDosEngine> BarToDosEngine::of(const BarEveryday &hub)
{
    const auto entry = hub.engines().find(BarModuleID::todos);
    if (entry == hub.engines().end())
        return nullptr;
    return std::dynamic_pointer_cast<BarToDosEngine>(entry->second);
}

void BarToDosEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    m_document = std::make_unique<Document>(
        std::string(SharedToDos::documentName), SharedToDos {}, SharedToDos::migrated);
    m_watch = m_document->subscribe([this](const SharedToDos &value) { apply(value); });
}

void BarToDosEngine::stop()
{
    m_watch.cancel();
    m_document.reset();
}

Subscription BarToDosEngine::subscribeToValue(std::function<void(const SharedToDos &)> handler)
{
    return m_document ? m_document->subscribe(std::move(handler)) : Subscription();
}

Subscription BarToDosEngine::subscribeToNotSaved(
    std::function<void(const Document::NotSaved &)> handler)
{
    if (!m_document)
        return {};
    handler(m_document->notSaved());
    return m_document->subscribeToNotSaved(std::move(handler));
}

void BarToDosEngine::optionsChanged(const BarEverydayOptions &)
{
    if (m_document)
        apply(m_document->value());
}

void BarToDosEngine::apply(const SharedToDos &value)
{
    const auto hub = m_hub.lock();
    if (!hub)
        return;
    auto shown = BarToDoText::list(value, hub->options().todoListID);
    hub->update([&](BarEverydayState &state) { state.todoList = std::move(shown); });
}

bool BarToDosEngine::add(std::string_view title)
{
    const auto hub = m_hub.lock();
    const auto chosen = hub ? hub->options().todoListID : std::nullopt;
    // A title that cleans to nothing is refused before the lock: with no file stored yet, even
    // an unchanged value would be written.
    if (!m_document || SharedText::limitedTitle(title, SharedToDoList::titleLimit).empty())
        return false;
    // Made once, so a change the document keeps and runs again adds the same to-do each time.
    const UUID newList = UUID::random();
    const UUID item = UUID::random();
    const auto added = std::make_shared<bool>(false);
    const auto written = m_document->update(
        [title = std::string(title), chosen, newList, item, added](SharedToDos &value) {
            const UUID target = BarToDoText::listID(value, chosen, [newList] { return newList; });
            // A new list joins only with its first to-do: a refused title leaves the value as it
            // was.
            auto list = value.list(target).value_or(SharedToDoList { target, {}, std::nullopt });
            *added = list.add(title, item).has_value();
            if (*added)
                value.change(target, [&](SharedToDoList &stored) { stored = std::move(list); });
        });
    return *added && written != SharedDocumentWrite::unencodable;
}

void BarToDosEngine::setDone(bool done, const UUID &id)
{
    changeShownList([done, id](SharedToDoList &list) { list.setDone(done, id); });
}

void BarToDosEngine::clearDone()
{
    changeShownList([](SharedToDoList &list) { list.clearDone(); });
}

void BarToDosEngine::changeShownList(std::function<void(SharedToDoList &)> body)
{
    const auto hub = m_hub.lock();
    if (!hub || !m_document)
        return;
    const auto shown = hub->state().todoList;
    if (!shown)
        return;
    const UUID id = shown->id;
    m_document->update([id, body = std::move(body)](SharedToDos &value) {
        // Changing a list another app has just deleted would bring it back for every app.
        if (value.list(id))
            value.change(id, body);
    });
}

} // namespace tarnwick
