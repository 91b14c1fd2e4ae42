#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// How long ago the X server took the user's last input (a key, a click, a move of the pointer), as
// the screen saver reckons it, over an X connection of this object's own: any one thread may use
// it while the main thread is busy.
class BarInputIdleness
{
public:
    // The X display the program's windows are on, as a name to open it by; none when they are not
    // on one (a Wayland session: the X server there sees no input of the Wayland clients). Asked
    // on the main thread.
    static std::optional<std::string> programDisplay();
    // None when the display or its screen-saver extension cannot be reached.
    static std::unique_ptr<BarInputIdleness> open(const std::string &display);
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
