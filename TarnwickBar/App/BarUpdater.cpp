/*
 * Mirrors an update framework's state into published values, answers the framework's questions and
 * words the update line. start() makes the controller once, copies its state and then observes it;
 * each observed change is read where it is reported and published from the main queue, through a
 * weak reference. The automatic-check setting also travels the other way, from
 * setChecksAutomatically() into the controller. Which update to offer rests on compareBuilds(),
 * which splits versions into runs and compares them pair by pair.
 */
#include <TarnwickBar/App/BarUpdater.h>

#include <TarnwickKit/Activity/AppVersion.h>
#include <TarnwickKit/Activity/LaunchReason.h>
#include <TarnwickPlatform/Program/RunningProgram.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <QUrl>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 3> localHosts { "localhost", "127.0.0.1", "::1" };
constexpr std::array<std::string_view, 2> localSchemes { "http", "https" };
constexpr std::string_view secureScheme = "https";

bool contains(const auto &list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A run of a version text: digits, a separator, or anything else. Ranked so that where two
// versions differ in kind, the number is newer than the separator, the separator than the text.
struct VersionRun
{
    // compareRuns() uses the order of these enumerators as the ranking, so reordering them changes
    // which version counts as newer.
    enum Kind { text, separator, number };
    Kind kind;
    std::string_view value;
};

VersionRun::Kind runKind(char c)
{
    if (c >= '0' && c <= '9')
        return VersionRun::number;
    if (c == '.' || c == '-' || c == '_' || c == ' ')
        return VersionRun::separator;
    return VersionRun::text;
}

// "1.0b12" gives the five runs 1, ., 0, b and 12; an empty version gives none. The runs are views
// into the argument, so its text must outlive them.
std::vector<VersionRun> versionRuns(std::string_view version)
{
    std::vector<VersionRun> runs;
    std::size_t start = 0;
    while (start < version.size()) {
        const auto kind = runKind(version[start]);
        std::size_t end = start + 1;
        // Each separator stands alone; digits and text gather into runs.
        while (kind != VersionRun::separator && end < version.size() && runKind(version[end]) == kind)
            ++end;
        runs.push_back({ kind, version.substr(start, end - start) });
        start = end;
    }
    return runs;
}

// Digits of any length compared by value.
std::strong_ordering compareNumbers(std::string_view a, std::string_view b)
{
    // Leading zeros carry no value: "007" becomes "7", and "0" and "00" both become empty and so
    // compare equal.
    const auto trim = [](std::string_view digits) {
        const auto first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view {} : digits.substr(first);
    };
    a = trim(a);
    b = trim(b);
    // Without leading zeros the longer number is the larger one, as 10 is against 9. Nothing is
    // converted to an integer, so a long build number cannot overflow.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compareRuns(const VersionRun &a, const VersionRun &b)
{
    if (a.kind != b.kind)
        return a.kind <=> b.kind;
    if (a.kind == VersionRun::number)
        return compareNumbers(a.value, b.value);
    if (a.kind == VersionRun::text)
        return a.value.compare(b.value) <=> 0;
    // Two separators are equal whichever characters they are, so "1.0" and "1-0" are the same
    // version.
    return std::strong_ordering::equal;
}


struct RelativeStep
{
    double seconds;
    URelativeDateTimeUnit unit;
};

// The largest unit the span fills at least once, the way a person says it.
RelativeStep relativeStep(double span)
{
    constexpr double minute = 60, hour = 3600, day = 86400;
    constexpr std::array<RelativeStep, 6> steps { { { 365 * day, UDAT_REL_UNIT_YEAR },
        { 30 * day, UDAT_REL_UNIT_MONTH }, { 7 * day, UDAT_REL_UNIT_WEEK },
        { day, UDAT_REL_UNIT_DAY }, { hour, UDAT_REL_UNIT_HOUR },
        { minute, UDAT_REL_UNIT_MINUTE } } };
    // The steps run from largest to smallest, so the first match is the largest unit: 45 days give
    // months, 90 seconds give minutes. The sign is ignored here because past and future spans use
    // the same units.
    for (const auto &step : steps) {
        if (std::abs(span) >= step.seconds)
            return step;
    }
    return { 1, UDAT_REL_UNIT_SECOND };
}

} // namespace

BarUpdater::Bundle BarUpdater::Bundle::main()
{
    // A Linux program carries no information list, so no feed address and no signing key.
    return Bundle { RunningProgram::executable().parent_path(), false, false, std::string(AppVersion::shortVersion()),
        std::nullopt, RunningProgram::installation().origin };
}

BarUpdater &BarUpdater::shared()
{
    // With an empty factory and a bundle without feed or key, start() returns at once on this
    // instance, and statusText() names the source of updates unless a version is pending.
    static const auto updater
        = make(Bundle::main(), UserDefaults::standard(), Clock::system(), FrameworkFactory {});
    return *updater;
}

// The callbacks rely on weak_from_this(), which needs an object owned by a shared_ptr; the private
// constructor leaves this as the way to get one. The defaults and the clock are held by reference
// and must outlive the updater.
std::shared_ptr<BarUpdater> BarUpdater::make(
    Bundle bundle, UserDefaults &defaults, const Clock &clock, FrameworkFactory makeFramework)
{
    return std::shared_ptr<BarUpdater>(
        new BarUpdater(std::move(bundle), defaults, clock, std::move(makeFramework)));
}

BarUpdater::BarUpdater(
    Bundle bundle, UserDefaults &defaults, const Clock &clock, FrameworkFactory makeFramework)
    : m_bundle(std::move(bundle))
    , m_defaults(defaults)
    , m_clock(clock)
    , m_makeFramework(std::move(makeFramework))
{
}

bool BarUpdater::isSupported(const Bundle &bundle)
{
    return bundle.location.extension() == ".app" && bundle.hasFeedURL && bundle.hasPublicKey;
}

std::string BarUpdater::updatesSource(RunningProgram::Origin origin)
{
    switch (origin) {
    case RunningProgram::Origin::package: return "Updates come with the system's packages.";
    case RunningProgram::Origin::installed: return "Updates come with a newer build, installed the same way.";
    case RunningProgram::Origin::buildTree: return "Updates come with a newer checkout, built again.";
    }
    return {};
}

void BarUpdater::start()
{
    // An empty factory would throw when called, so it is ruled out first. If the factory returns
    // null, m_controller stays empty and a later start() tries again.
    if (m_controller || !isSupported() || !m_makeFramework)
        return;
    m_controller = m_makeFramework();
    if (!m_controller)
        return;
    // The framework's stored setting wins over one chosen before start(). Nothing is written back,
    // because the two values are equal by the time they are compared.
    setChecksAutomatically(m_controller->automaticallyChecksForUpdates());
    lastChecked.set(m_controller->lastUpdateCheckDate());
    canCheck.set(m_controller->canCheckForUpdates());
    observe(BarUpdateFramework::Property::canCheck);
    observe(BarUpdateFramework::Property::lastCheck);
    observe(BarUpdateFramework::Property::automaticChecks);
}

void BarUpdater::observe(BarUpdateFramework::Property property)
{
    using Property = BarUpdateFramework::Property;
    std::weak_ptr<BarUpdater> weak = weak_from_this();
    // The handler may hold the bare pointer because m_observations is declared after m_controller
    // and is therefore destroyed first, while the framework still exists.
    BarUpdateFramework *framework = m_controller.get();
    m_observations.push_back(framework->observe(property, [weak, framework, property] {
        switch (property) {
        case Property::canCheck:
            // The value is read in the capture, on the thread that reports the change; only the
            // publishing waits for the main queue.
            Queue::main().async([weak, value = framework->canCheckForUpdates()] {
                if (const auto self = weak.lock())
                    self->canCheck.set(value);
            });
            break;
        case Property::lastCheck:
            Queue::main().async([weak, value = framework->lastUpdateCheckDate()] {
                if (const auto self = weak.lock())
                    self->lastChecked.set(value);
            });
            break;
        case Property::automaticChecks:
            Queue::main().async([weak, value = framework->automaticallyChecksForUpdates()] {
                // A setting pushed to the framework can come back as a change; the comparison ends
                // that round trip.
                if (const auto self = weak.lock(); self && value != self->checksAutomatically())
                    self->setChecksAutomatically(value);
            });
            break;
        }
    }));
}

void BarUpdater::setChecksAutomatically(bool on)
{
    // Publishing comes first because pushChecksAutomatically() reads the published value.
    m_checksAutomatically.set(on);
    pushChecksAutomatically();
}

Subscription BarUpdater::subscribeToChecksAutomatically(Published<bool>::Handler handler)
{
    return m_checksAutomatically.subscribe(std::move(handler));
}

void BarUpdater::pushChecksAutomatically()
{
    // Before start() there is no controller, and the choice lives in the published value alone.
    if (m_controller && m_controller->automaticallyChecksForUpdates() != checksAutomatically())
        m_controller->setAutomaticallyChecksForUpdates(checksAutomatically());
}

std::string BarUpdater::statusText(const std::string &locale) const
{
    // A pending version is named first, even for a copy that does not support updates.
    if (const auto &version = pendingVersion.value())
        return std::string(productName) + " " + *version + " is ready to install.";
    if (!isSupported())
        return updatesSource(m_bundle.origin);
    const auto &checked = lastChecked.value();
    if (!checked)
        return "Not checked yet.";
    return "Checked " + relativeTime(*checked, m_clock.now(), locale) + ".";
}

std::string BarUpdater::relativeTime(Date date, Date now, const std::string &locale)
{
    const double span = date.secondsSince(now);
    const auto step = relativeStep(span);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale
        = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    icu::RelativeDateTimeFormatter formatter(
        icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // A span of -150 seconds picks minutes; -2.5 is cut to -2, which reads "2 minutes ago" in
    // English. Cutting toward zero counts full units only.
    formatter.format(std::trunc(span / step.seconds), step.unit, text, status);
    // ICU functions do nothing when handed a failed status, so this one check covers both making
    // the formatter and formatting.
    if (U_FAILURE(status))
        return {};
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::set<std::string> BarUpdater::allowedChannels()
{
    return { std::string(UpdateChannel::name) };
}

std::optional<std::string> BarUpdater::feedURLOverride() const
{
    // A missing override and a refused one look the same to the caller: no value.
    const auto text = m_defaults.string(feedURLKey);
    return text ? acceptedFeedURL(*text) : std::nullopt;
}

std::optional<std::string> BarUpdater::acceptedFeedURL(std::string_view text)
{
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
        QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The scheme as written: the parser lower-cases it, and schemes compare exactly here.
    const auto scheme = text.substr(0, static_cast<std::size_t>(url.scheme().size()));
    const std::string host = url.host().toLower().toStdString();
    // A local host counts only with http or https, so another scheme on localhost is refused
    // below.
    const bool local = contains(localHosts, host) && contains(localSchemes, scheme);
    if (scheme.empty())
        return std::nullopt;
    if (scheme != secureScheme)
        return local ? std::optional<std::string>(text) : std::nullopt;
    // The leading dot makes the match end at a label boundary, so a longer name that merely ends
    // in the same letters does not pass.
    const std::string subdomainSuffix = "." + std::string(makerDomain);
    if (host == makerDomain || host.ends_with(subdomainSuffix) || local)
        return std::string(text);
    return std::nullopt;
}

void BarUpdater::willRelaunch()
{
    LaunchReason::markRelaunch(m_defaults, m_clock.now());
}

// Steps in only when the feed holds a newer major version, and then keeps the user on the running
// one. Running 2.1 with build 210 and a feed of 3.0 (300), 2.2 (220) and 2.3 (230), it returns
// index 2; with 3.0 alone it returns no update. The index refers to the list as passed in.
BarUpdateChoice BarUpdater::bestUpdate(const std::vector<BarUpdateItem> &items) const
{
    const auto running = AppVersion::parse(m_bundle.shortVersion.value_or("0"));
    if (!running)
        return BarUpdateChoice::frameworkDefault();
    const std::string runningBuild = m_bundle.buildVersion.value_or("0");
    const bool feedHasNextMajor = std::any_of(items.begin(), items.end(), [&](const auto &item) {
        const auto version = AppVersion::parse(item.displayVersion);
        return version && version->major() > running->major();
    });
    if (!feedHasNextMajor)
        return BarUpdateChoice::frameworkDefault();
    std::optional<std::size_t> best;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto version = AppVersion::parse(items[index].displayVersion);
        // Items with an unreadable version, another major or an older build drop out; a build
        // equal to the running one stays a candidate.
        if (!version || version->major() != running->major()
            || compareBuilds(items[index].buildVersion, runningBuild) < 0)
            continue;
        // The strict comparison keeps the earlier feed item when two builds are equal.
        if (!best || compareBuilds(items[index].buildVersion, items[*best].buildVersion) > 0)
            best = index;
    }
    return best ? BarUpdateChoice::item(*best) : BarUpdateChoice::noUpdate();
}

void BarUpdater::willShowUpdate(const BarUpdateItem &item, bool standardInterfaceShows)
{
    if (standardInterfaceShows)
        return;
    // The version is copied into the task, since the item is only borrowed for this call.
    Queue::main().async([weak = weak_from_this(), version = item.displayVersion] {
        if (const auto self = weak.lock())
            self->pendingVersion.setIfChanged(version);
    });
}

void BarUpdater::userAttendedToUpdate()
{
    clearPendingVersion();
}

void BarUpdater::willEndUpdateSession()
{
    clearPendingVersion();
}

void BarUpdater::clearPendingVersion()
{
    // Attending to an update and ending its session both lead here; setIfChanged keeps the second
    // clearing from publishing again.
    Queue::main().async([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->pendingVersion.setIfChanged(std::nullopt);
    });
}

std::strong_ordering BarUpdater::compareBuilds(std::string_view a, std::string_view b)
{
    const auto runsA = versionRuns(a);
    const auto runsB = versionRuns(b);
    const std::size_t common = std::min(runsA.size(), runsB.size());
    for (std::size_t index = 0; index < common; ++index) {
        // The first differing pair decides: "1.10" against "1.9" is settled at the third run,
        // where 10 is greater than 9.
        if (const auto order = compareRuns(runsA[index], runsB[index]); order != 0)
            return order;
    }
    if (runsA.size() == runsB.size())
        return std::strong_ordering::equal;
    // The longer one is newer, unless what it adds is text: 1.0 is newer than 1.0b1.
    const bool aLonger = runsA.size() > runsB.size();
    // The sizes differ here, so the longer list has a run at this index, the first one the shorter
    // list lacks.
    const auto &next = aLonger ? runsA[common] : runsB[common];
    const bool longerIsNewer = next.kind != VersionRun::text;
    // With "1.0" as a and "1.0b1" as b, a is not longer and the longer is not newer; the two flags
    // agree, so a is greater. "1.0.1" against "1.0" makes both true, with the same result.
    return aLonger == longerIsNewer ? std::strong_ordering::greater : std::strong_ordering::less;
}

} // namespace tarnwick
