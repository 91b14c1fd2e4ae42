#pragma once

#include <TarnwickBar/Settings/BarSettingsPageActions.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickPlatform/Calendar/EventStore.h>
#include <TarnwickPlatform/Network/GeoClueLocation.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace tarnwick {

class BarController;
class BarModuleRegistry;
class BarPill;
class BarRow;
class BarTextLabel;

// The small grey "On" / "Off" label.
class BarPill : public QWidget
{
public:
    static constexpr double textPoints = 11.5;
    static constexpr double horizontalInset = 9;
    static constexpr double verticalInset = 3;
    static constexpr double cornerRadius = 9;

    explicit BarPill(QString text, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(QString text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The settings window's Privacy page: a read-only account of what goes online, what the system
// is asked for and what is shared with the family, each line with its live state. Nothing on it
// takes a click.
class BarPrivacyPage : public QWidget
{
public:
    static constexpr const char *privacyHost = "hollowmarsh.app";

    // A row's trailing value: a muted text, or the green "Allowed" label.
    struct Value
    {
        QString text;
        bool allowed = false;

        friend bool operator==(const Value &, const Value &) = default;
    };

    // Where the page reads its live state; each read is current when called.
    struct Sources
    {
        BarModuleRegistry *registry = nullptr;
        // The shared agenda's access, and the event store's present one for while it is unknown.
        std::function<AgendaAccess()> calendarAccess;
        std::function<AgendaAccess()> currentCalendarAccess;
        std::function<AgendaAccess()> remindersAccess;
        // Whether the desktop's calendar service is there and answering, for events and task lists.
        std::function<CalendarServiceState()> calendarService;
        std::function<CalendarServiceState()> remindersService;
        std::function<LocationAuthorization()> locationStatus;
        std::function<bool()> appearanceDenied;
        // Calls the handler whenever any of the above may have changed.
        std::function<std::vector<Subscription>(std::function<void()>)> observe;

        // The root controller's registry and hub, the shared agenda and the location permission.
        static Sources system(BarController &controller);
    };

    explicit BarPrivacyPage(const BarSettingsPageActions &actions, QWidget *parent = nullptr);
    BarPrivacyPage(Sources sources, const BarSettingsPageActions &actions, QWidget *parent = nullptr);
    ~BarPrivacyPage() override;

    // Below 2 (unknown, not asked) "Not asked"; 2 (denied, refused) "Off"; above, "Allowed".
    static Value accessValue(int access);
    static Value appearanceValue(bool denied, bool appearanceShown);
    // Restricted or denied "Off"; either authorised status "Allowed"; else "Not asked".
    static Value locationValue(LocationAuthorization status);
    // The agenda's access, or the store's present one while the agenda has not asked.
    static AgendaAccess calendarAccess(AgendaAccess agenda, const std::function<AgendaAccess()> &current);
    static QString onlineFootnote();

    // Everything read again from the sources.
    void refresh();

    struct SystemRows
    {
        BarRow *calendar = nullptr;
        BarRow *reminders = nullptr;
        BarRow *appearance = nullptr;
        BarRow *location = nullptr;
        BarRow *wifi = nullptr;
    };
    const SystemRows &systemRows() const { return m_systemRows; }
    BarPill *pingPill() const { return onlinePill(BarModuleID::ping); }
    // None when the weather service is not available.
    BarPill *weatherPill() const { return onlinePill(BarModuleID::weather); }
    int onlineRowCount() const { return m_onlineRowCount; }
    // The value a system row shows now.
    static Value shownValue(const BarRow *row);

private:
    BarPill *onlinePill(BarModuleID id) const;
    QWidget *makeBanner();
    QWidget *makeOnlineGroup();
    QWidget *makeSystemGroup();
    QWidget *makeSharedGroup();

    Sources m_sources;
    SubscriptionSet m_subscriptions;
    SystemRows m_systemRows;
    // The on/off pill of each module that goes online.
    std::map<BarModuleID, BarPill *> m_onlinePills;
    int m_onlineRowCount = 0;
};

} // namespace tarnwick
