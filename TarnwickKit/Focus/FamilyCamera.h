#pragma once

#include <TarnwickKit/Focus/FamilyCameraUse.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick {

// One app's part in the family's camera convention: it holds claims for its own keys, renewing
// them every 4 s, and publishes which respected keys hold the camera now, following every app's
// writes through the shared document's change signal and each claim's lapse through one timer.
// Main thread only.
class FamilyCamera
{
public:
    static constexpr double renewalInterval = 4;
    static constexpr double renewalTolerance = 0.5;
    // The expiry check runs this long after a claim's `until`, so the claim has lapsed by then.
    static constexpr double expiryMargin = 0.05;

    // The app's coordinator, on the system clock.
    static FamilyCamera &shared();

    // Opens nothing and starts no timer until first needed.
    explicit FamilyCamera(const Clock &clock);
    ~FamilyCamera();
    FamilyCamera(const FamilyCamera &) = delete;
    FamilyCamera &operator=(const FamilyCamera &) = delete;

    const std::set<std::string> &claimants() const { return m_claimants.value(); }
    // Told of each new set of claimants; renewals that change nothing tell nobody.
    [[nodiscard]] Subscription subscribeClaimants(
        std::function<void(const std::set<std::string> &)> handler)
    {
        return m_claimants.subscribe(std::move(handler));
    }
    const std::set<std::string> &respected() const { return m_respected; }
    void setRespected(std::set<std::string> keys);

    // One more hold on the key; every call writes a fresh claim.
    void claim(std::string_view key);
    // One hold less; the last one writes the release.
    void release(std::string_view key);
    void releaseAll();
    void renew();
    void refresh();
    // Re-reads the file now; whether any respected key holds the camera.
    bool recheck();
    // Takes every released claim now in the document as over.
    void settle();

    bool isHolding() const { return !m_holders.empty(); }
    bool isRenewing() const { return m_renewal != nullptr; }
    bool hasExpiryArmed() const { return m_expiry != nullptr; }
    SharedDocument<FamilyCameraUse> &document() { return openDocument(); }

private:
    SharedDocument<FamilyCameraUse> &openDocument();
    void stopExpiry();

    const Clock &m_clock;
    Published<std::set<std::string>> m_claimants;
    std::set<std::string> m_respected { std::string(FamilyCameraUse::defaultRespectedKey) };
    std::unique_ptr<SharedDocument<FamilyCameraUse>> m_document;
    std::map<std::string, int, std::less<>> m_holders;
    std::unique_ptr<RepeatingTimer> m_renewal;
    WorkItemHandle m_expiry;
    std::map<std::string, Date> m_settled;
};

} // namespace tarnwick
