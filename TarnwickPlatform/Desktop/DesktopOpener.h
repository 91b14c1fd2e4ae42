// Desktop: what the desktop offers: opening, portals, appearance, icons, clipboard, applications.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class DBusConnection;
struct DesktopOpenRequest;

// The one way the program hands addresses, files, folders and applications to the desktop.
// What it starts belongs to the user and is never supervised: first the desktop portal's
// `org.freedesktop.portal.OpenURI` (`OpenURI` for addresses, `OpenFile` with a descriptor for
// files and folders); when no portal answers, `xdg-open` (`gio launch`, else `gtk-launch`, for a
// desktop entry) started in a session of its own and reaped when it ends, never signalled and
// never given a time limit, since in its generic mode `xdg-open` runs the browser itself.
class DesktopOpener
{
public:
    // Whether the desktop took the request, on the main queue. From the portal it comes with its
    // answer; from an opener program when that program exits, which may be as late as the end of
    // the handler it ran in the foreground.
    using Done = std::function<void(bool opened)>;

    // The programs used when no portal answers, tried in order where a list is given.
    struct Programs
    {
        std::string urlOpener = "/usr/bin/xdg-open";
        std::vector<std::string> entryLaunchers { "/usr/bin/gio", "/usr/bin/gtk-launch" };
        std::optional<std::map<std::string, std::string>> environment; // none: this process's own
    };

    // The session's opener: the portal on the session bus, else the programs above.
    static DesktopOpener &shared();

    // With no bus (nullptr) every request goes to the programs.
    explicit DesktopOpener(std::shared_ptr<DBusConnection> sessionBus);
    DesktopOpener(std::shared_ptr<DBusConnection> sessionBus, Programs programs);
    ~DesktopOpener();
    DesktopOpener(const DesktopOpener &) = delete;
    DesktopOpener &operator=(const DesktopOpener &) = delete;

    // Any address, handed over as one argument (no shell ever reads it).
    void openAddress(const std::string &address, Done done = {});
    // A file or a folder with the desktop's handler for its type.
    void openPath(const std::filesystem::path &path, Done done = {});
    // An application, by its desktop entry file; the portal cannot start applications.
    void launchDesktopEntry(const std::filesystem::path &entry, Done done = {});
    // An application's own program with options of its own, which no entry launcher passes on.
    void launchProgram(const std::string &executable, std::vector<std::string> arguments, Done done = {});

    // Where the portal puts the Request of a call from `uniqueName` with `token`.
    static std::string requestPath(const std::string &uniqueName, const std::string &token);

private:
    std::shared_ptr<DesktopOpenRequest> makeRequest(
        std::string program, std::vector<std::string> arguments, Done done) const;
    void askPortal(const std::shared_ptr<DesktopOpenRequest> &request, const char *method);

    std::shared_ptr<DBusConnection> m_bus;
    Programs m_programs;
    std::atomic<unsigned> m_requests = 0;
};

} // namespace tarnwick
