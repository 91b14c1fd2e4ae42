#pragma once

#include <Support/PrivateBus.h>
#include <Support/StandInPortal.h>

#include <TarnwickPlatform/Bus/DBusConnection.h>

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarnwick::test {

// A private session bus whose stand-in desktop portal serves the desktop's animation setting, on
// at first, and lets a test turn it while the program runs.
class AnimationsPortal
{
public:
    bool isAvailable() const { return m_bus.isRunning(); }

    // Makes the private bus the session bus and serves the stand-in on it.
    void serve()
    {
        m_bus.exportAsSessionBus();
        m_portal = DBusConnection::open(BusKind::session);
        ASSERT_TRUE(m_portal);
        m_standIn.emplace(StandInPortal::Settings { { { space, key }, true } });
        const auto served = m_portal->performAndWait([this](sd_bus *connection) { return m_standIn->serve(connection); });
        ASSERT_TRUE(served && *served >= 0);
    }

    void turn(bool on)
    {
        m_portal->performAndWait([this, on](sd_bus *connection) { return m_standIn->change(connection, space, key, on); });
    }

private:
    static constexpr const char *space = "org.gnome.desktop.interface";
    static constexpr const char *key = "enable-animations";
    PrivateBus m_bus;
    // Served on the portal's bus thread: declared first, it outlives the connection.
    std::optional<StandInPortal> m_standIn;
    std::shared_ptr<DBusConnection> m_portal;
};

} // namespace tarnwick::test
