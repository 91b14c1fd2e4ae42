/*
 * Publishes the desktop's location permission and takes the user to the place where it can be
 * changed. A request keeps its manager until the delegate reports a decided status, which is then
 * published; refresh() reads through a short-lived manager of its own.
 */
#include <TarnwickBar/App/BarLocationRequest.h>

#include <TarnwickBar/App/BarController.h>

namespace tarnwick {

BarLocationRequest &BarLocationRequest::shared()
{
    static BarLocationRequest request({
        GeoClueLocation::systemFactory(),
        [](DesktopSettingsPanel panel) { BarController::shared().openSystemSettings(panel); },
    });
    return request;
}

// m_status is read through m_setup, so m_setup has to stay declared before it in the class.
BarLocationRequest::BarLocationRequest(Setup setup)
    : m_setup(std::move(setup))
    , m_status(m_setup.makeManager()->authorization())
{
}

void BarLocationRequest::request()
{
    m_manager = m_setup.makeManager();
    m_manager->setDelegate({ {}, {}, [this] { authorizationChanged(); } });
    switch (m_manager->authorization()) {
    case LocationAuthorization::notDetermined:
        m_manager->requestWhenInUseAuthorization();
        break;
    case LocationAuthorization::denied:
        m_setup.openSystemSettings(settingsPanel);
        break;
    // No service to turn on: no settings of the desktop's can change that, and the row says so.
    case LocationAuthorization::restricted:
    case LocationAuthorization::authorizedAlways:
    case LocationAuthorization::authorizedWhenInUse:
        break;
    }
}

void BarLocationRequest::refresh()
{
    m_status.setIfChanged(m_setup.makeManager()->authorization());
}

void BarLocationRequest::authorizationChanged()
{
    if (!m_manager)
        return;
    const LocationAuthorization status = m_manager->authorization();
    m_status.set(status);
    // An undecided status leaves the question open, so the manager stays for the delegate's next
    // call and isAsking() remains true.
    if (status != LocationAuthorization::notDetermined)
        m_manager.reset();
}

} // namespace tarnwick
