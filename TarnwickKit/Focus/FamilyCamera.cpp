/*
 * Counts this process's holds on each key, mirrors them as expiring claims in a shared document,
 * and publishes which claims currently matter. Claiming and releasing write to the document, and a
 * repeating timer renews the claims while a hold remains. Document changes, new respected keys and
 * expiries all end in refresh, which publishes the claimants and sets the next wake-up.
 */
#include <TarnwickKit/Focus/FamilyCamera.h>

#include <TarnwickPlatform/Runtime/Queue.h>

#include <vector>

namespace tarnwick {

// The instance is never deleted, so its destructor does not run at exit.
FamilyCamera &FamilyCamera::shared()
{
    static auto *camera = new FamilyCamera(Clock::system());
    return *camera;
}

FamilyCamera::FamilyCamera(const Clock &clock)
    : m_clock(clock)
{
}

// The timers and the document's callback die with the coordinator, so nothing reaches it after.
FamilyCamera::~FamilyCamera()
{
    stopExpiry();
}

void FamilyCamera::setRespected(std::set<std::string> keys)
{
    m_respected = std::move(keys);
    refresh();
}

SharedDocument<FamilyCameraUse> &FamilyCamera::openDocument()
{
    if (!m_document) {
        m_document = std::make_unique<SharedDocument<FamilyCameraUse>>(
            std::string(FamilyCameraUse::documentName), FamilyCameraUse {});
        m_document->setOnChange(
            [this](const FamilyCameraUse &, const FamilyCameraUse &) { refresh(); });
    }
    return *m_document;
}

// Each call adds a hold and writes the claim anew; the claim goes only after as many releases.
void FamilyCamera::claim(std::string_view key)
{
    ++m_holders[std::string(key)];
    const Date now = m_clock.now();
    openDocument().update(
        [key = std::string(key), now](FamilyCameraUse &use) { use.claim(key, now); });
    if (!m_renewal) {
        m_renewal = std::make_unique<RepeatingTimer>(renewalInterval, renewalTolerance, [this] {
            if (!m_holders.empty())
                renew();
        });
    }
}

void FamilyCamera::release(std::string_view key)
{
    const auto held = m_holders.find(key);
    if (held == m_holders.end() || held->second < 1)
        return;
    if (--held->second > 0)
        return;
    m_holders.erase(held);
    const Date now = m_clock.now();
    openDocument().update(
        [key = std::string(key), now](FamilyCameraUse &use) { use.release(key, now); });
    if (m_holders.empty())
        m_renewal.reset();
}

void FamilyCamera::releaseAll()
{
    // release erases from m_holders and still reads its key afterwards, so the loop needs its own
    // copies.
    std::vector<std::string> keys;
    for (const auto &[key, count] : m_holders)
        keys.push_back(key);
    for (const auto &key : keys) {
        // A count of 1 lets one release end the claim, however many holds there were.
        m_holders[key] = 1;
        release(key);
    }
}

void FamilyCamera::renew()
{
    if (m_holders.empty())
        return;
    const Date now = m_clock.now();
    openDocument().update([holders = m_holders, now](FamilyCameraUse &use) {
        for (const auto &[key, count] : holders)
            use.claim(key, now);
    });
}

void FamilyCamera::refresh()
{
    const Date now = m_clock.now();
    const FamilyCameraUse &use = openDocument().value();
    std::erase_if(m_settled, [&](const auto &entry) { return !(entry.second > now); });
    m_claimants.setIfChanged(use.claimants(m_respected, m_settled, now));
    // Cancelling first leaves at most one wake-up pending.
    stopExpiry();
    const auto expiry = use.nextExpiry(m_respected, now);
    if (!expiry)
        return;
    // The margin puts the wake-up past the expiry, so that refresh finds the claim already over.
    const double delay = expiry->adding(expiryMargin).secondsSince(now);
    m_expiry = Queue::main().asyncAfter(delay, [this] {
        m_expiry.reset();
        refresh();
    });
}

bool FamilyCamera::recheck()
{
    openDocument().reload();
    refresh();
    return !m_claimants.value().empty();
}

// Remembers each released claim until its end date, after which refresh forgets it.
void FamilyCamera::settle()
{
    for (const auto &[key, claim] : openDocument().value().claims) {
        if (claim.released)
            m_settled[key] = claim.until;
    }
    refresh();
}

void FamilyCamera::stopExpiry()
{
    if (m_expiry)
        m_expiry->cancel();
    m_expiry.reset();
}

} // namespace tarnwick
