#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick {

class DBusConnection;

// How a pick ended: a colour (sRGB fractions), the user's cancel, or no picker to ask.
struct ColourPickAnswer
{
    enum class Kind { picked, cancelled, unavailable };

    Kind kind = Kind::cancelled;
    std::array<double, 3> rgb {};

    friend bool operator==(const ColourPickAnswer &, const ColourPickAnswer &) = default;
};

// The desktop's colour picker: the user picks a colour from anywhere on screen.
class ColourPicker
{
public:
    // One pick under way. Dropping it only silences its answer; `close` also ends the picker.
    class Pick
    {
    public:
        virtual ~Pick() = default;
        virtual void close() = 0;
    };

    virtual ~ColourPicker() = default;

    // `done` runs once, on the main queue, unless the pick is closed or dropped first.
    virtual std::unique_ptr<Pick> pick(std::function<void(ColourPickAnswer)> done) = 0;

    // The session's picker: the desktop portal on the session bus.
    static ColourPicker &system();
};

// The desktop portal's `org.freedesktop.portal.Screenshot` `PickColor`: the call opens a Request
// object, whose `Response` signal brings the outcome and, on success, "color" as (ddd).
class DesktopPortalColourPicker final : public ColourPicker
{
public:
    // With no bus (nullptr) every pick is unavailable.
    explicit DesktopPortalColourPicker(std::shared_ptr<DBusConnection> sessionBus);

    std::unique_ptr<Pick> pick(std::function<void(ColourPickAnswer)> done) override;

    // Where the portal puts the Request of a call from `uniqueName` with `token`.
    static std::string requestPath(const std::string &uniqueName, const std::string &token);

private:
    std::shared_ptr<DBusConnection> m_bus;
    unsigned m_picks = 0;
};

} // namespace tarnwick
