#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class DBusConnection;

enum class PowerAssertionType { preventUserIdleDisplaySleep, preventUserIdleSystemSleep };

// Keeps the machine (or its display) from idle sleep while an assertion is held.
class PowerAssertions
{
public:
    using ID = std::uint32_t;

    virtual ~PowerAssertions() = default;
    // Nothing when no assertion could be taken.
    virtual std::optional<ID> create(PowerAssertionType type, std::string_view name) = 0;
    virtual void release(ID id) = 0;
};

// A logind "idle" inhibitor held as its descriptor, always; with the desktop portal's Inhibit
// where the portal runs, else the screen saver's Inhibit for display sleep.
class LinuxPowerAssertions final : public PowerAssertions
{
public:
    LinuxPowerAssertions(
        std::shared_ptr<DBusConnection> systemBus, std::shared_ptr<DBusConnection> sessionBus);
    // Over the system and session buses of this session.
    static std::shared_ptr<LinuxPowerAssertions> standard();
    ~LinuxPowerAssertions() override;

    std::optional<ID> create(PowerAssertionType type, std::string_view name) override;
    void release(ID id) override;

private:
    struct Held
    {
        int logindDescriptor = -1;
        std::optional<std::string> portalRequest;
        std::optional<std::uint32_t> screenSaverCookie;
    };

    int takeLogindInhibitor(std::string_view name) const;
    std::optional<std::string> takePortalInhibitor(
        PowerAssertionType type, std::string_view name) const;
    std::optional<std::uint32_t> takeScreenSaverInhibitor(std::string_view name) const;
    void releaseHeld(const Held &held) const;

    std::shared_ptr<DBusConnection> m_systemBus;
    std::shared_ptr<DBusConnection> m_sessionBus;
    std::map<ID, Held> m_held;
    ID m_nextID = 1;
};

} // namespace tarnwick
