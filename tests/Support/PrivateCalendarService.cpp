/*
 * Writes calendar data into a test's home and lets a private session bus start the real services
 * over it. The add methods write source key files and iCalendar files below m_home, and start then
 * creates the bus and exports its address. The kill methods find one service by its well-known
 * name, while stopServices finds the remaining peers by their unique names. Both lookups open a
 * short-lived connection of their own to the bus address.
 */
#include <Support/PrivateCalendarService.h>

#include <systemd/sd-bus.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarnwick::test {

namespace {

constexpr const char *registryProgram = "/usr/libexec/evolution-source-registry";
constexpr const char *calendarProgram = "/usr/libexec/evolution-calendar-factory";
constexpr const char *calendarFactoryBusName = "org.gnome.evolution.dataserver.Calendar8";
constexpr const char *registryBusName = "org.gnome.evolution.dataserver.Sources5";

// Replaces an existing file. The temporary stream closes at the end of its statement, so the text
// is written out before the function returns.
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
    // Makes sd-bus send the Hello call that a message bus expects before any other.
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
        // Only unique names, such as ":1.4", are kept. They stand for connections, so a process is
        // not listed again for each well-known name it owns. The names are copied because the
        // pointer leads into the reply, which is released below.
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
            // The connection asking is itself on the bus, and this process must not be among the
            // pids that stopServices signals.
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
    // The uid ties the files together: "work" gives work.source here, and a folder named work
    // holds its calendar.ics or tasks.ics.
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

void PrivateCalendarService::addSource(const std::string &uid, const std::string &keyFile)
{
    writeFile(m_home / ".config/evolution/sources" / (uid + ".source"), keyFile);
}

std::filesystem::path PrivateCalendarService::calendarFile(const std::string &uid) const
{
    return m_home / ".local/share/evolution/calendar" / uid / "calendar.ics";
}

std::filesystem::path PrivateCalendarService::taskListFile(const std::string &uid) const
{
    return m_home / ".local/share/evolution/tasks" / uid / "tasks.ics";
}

// The daemon is spawned with this process's environment and passes it on to the services it
// activates, so the variables must be set before the bus is made.
bool PrivateCalendarService::start()
{
    // The services read these as they start: no user settings, no user session.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::unsetenv("DISPLAY");
    // A session bus of its own starts the services from the system's own activation files.
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->isRunning())
        return false;
    m_bus->exportAsSessionBus();
    return true;
}

bool PrivateCalendarService::killCalendarFactory()
{
    return killOwnerOf(calendarFactoryBusName);
}

bool PrivateCalendarService::killSourceRegistry()
{
    return killOwnerOf(registryBusName);
}

bool PrivateCalendarService::killOwnerOf(const char *busName)
{
    if (!m_bus || !m_bus->isRunning())
        return false;
    sd_bus *bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return false;
    sd_bus_set_address(bus, m_bus->address().c_str());
    sd_bus_set_bus_client(bus, 1);
    // Stays 0 when the name has no owner or the lookup fails. The check before the kill relies on
    // this, since kill with pid 0 would signal this process's own group.
    pid_t owner = 0;
    sd_bus_creds *creds = nullptr;
    if (sd_bus_start(bus) >= 0
        && sd_bus_get_name_creds(bus, busName, SD_BUS_CREDS_PID, &creds) >= 0) {
        sd_bus_creds_get_pid(creds, &owner);
        sd_bus_creds_unref(creds);
    }
    sd_bus_flush_close_unref(bus);
    if (owner <= 0 || ::kill(owner, SIGKILL) != 0)
        return false;
    // Not this process's child: gone once its /proc entry is.
    const auto entry = std::filesystem::path("/proc") / std::to_string(owner);
    // 500 checks, 10 ms apart, wait about five seconds at most; the final look at the entry then
    // decides the result.
    for (int check = 0; check < 500 && std::filesystem::exists(entry); ++check)
        ::usleep(10'000);
    return !std::filesystem::exists(entry);
}

void PrivateCalendarService::endBus()
{
    // With the pointer empty, later kill calls return false and stopServices returns at once.
    m_bus.reset();
}

void PrivateCalendarService::stopServices()
{
    if (!m_bus || !m_bus->isRunning())
        return;
    // The peers are found through the bus, so they have to be listed and signalled before it is
    // reset.
    for (const pid_t peer : peersOnBus(m_bus->address()))
        ::kill(peer, SIGTERM);
    m_bus.reset();
}

} // namespace tarnwick::test
