#pragma once

#include <TarnwickPlatform/Bus/DBusConnection.h>
#include <TarnwickPlatform/Power/LoginSession.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tarnwick::test {

// A small logind for tests: owns org.freedesktop.login1 on whatever bus is exported as the
// system bus, with the manager object (GetSessionByPID, PrepareForSleep), one session object
// (Active, LockedHint, Timestamp; Lock and Unlock) and the user object's Display.
class FakeLogind
{
public:
    static constexpr const char *sessionPath = "/org/freedesktop/login1/session/_32";

    struct Options
    {
        bool processInSession = true; // GetSessionByPID finds the session
        bool userHasDisplay = true; // the user object names the session as its display
        bool active = true;
        bool locked = false;
        std::uint64_t timestampMicroseconds = 0;
    };

    explicit FakeLogind(Options options);
    ~FakeLogind();
    FakeLogind(const FakeLogind &) = delete;
    FakeLogind &operator=(const FakeLogind &) = delete;

    // Whether it got the bus and the name.
    bool isRunning() const { return m_running; }

    void prepareForSleep(bool asleep);
    // Change the property and announce it with its new value (even when it did not change).
    void setActive(bool active);
    void setLocked(bool locked);
    // Change LockedHint without a word, then the ways a client learns of it.
    void setLockedQuietly(bool locked);
    void announceLockedInvalidated();
    void requestLock();
    void requestUnlock();

    struct State;

private:
    void emit(const char *path, const char *interface, const char *member);

    std::shared_ptr<DBusConnection> m_bus;
    std::unique_ptr<State> m_state;
    bool m_running = false;
};

// Passes a session through and counts the changes it has delivered, each counted right after
// the observer that was given it has run: a test waits for the count, then looks.
class CountingSession final : public LoginSession
{
public:
    explicit CountingSession(std::shared_ptr<LoginSession> session)
        : m_session(std::move(session))
    {
    }

    bool isLocked() override { return m_session->isLocked(); }
    std::optional<Date> loginTime() override { return m_session->loginTime(); }
    Subscription observe(Handler handler) override
    {
        return m_session->observe([this, handler = std::move(handler)](LoginSessionChange change) {
            handler(change);
            ++m_delivered;
        });
    }

    int delivered() const { return m_delivered; }

private:
    std::shared_ptr<LoginSession> m_session;
    int m_delivered = 0;
};

} // namespace tarnwick::test
