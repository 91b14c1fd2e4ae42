#pragma once

#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class DBusConnection;

// One change of the machine's or the login session's state, as the session manager reports it.
struct LoginSessionChange
{
    enum class Kind {
        sleep, // value: the machine is about to sleep (true) or has woken (false)
        active, // value: the session is the one in front of the user
        locked, // value: the session's screen is locked
    };

    Kind kind;
    bool value;

    friend bool operator==(const LoginSessionChange &, const LoginSessionChange &) = default;
};

// The user's login session as the session manager sees it.
class LoginSession
{
public:
    using Handler = std::function<void(LoginSessionChange)>;

    virtual ~LoginSession() = default;

    // This process's session through logind on the system bus, opened on first use and kept;
    // nothing when there is no system bus.
    static std::shared_ptr<LoginSession> system();
    // logind over the given connection; nothing without one.
    static std::shared_ptr<LoginSession> logind(std::shared_ptr<DBusConnection> systemBus);

    // Whether the session's screen is locked now; false when that cannot be read.
    virtual bool isLocked() = 0;
    // When the session began, which is when the user logged in.
    virtual std::optional<Date> loginTime() = 0;
    // Calls the handler on the main queue for each change until the subscription is cancelled,
    // which must happen on the main thread.
    [[nodiscard]] virtual Subscription observe(Handler handler) = 0;
};

} // namespace tarnwick
