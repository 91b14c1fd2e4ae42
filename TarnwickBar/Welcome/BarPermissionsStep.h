#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarRemindersAccess;
class BarWelcome;
class BarWelcomePage;
class CalendarAgenda;

// What a permission's row offers at its trailing end.
enum class BarPermissionControl {
    notNeeded,
    allow,
    // Denied: without the desktop's calendar service there is nothing to allow or open.
    noService,
    allowed,
};

// The white "Allow…" capsule on the accent that asks the system for a permission.
class BarAllowButton : public QAbstractButton
{
public:
    static constexpr double height = 28;
    static constexpr double horizontalPadding = 14;
    static constexpr double titlePoints = 12.5;

    explicit BarAllowButton(std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One permission's row: the module's symbol, what the access is for, and the one control that
// fits its state. Dimmed when the picks do not need the permission.
class BarPermissionRow : public QWidget
{
public:
    static constexpr double minimumHeight = 56;
    static constexpr double dimmedOpacity = 0.6;

    BarPermissionRow(BarModuleID module, bool picked, BarPermission permission, AgendaAccess access,
        std::function<void()> request, QWidget *parent = nullptr);

    BarPermission permission() const { return m_permission; }
    bool isPicked() const { return m_picked; }
    BarPermissionControl control() const { return m_control; }

private:
    BarPermission m_permission;
    bool m_picked;
    BarPermissionControl m_control;
};

// The welcome step that asks for the calendar and reminders access the picked modules need. It
// holds nothing of its own: it is made again whenever the picks or an access change.
class BarPermissionsStep : public QWidget
{
public:
    static constexpr double top = 60;
    static constexpr double textWidth = 400;
    static constexpr double cardWidth = 420;

    // What the step reaches outside the observed objects; `system()` wires this machine's.
    struct Services
    {
        // The system's calendar authorisation now, while the agenda has not read its own.
        std::function<AgendaAccess()> currentCalendarAccess;

        static Services system();
    };

    BarPermissionsStep(BarWelcome &welcome, CalendarAgenda &agenda, BarRemindersAccess &reminders,
        Services services = Services::system(), QWidget *parent = nullptr);

    static std::string headline(const std::vector<BarPermission> &permissions);
    // What the step says of the picked permissions, with or without the desktop's calendar
    // service.
    static std::string explanation(
        const std::vector<BarPermission> &permissions, bool calendarServiceRuns);
    static std::string subtitle(BarPermission permission, bool picked);
    static BarPermissionControl control(bool picked, AgendaAccess access);
    // "Later" stands beside "Continue" while some listed permission is not granted.
    static bool offersLater(const std::vector<BarPermission> &permissions,
        const std::function<AgendaAccess(BarPermission)> &access);

    // The agenda's access, or the system's while the agenda's is still unknown.
    AgendaAccess calendarAccess() const;
    AgendaAccess access(BarPermission permission) const;
    void request(BarPermission permission);

    BarWelcomePage *page() const { return m_page; }
    const std::vector<BarPermissionRow *> &rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Shown
    {
        std::vector<BarPermission> permissions;
        AgendaAccess calendar = AgendaAccess::unknown;
        AgendaAccess reminders = AgendaAccess::unknown;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    Shown current() const;
    void redrawIfChanged();
    void rebuild();
    QWidget *card(const std::vector<BarPermission> &permissions);

    BarWelcome &m_welcome;
    CalendarAgenda &m_agenda;
    BarRemindersAccess &m_reminders;
    Services m_services;
    Shown m_shown;
    BarWelcomePage *m_page = nullptr;
    std::vector<BarPermissionRow *> m_rows;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
