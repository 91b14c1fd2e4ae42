#pragma once

#include <TarnwickPlatform/Runtime/Signal.h>

namespace tarnwick {

// An observable value. set() always publishes; setIfChanged() publishes only a different value,
// for owners that de-duplicate. Subscribers get the new value, already in place.
template<typename T>
class Published
{
public:
    using Handler = typename Signal<T>::Handler;

    explicit Published(T initial = T {}) : m_value(std::move(initial)) { }

    const T &value() const { return m_value; }

    void set(T value)
    {
        m_value = std::move(value);
        m_changed.emit(m_value);
    }

    bool setIfChanged(T value)
    {
        if (value == m_value)
            return false;
        set(std::move(value));
        return true;
    }

    [[nodiscard]] Subscription subscribe(Handler handler)
    {
        return m_changed.subscribe(std::move(handler));
    }

    std::size_t subscriberCount() const { return m_changed.subscriberCount(); }

private:
    T m_value;
    Signal<T> m_changed;
};

} // namespace tarnwick
