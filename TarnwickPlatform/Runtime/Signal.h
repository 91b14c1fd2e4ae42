#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarnwick {

// Cancels what it was made for when cancelled or destroyed. Move-only.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) { }
    Subscription(Subscription &&other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) { }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// The subscriptions an owner keeps, cleared when it stops.
class SubscriptionSet
{
public:
    void insert(Subscription subscription) { m_subscriptions.push_back(std::move(subscription)); }
    void clear() { m_subscriptions.clear(); }
    bool empty() const { return m_subscriptions.empty(); }
    std::size_t size() const { return m_subscriptions.size(); }

private:
    std::vector<Subscription> m_subscriptions;
};

// Handlers called in the order they subscribed. A handler may subscribe or cancel others while
// it runs: one cancelled before its turn is not called, one added is called from the next emit.
// Not locked: each signal belongs to one thread.
template<typename... Args>
class Signal
{
public:
    using Handler = std::function<void(const Args &...)>;

    Signal() = default;
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    [[nodiscard]] Subscription subscribe(Handler handler)
    {
        auto entry = std::make_shared<Entry>(Entry { std::move(handler), true });
        m_entries->push_back(entry);
        std::weak_ptr<Entries> entries = m_entries;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([entries, weakEntry] {
            const auto entry = weakEntry.lock();
            if (!entry)
                return;
            entry->active = false;
            if (const auto list = entries.lock())
                std::erase(*list, entry);
        });
    }

    void emit(const Args &...args) const
    {
        const Entries snapshot = *m_entries;
        for (const auto &entry : snapshot) {
            if (entry->active)
                entry->handler(args...);
        }
    }

    std::size_t subscriberCount() const { return m_entries->size(); }

private:
    struct Entry
    {
        Handler handler;
        bool active;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
};

} // namespace tarnwick
