#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayOptions.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Settings/BarPlaceOptionsModel.h>
#include <TarnwickPlatform/Network/GeoClueLocation.h>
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

// The place section of the weather and sun-and-moon settings pages: where the place modules are
// worked out for. The choice is stored in the settings; choosing the current location also asks
// for Location Services, each time.
class BarPlaceOptions final : public QWidget
{
public:
    BarPlaceOptions(std::shared_ptr<BarEveryday> everyday, BarModuleRegistry &registry,
        BarLocationRequest &location, QWidget *parent = nullptr);

    // The section as a module's options view shows it: the hub, the context's registry and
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
