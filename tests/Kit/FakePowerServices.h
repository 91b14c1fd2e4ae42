#pragma once

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::test {

// What a fake service was asked to hold.
struct HeldInhibitor
{
    std::string what;
    std::string who;
    std::string mode;
    std::uint32_t flags = 0;
};

// The power services of a desktop on private buses: logind's Inhibit on the system bus, the
// portal's Inhibit and the screen saver's Inhibit on the session bus, each served only when
// asked for. They record what is held; a logind inhibitor counts as held while its descriptor
// is open in the client.
class FakePowerServices
{
public:
    struct Options
    {
        bool logind = true;
        bool portal = false;
        bool screenSaver = false;
    };

    struct State;

    FakePowerServices(std::shared_ptr<DBusConnection> systemBus,
        std::shared_ptr<DBusConnection> sessionBus, Options options);
    ~FakePowerServices();
    FakePowerServices(const FakePowerServices &) = delete;
    FakePowerServices &operator=(const FakePowerServices &) = delete;

    bool isRunning() const { return m_running; }
    std::vector<HeldInhibitor> logindHeld() const;
    std::vector<HeldInhibitor> portalHeld() const;
    std::vector<std::string> screenSaverHeld() const;

private:
    std::shared_ptr<DBusConnection> m_systemBus;
    std::shared_ptr<DBusConnection> m_sessionBus;
    std::unique_ptr<State> m_state;
    bool m_running = false;
};

} // namespace tarnwick::test
