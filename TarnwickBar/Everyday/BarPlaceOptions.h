#pragma once

#include <TarnwickBarCore/BarEverydayOptions.h>
#include <TarnwickBarCore/BarEverydayState.h>
#include <TarnwickPlatform/GeoClueLocation.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace tarnwick {

class BarEveryday;
class BarLocationRequest;
class BarModuleRegistry;
class BarSearchField;
struct BarEverydayViewContext;

// What the place section offers: the time zone's city, the chosen city (when one is chosen), the
// current location, and the cities a search finds.
struct BarPlaceOptionsModel
{
    static constexpr std::string_view heading = "Place";
    static constexpr std::string_view zoneCityTitle = "Your time zone's city";
    static constexpr std::string_view noZoneCity = "None for this time zone";
    static constexpr std::string_view unknownCity = "A city";
    static constexpr std::string_view currentLocationTitle = "Current location";
    static constexpr std::string_view searchPrompt = "Choose a city";
    static constexpr std::string_view searchSymbol = "magnifyingglass";
    static constexpr std::string_view asksOnce = "Asks the desktop's location service";
    static constexpr std::string_view refused = "Off in the desktop's location settings";
    static constexpr std::string_view allowed = "Allowed";
    static constexpr std::size_t resultLimit = 6;

    struct Choice
    {
        std::string title;
        std::string detail;
        bool selected = false;
        BarPlace place;

        friend bool operator==(const Choice &, const Choice &) = default;
    };

    struct Result
    {
        std::string id;
        std::string name;
        std::string country;

        friend bool operator==(const Result &, const Result &) = default;
    };

    std::vector<Choice> choices;
    std::vector<Result> results;

    // `resolved` is the hub's place now; `timeZone` the system's zone now.
    static BarPlaceOptionsModel make(const BarPlace &chosen,
        const std::optional<BarResolvedPlace> &resolved, LocationAuthorization status,
        std::string_view search, std::string_view timeZone);
    static std::string locationText(LocationAuthorization status, const BarPlace &chosen,
        const std::optional<BarResolvedPlace> &resolved);

    friend bool operator==(const BarPlaceOptionsModel &, const BarPlaceOptionsModel &) = default;
};

// The place section of the weather and sun-and-moon settings pages: where the place modules are
// worked out for. The choice is stored in the settings; choosing the current location also asks
// for Location Services, each time.
class BarPlaceOptions final : public QWidget
{
public:
    BarPlaceOptions(std::shared_ptr<BarEveryday> everyday, BarModuleRegistry &registry,
        BarLocationRequest &location, QWidget *parent = nullptr);

    // The section as a module's options view shows it: the hub, the controller's registry and
    // the shared location request.
    static QWidget *make(const BarEverydayViewContext &context);

    const BarPlaceOptionsModel &model() const { return m_model; }
    const std::string &search() const { return m_search; }
    BarSearchField &searchField() const { return *m_field; }
    void setPlace(const BarPlace &place);
    void chooseResult(const std::string &cityID);
    void setSearch(const std::string &text);
    // Reads the choice, the hub's place and the location status again.
    void reevaluate();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildChoices();
    void rebuildResults();

    std::shared_ptr<BarEveryday> m_everyday;
    BarModuleRegistry &m_registry;
    BarLocationRequest &m_location;
    std::string m_search;
    BarPlaceOptionsModel m_model;
    QWidget *m_choices;
    BarSearchField *m_field;
    QWidget *m_results;
    SubscriptionSet m_subscriptions;
};

// The options section of the weather module's page: the place section alone.
namespace BarWeatherOptions {

QWidget *make(const BarEverydayViewContext &context);

} // namespace BarWeatherOptions

} // namespace tarnwick
