#include <Support/PrivateCalendarService.h>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace tarnwick::test {

namespace {

constexpr const char *registryProgram = "/usr/libexec/evolution-source-registry";
constexpr const char *calendarProgram = "/usr/libexec/evolution-calendar-factory";

void writeFile(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every process on the bus but this one: the registry, the factory and its backends.
std::vector<pid_t> peersOnBus(const std::string &address)
{
    std::vector<pid_t> peers;
    sd_bus *bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return peers;
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return peers;
    }
    sd_bus_message *reply = nullptr;
    std::vector<std::string> names;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ListNames", nullptr, &reply, "")
        >= 0) {
        const char *name = nullptr;
        if (sd_bus_message_enter_container(reply, 'a', "s") >= 0)
            while (sd_bus_message_read(reply, "s", &name) > 0)
                if (name[0] == ':')
                    names.emplace_back(name);
        sd_bus_message_unref(reply);
    }
    for (const auto &name : names) {
        pid_t pid = 0;
        sd_bus_creds *creds = nullptr;
        if (sd_bus_get_name_creds(bus, name.c_str(), SD_BUS_CREDS_PID, &creds) >= 0) {
            if (sd_bus_creds_get_pid(creds, &pid) >= 0 && pid != ::getpid())
                peers.push_back(pid);
            sd_bus_creds_unref(creds);
        }
    }
    sd_bus_flush_close_unref(bus);
    return peers;
}

} // namespace

PrivateCalendarService::PrivateCalendarService(std::filesystem::path home) : m_home(std::move(home)) { }

PrivateCalendarService::~PrivateCalendarService()
{
    stopServices();
}

std::string PrivateCalendarService::missingReason()
{
    for (const char *program : { registryProgram, calendarProgram })
        if (::access(program, X_OK) != 0)
            return std::string(program) + " is not installed (package evolution-data-server)";
    if (!std::getenv("PATH") || std::system("command -v dbus-daemon >/dev/null 2>&1") != 0)
        return "dbus-daemon is not installed";
    return {};
}

void PrivateCalendarService::writeSource(const std::string &uid, const std::string &name,
    const std::string &section, const std::string &color)
{
    writeFile(m_home / ".config/evolution/sources" / (uid + ".source"),
        "[Data Source]\nDisplayName=" + name + "\nEnabled=true\nParent=local-stub\n\n[" + section
            + "]\nBackendName=local\nColor=" + color + "\nSelected=true\n");
}

void PrivateCalendarService::addCalendar(const std::string &uid, const std::string &name,
    const std::string &color, const std::string &ics)
{
    writeSource(uid, name, "Calendar", color);
    writeFile(calendarFile(uid), ics);
}

void PrivateCalendarService::addTaskList(const std::string &uid, const std::string &name,
    const std::string &color, const std::string &ics)
{
    writeSource(uid, name, "Task List", color);
    writeFile(taskListFile(uid), ics);
}

std::filesystem::path PrivateCalendarService::calendarFile(const std::string &uid) const
{
    return m_home / ".local/share/evolution/calendar" / uid / "calendar.ics";
}

std::filesystem::path PrivateCalendarService::taskListFile(const std::string &uid) const
{
    return m_home / ".local/share/evolution/tasks" / uid / "tasks.ics";
}

bool PrivateCalendarService::start()
{
    // The services read these as they start: no user settings, no user session.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::unsetenv("DISPLAY");

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A session bus of its own starts the services from the system's own activation files.
    char *arguments[] = { const_cast<char *>("dbus-daemon"), const_cast<char *>("--session"),
        const_cast<char *>("--nofork"), const_cast<char *>("--nopidfile"),
        const_cast<char *>("--print-address=1"), nullptr };
    const int spawned = ::posix_spawnp(&m_busPid, "dbus-daemon", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        m_busPid = -1;
        ::close(pipeFds[0]);
        return false;
    }
    char c;
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || c == '\n')
            break;
        m_address += c;
    }
    ::close(pipeFds[0]);
    if (m_address.empty())
        return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    return true;
}

void PrivateCalendarService::stopServices()
{
    if (m_busPid <= 0)
        return;
    for (const pid_t peer : peersOnBus(m_address))
        ::kill(peer, SIGTERM);
    ::kill(m_busPid, SIGTERM);
    int status = 0;
    while (::waitpid(m_busPid, &status, 0) < 0 && errno == EINTR) { }
    m_busPid = -1;
}

} // namespace tarnwick::test
