#pragma once

#include <TarnwickPlatform/Network/GeoClueLocation.h>

#include <memory>

namespace tarnwick::test {

// The location service as a test sets it: one status for every manager, the requests counted,
// and the delegate of the newest living manager kept so the test can answer.
struct FakeLocation
{
    LocationAuthorization status = LocationAuthorization::notDetermined;
    int requests = 0;
    int authorizationRequests = 0;
    int managersMade = 0;
    int managersAlive = 0;
    LocationManager::Delegate delegate;

    class Manager final : public LocationManager
    {
    public:
        explicit Manager(std::shared_ptr<FakeLocation> service) : m_service(std::move(service))
        {
            ++m_service->managersMade;
            ++m_service->managersAlive;
        }
        ~Manager() override { --m_service->managersAlive; }

        LocationAuthorization authorization() const override { return m_service->status; }
        void requestLocation() override { ++m_service->requests; }
        void requestWhenInUseAuthorization() override { ++m_service->authorizationRequests; }
        void setDelegate(Delegate delegate) override { m_service->delegate = std::move(delegate); }

    private:
        std::shared_ptr<FakeLocation> m_service;
    };

    static LocationManagerFactory factory(const std::shared_ptr<FakeLocation> &service)
    {
        return [service] { return std::make_unique<Manager>(service); };
    }
};

} // namespace tarnwick::test
