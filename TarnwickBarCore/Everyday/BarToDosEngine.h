#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayEngine.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <string_view>

namespace tarnwick {

class BarEveryday;

// The to-dos module's engine: keeps the shared "todos" document open while the module is wanted,
// puts the list the options choose into the hub's state, and carries the panel's edits into the
// document. Each edit is one locked read-modify-write against what the file holds then, so what
// another app stored meanwhile is kept. Main thread only.
class BarToDosEngine final : public BarEverydayEngine
{
public:
    using Document = SharedDocument<SharedToDos>;

    // The engine the hub runs for the to-dos module; none while the module is not wanted.
    static std::shared_ptr<BarToDosEngine> of(const BarEveryday &hub);

    void start(const std::shared_ptr<BarEveryday> &hub) override;
    void stop() override;
    void optionsChanged(const BarEverydayOptions &options) override;

    // Into the list the options choose, resolved again against the stored lists; a new list when
    // there is none. Whether the to-do is now in the list, written or kept to be written.
    bool add(std::string_view title);
    // These address the list the state shows; a list another app deleted meanwhile stays deleted.
    void setDone(bool done, const UUID &id);
    void clearDone();

    // None while stopped.
    const Document *document() const { return m_document.get(); }
    // The document's current value at once, then each value it takes; nothing while stopped.
    [[nodiscard]] Subscription subscribeToValue(std::function<void(const SharedToDos &)> handler);
    // Why the stored list could not be read, so the list shown is not the user's; nothing while
    // it reads or is stopped.
    Document::NotSaved unreadable() const
    {
        return m_document ? m_document->unreadable() : std::nullopt;
    }
    // The document's save state at once, then each change of it; nothing while stopped.
    [[nodiscard]] Subscription subscribeToNotSaved(
        std::function<void(const Document::NotSaved &)> handler);

private:
    void apply(const SharedToDos &value);
    void changeShownList(std::function<void(SharedToDoList &)> body);

    std::unique_ptr<Document> m_document;
    // Declared after the document, so it ends before the document goes.
    Subscription m_watch;
    std::weak_ptr<BarEveryday> m_hub;
};

} // namespace tarnwick
