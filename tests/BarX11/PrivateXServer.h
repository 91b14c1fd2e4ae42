#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tarnwick::test {

// A private Xvfb of the given size, found by its own display number, stopped with this object;
// never the user's display. Without Xvfb on the machine it does not run. By default as large as
// the offscreen platform's screen, so that both agree on where the primary screen's bottom is.
class PrivateXServer
{
public:
    explicit PrivateXServer(int width = 800, int height = 800);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool hasXvfb() const { return m_hasXvfb; }
    bool isRunning() const { return m_running; }
    // Why a server the machine could run is not ready; empty while it is.
    const std::string &failure() const { return m_failure; }
    const std::string &display() const { return m_display; }

private:
    bool start(int width, int height);
    bool fail(std::string reason);

    pid_t m_pid = -1;
    std::string m_display;
    bool m_hasXvfb = false;
    bool m_running = false;
    std::string m_failure;
};

// One client connection to a private server, with the few requests the tests make as the window
// manager, a compositor or another program would.
class XClient
{
public:
    explicit XClient(const std::string &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    bool isConnected() const;
    xcb_window_t root() const { return m_root; }
    xcb_atom_t atom(std::string_view name) const;

    xcb_window_t makeWindow(int x, int y, int width, int height, bool mapped = true) const;
    // Property changes wait until the server has made them, so a read from another connection sees them.
    void setItems(xcb_window_t window, std::string_view property, xcb_atom_t type, const std::vector<std::uint32_t> &values) const;
    void setText(xcb_window_t window, std::string_view property, std::string_view text) const;
    void remove(xcb_window_t window, std::string_view property) const;
    std::vector<std::uint32_t> items(xcb_window_t window, std::string_view property, xcb_atom_t type) const;
    void selectEvents(xcb_window_t window, std::uint32_t mask) const;
    void flush() const;
    // Waits until the server has handled every request sent so far.
    void sync() const;

    // Hands each event that arrives to `handle` until `done` holds or `patience` has passed.
    bool pump(const std::function<void(const xcb_generic_event_t &)> &handle, const std::function<bool()> &done,
        std::chrono::milliseconds patience = std::chrono::seconds(5)) const;

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

} // namespace tarnwick::test
