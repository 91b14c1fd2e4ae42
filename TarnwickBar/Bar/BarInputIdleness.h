#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

// How long ago the X server took the user's last input (a key, a click, a move of the pointer), as
// the screen saver reckons it, over an X connection of this object's own: any one thread may use
// it while the main thread is busy.
class BarInputIdleness
{
public:
    // None without an X display or its screen-saver extension (a Wayland session among them).
    static std::unique_ptr<BarInputIdleness> open();
    ~BarInputIdleness();
    BarInputIdleness(const BarInputIdleness &) = delete;
    BarInputIdleness &operator=(const BarInputIdleness &) = delete;

    // None when the server did not answer.
    std::optional<std::chrono::milliseconds> sinceLastInput() const;

private:
    struct Connection;
    explicit BarInputIdleness(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> m_connection;
};

} // namespace tarnwick
