#pragma once

#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class UserDefaults;

// One update that the feed offers.
struct BarUpdateItem
{
    std::string displayVersion;
    std::string buildVersion;

    friend bool operator==(const BarUpdateItem &, const BarUpdateItem &) = default;
};

// Which update the framework should offer: its own pick, no update at all, or one feed item.
struct BarUpdateChoice
{
    enum class Kind { frameworkDefault, noUpdate, item };

    Kind kind = Kind::frameworkDefault;
    std::size_t index = 0; // the item's place in the feed, for `item`

    static BarUpdateChoice frameworkDefault() { return {}; }
    static BarUpdateChoice noUpdate() { return { Kind::noUpdate, 0 }; }
    static BarUpdateChoice item(std::size_t index) { return { Kind::item, index }; }

    friend bool operator==(const BarUpdateChoice &, const BarUpdateChoice &) = default;
};

// What the application needs of an update framework's running updater. Linux has no such
// framework, so the program has none; a framework plugs in here.
class BarUpdateFramework
{
public:
    enum class Property { canCheck, lastCheck, automaticChecks };

    virtual ~BarUpdateFramework() = default;

    virtual bool canCheckForUpdates() const = 0;
    virtual std::optional<Date> lastUpdateCheckDate() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void checkForUpdates() = 0;
    // The handler may run on any thread.
    [[nodiscard]] virtual Subscription observe(Property property, std::function<void()> changed) = 0;
};

// Connects the application to the update framework: answers its questions, mirrors its state on
// the main thread, and makes the About page's update line.
class BarUpdater : public std::enable_shared_from_this<BarUpdater>
{
public:
    static constexpr std::string_view productName = "Tarnwick Pennant";
    static constexpr std::string_view feedURLKey = "updates.feedURL";
    static constexpr std::string_view makerDomain = "hollowmarsh.app";

    // The running copy as the framework sees it.
    struct Bundle
    {
        std::filesystem::path location;
        bool hasFeedURL = false;
        bool hasPublicKey = false;
        std::optional<std::string> shortVersion;
        std::optional<std::string> buildVersion;
        // Where updates of a copy without a feed come from.
        RunningProgram::Origin origin = RunningProgram::Origin::buildTree;

        // This process: its executable's folder, which carries no update feed on Linux.
        static Bundle main();
    };

    using FrameworkFactory = std::function<std::unique_ptr<BarUpdateFramework>()>;

    static BarUpdater &shared();
    static std::shared_ptr<BarUpdater> make(
        Bundle bundle, UserDefaults &defaults, const Clock &clock, FrameworkFactory makeFramework);

    static bool isSupported(const Bundle &bundle);
    // Where a copy that checks for no updates gets them: the system's packages, a new install, or a
    // newer checkout built again.
    static std::string updatesSource(RunningProgram::Origin origin);
    bool isSupported() const { return isSupported(m_bundle); }

    // Makes the framework's updater when this copy supports updates; once.
    void start();
    BarUpdateFramework *controller() const { return m_controller.get(); }

    // The About page's update line; an empty locale is the user's current one.
    std::string statusText(const std::string &locale = {}) const;

    Published<bool> canCheck { false };
    Published<std::optional<Date>> lastChecked;
    Published<std::optional<std::string>> pendingVersion;
    bool checksAutomatically() const { return m_checksAutomatically.value(); }
    void setChecksAutomatically(bool on);
    [[nodiscard]] Subscription subscribeToChecksAutomatically(Published<bool>::Handler handler);

    // The framework's questions.
    static std::set<std::string> allowedChannels();
    std::optional<std::string> feedURLOverride() const;
    void willRelaunch();
    static bool mayCheckForUpdates() { return true; }
    BarUpdateChoice bestUpdate(const std::vector<BarUpdateItem> &items) const;
    static bool supportsGentleReminders() { return true; }
    static bool standardInterfaceShowsScheduledUpdate(bool immediateFocus) { return immediateFocus; }
    // These three may be called on any thread.
    void willShowUpdate(const BarUpdateItem &item, bool standardInterfaceShows);
    void userAttendedToUpdate();
    void willEndUpdateSession();

    // The override text when it names a host the application trusts for its feed.
    static std::optional<std::string> acceptedFeedURL(std::string_view text);
    // Build versions as update frameworks usually order them: runs of digits by value, other runs
    // by text; "1.0" is newer than "1.0b1".
    static std::strong_ordering compareBuilds(std::string_view a, std::string_view b);
    static std::string relativeTime(Date date, Date now, const std::string &locale);

private:
    BarUpdater(Bundle bundle, UserDefaults &defaults, const Clock &clock,
        FrameworkFactory makeFramework);

    void pushChecksAutomatically();
    void observe(BarUpdateFramework::Property property);
    void clearPendingVersion();

    Bundle m_bundle;
    UserDefaults &m_defaults;
    const Clock &m_clock;
    FrameworkFactory m_makeFramework;
    Published<bool> m_checksAutomatically { false };
    std::unique_ptr<BarUpdateFramework> m_controller;
    std::vector<Subscription> m_observations;
};

} // namespace tarnwick
