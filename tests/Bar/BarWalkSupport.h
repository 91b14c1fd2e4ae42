#pragma once

// What the suites that walk the program's screens share: every module, the everyday hub's
// demonstration, an AI usage engine that reads nothing, the welcome's services,
// and a locale pinned for a test and put back after.

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Welcome/BarWelcome.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Settings/BarEnumeration.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>

#include <QApplication>
#include <QLocale>

#include <unicode/locid.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarnwick::test {

inline std::set<BarModuleID> everyModule()
{
    std::set<BarModuleID> every;
    for (const BarModuleID id : allCases<BarModuleID>())
        every.insert(id);
    return every;
}

// The everyday hub showing its demonstration: every module has something to show.
inline std::shared_ptr<BarEveryday> demoEveryday(const Clock &clock)
{
    BarEveryday::Setup setup;
    setup.clock = &clock;
    setup.calendar = [] { return IcuCalendar::gregorian("UTC"); };
    auto everyday = BarEveryday::make(std::move(setup));
    everyday->setWanted({ BarEveryday::modules().begin(), BarEveryday::modules().end() }, {});
    everyday->update([&clock](BarEverydayState &state) {
        state = BarEveryday::demoState(clock.now(), IcuCalendar::gregorian("UTC"));
    });
    return everyday;
}

// The AI usage feed's engine with nothing read yet.
class QuietAIUsageEngine final : public BarAIUsageFeed::Engine
{
public:
    void setDemand(std::optional<AIUsageEngine::Demand>, const std::string &) override { }
    void reset() override { }
    AIUsageSnapshot visibleSnapshot() const override { return {}; }
    Subscription subscribeToChanges(std::function<void()> changed) override
    {
        changed();
        return {};
    }
};

// The welcome's services over `registry`: never at login, `everydayDemo` as the everyday hub's
// demonstration (nothing by default), and no window shown or closed.
inline BarWelcome::Services welcomeServices(std::function<BarModuleRegistry &()> registry,
    std::function<BarEverydayState(Date)> everydayDemo = [](Date) { return BarEverydayState {}; })
{
    BarWelcome::Services services;
    services.registry = std::move(registry);
    services.loginItemEnabled = [] { return false; };
    services.setOpensAtLogin = [](bool) { };
    services.liveContext = [](Date now) {
        BarItemComposer::Context context;
        context.now = now;
        return context;
    };
    services.everydayDemo = std::move(everydayDemo);
    services.refreshDesktopPicture = [] { };
    services.showWindow = [] { };
    services.closeWindow = [] { };
    return services;
}

// The same over the controller's registry, with the everyday hub's own demonstration.
inline BarWelcome::Services welcomeServices(const std::shared_ptr<BarController> &controller)
{
    return welcomeServices([&controller]() -> BarModuleRegistry & { return controller->registry(); },
        [](Date now) { return BarEveryday::demoState(now, IcuCalendar::gregorian("UTC")); });
}

// ICU's and Qt's default locale and the layout direction, set for a test and put back as they
// were once it goes.
class PinnedLocale
{
public:
    PinnedLocale() = default;
    PinnedLocale(const PinnedLocale &) = delete;
    PinnedLocale &operator=(const PinnedLocale &) = delete;

    ~PinnedLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        QLocale::setDefault(m_qtLocale);
        QApplication::setLayoutDirection(m_direction);
    }

    void pin(const char *name, std::optional<Qt::LayoutDirection> direction = std::nullopt)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        if (direction)
            QApplication::setLayoutDirection(*direction);
    }

private:
    icu::Locale m_locale = icu::Locale::getDefault();
    QLocale m_qtLocale;
    Qt::LayoutDirection m_direction = QApplication::layoutDirection();
};

} // namespace tarnwick::test
