/*
 * Runs a throwaway X server for tests and talks to it over xcb. Construction goes through a fixed
 * order: make a cookie, write it for the server, fork and exec Xvfb, read the display number it
 * picked from a pipe, file the cookie again under that number, point XAUTHORITY at it, and probe
 * until a client gets in. The first step that fails leaves its reason as text and the server
 * counts as not running. XAUTHORITY is set for the whole process, so a client made later, such as
 * XClient, finds the cookie through it.
 */
#include "PrivateXServer.h"

#include <Support/TestEnvironment.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <algorithm>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::test {

namespace {

// Under a heavy load a first client has been refused just after the server said it was ready. The
// server runs with -noreset: without it, this probe leaving as the last client would reset the
// server just as the test's own clients connect.
bool acceptsClients(const std::string &display)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
        const bool connected = xcb_connection_has_error(connection) == 0;
        // xcb_connect returns an object even when it fails, so a refused attempt has to be freed
        // too.
        xcb_disconnect(connection);
        if (connected)
            return true;
        usleep(100'000);
    }
    return false;
}

// A fresh cookie, written for the server and, once its number is known, for this process's clients.
std::string randomCookie()
{
    std::string cookie;
    std::FILE *random = std::fopen("/dev/urandom", "rb");
    // 16 bytes become 32 hex digits. If the device cannot be opened the string stays empty, and
    // start() turns it down by its length.
    for (int index = 0; random && index < 16; ++index) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", std::fgetc(random) & 0xFF);
        cookie += hex;
    }
    if (random)
        std::fclose(random);
    return cookie;
}

// What went wrong, xauth's own words included; nothing when the cookie is in the file.
std::optional<std::string> addCookie(const std::string &file, const std::string &display, const std::string &cookie)
{
    std::string said;
    // popen reads only standard output, so 2>&1 is what brings xauth's error text into `said`.
    FILE *xauth = popen(("xauth -q -f '" + file + "' add '" + display + "' . " + cookie + " 2>&1").c_str(), "r");
    if (!xauth)
        return "xauth could not be started: " + std::string(std::strerror(errno));
    char buffer[512];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, xauth))
        said.append(buffer, count);
    // This is a wait status, not an exit code: an exit with 1 shows up as 256 in the message.
    const int status = pclose(xauth);
    if (status == 0)
        return std::nullopt;
    return "xauth add " + display + " to " + file + " failed (status " + std::to_string(status) + "): " + said;
}

} // namespace

PrivateXServer::PrivateXServer(int width, int height)
{
    // In the app Qt has loaded the X11 extension libraries the bar looks its calls up in.
    dlopen("libxcb-randr.so.0", RTLD_NOW | RTLD_GLOBAL);
    dlopen("libxcb-xfixes.so.0", RTLD_NOW | RTLD_GLOBAL);
    m_hasXvfb = std::system("command -v Xvfb >/dev/null 2>&1") == 0;
    if (m_hasXvfb)
        m_running = start(width, height);
}

bool PrivateXServer::fail(std::string reason)
{
    m_failure = std::move(reason);
    return false;
}

bool PrivateXServer::start(int width, int height)
{
    // The server takes only this test's cookie: a client left from an earlier test (KWin restarts
    // itself after a crash as its server goes) cannot take over a server that reuses the number.
    const std::string cookie = randomCookie();
    if (cookie.size() != 32)
        return fail("no cookie could be read from /dev/urandom");
    // The display number is not known yet, so this entry is filed under :0; clients get one under
    // the real number below.
    const std::string serverAuthority = (testHome() / ".serverauth").string();
    if (const auto failed = addCookie(serverAuthority, ":0", cookie))
        return fail(*failed);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return fail("no pipe for the display number: " + std::string(std::strerror(errno)));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    m_pid = fork();
    if (m_pid == 0) {
        close(pipeEnds[0]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        const std::string fd = std::to_string(pipeEnds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-auth", serverAuthority.c_str(), "-screen", "0",
            screen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's own copy of the write end still open, the loop below would not see end of
    // file when the child dies and would wait out the timeout.
    close(pipeEnds[1]);
    std::string number;
    pollfd readable { pipeEnds[0], POLLIN, 0 };
    char c = 0;
    // Reads one byte at a time up to the newline: "99\n" becomes display :99. The 10 s limit
    // applies to each wait, and a failed fork skips the loop.
    while (m_pid > 0 && poll(&readable, 1, 10'000) > 0 && read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(pipeEnds[0]);
    if (number.empty())
        return fail("Xvfb told no display number in 10 s");
    m_display = ":" + number;
    const std::string clientAuthority = (testHome() / ".Xauthority").string();
    // Must come before the first connection, as libxcb looks the cookie up in the file this names.
    setenv("XAUTHORITY", clientAuthority.c_str(), 1);
    if (const auto failed = addCookie(clientAuthority, m_display, cookie))
        return fail(*failed);
    if (!acceptsClients(m_display))
        return fail("Xvfb on " + m_display + " took no client in 10 s");
    return true;
}

PrivateXServer::~PrivateXServer()
{
    // m_pid is -1 unless a fork succeeded, and kill(-1) would signal every process this user may
    // signal. After a fork it is set even if a later step failed, so the server is still stopped.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
}

XClient::XClient(const std::string &display)
{
    m_connection = xcb_connect(display.c_str(), nullptr);
    // A failed connection has no setup data to read, so the root stays XCB_WINDOW_NONE.
    if (!isConnected())
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XClient::~XClient()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XClient::isConnected() const
{
    return m_connection && xcb_connection_has_error(m_connection) == 0;
}

xcb_atom_t XClient::atom(std::string_view name) const
{
    // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE comes back only when the
    // request fails.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

xcb_window_t XClient::makeWindow(int x, int y, int width, int height, bool mapped) const
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, static_cast<int16_t>(x),
        static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    if (mapped)
        xcb_map_window(m_connection, window);
    // This only sends the requests. Call sync() before another connection relies on the window.
    flush();
    return window;
}

void XClient::setItems(xcb_window_t window, std::string_view property, xcb_atom_t type,
    const std::vector<std::uint32_t> &values) const
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
        static_cast<uint32_t>(values.size()), values.data());
    sync();
}

void XClient::setText(xcb_window_t window, std::string_view property, std::string_view text) const
{
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), atom("UTF8_STRING"), 8,
        static_cast<uint32_t>(text.size()), text.data());
    sync();
}

void XClient::remove(xcb_window_t window, std::string_view property) const
{
    xcb_delete_property(m_connection, window, atom(property));
    sync();
}

std::vector<std::uint32_t> XClient::items(xcb_window_t window, std::string_view property, xcb_atom_t type) const
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, atom(property), type, 0, 1024), nullptr);
    std::vector<std::uint32_t> values;
    // A missing property, another type or another format gives an empty list. The request reads at
    // most 1024 values, and the reply's length is in bytes: 12 bytes hold 3 values.
    if (reply && reply->type == type && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

void XClient::selectEvents(xcb_window_t window, std::uint32_t mask) const
{
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    sync();
}

void XClient::flush() const
{
    xcb_flush(m_connection);
}

void XClient::sync() const
{
    // The focus itself is not used, only its reply: the server handles a connection's requests in
    // order, so the reply means the earlier ones are done.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool XClient::pump(const std::function<void(const xcb_generic_event_t &)> &handle,
    const std::function<bool()> &done, std::chrono::milliseconds patience) const
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pollfd readable { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Drain xcb's own queue before poll(): an event read earlier along with a reply sits
        // there, and the socket would not show it.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(*event);
            free(event);
        }
        if (done())
            return true;
        // Waits at most 50 ms at a time, so `done` is checked again even when it turns true
        // without an event here. With 120 ms left the waits are about 50, 50 and 20.
        poll(&readable, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
    return true;
}

} // namespace tarnwick::test
