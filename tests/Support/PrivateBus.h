#pragma once

#include <string>
#include <sys/types.h>

namespace tarnwick::test {

// A private dbus-daemon for one test, stopped when this object goes. Export it as the system
// or the session bus so the code under test (sd-bus honours the address variables) and the
// test's own fake services meet on it, never on the machine's real buses.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !m_address.empty(); }
    const std::string &address() const { return m_address; }

    void exportAsSystemBus() const;
    void exportAsSessionBus() const;

private:
    pid_t m_pid = -1;
    std::string m_address;
};

} // namespace tarnwick::test
