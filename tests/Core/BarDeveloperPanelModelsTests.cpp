/*
 * Checks the models behind four developer panels: AI usage, Git repositories, development servers
 * and containers. Each test builds a reading with a helper, passes it to the panel's make or row
 * function, and compares plain values such as titles, captions, symbols and tones. The clock,
 * locale and time zone are fixed and handed in, so the time texts come out the same on any
 * machine. The panels share a pattern: nothing read yet, read but empty, and a list; the last
 * three stop at eight rows.
 */
#include <Core/GitRepositoryStates.h>
#include <Support/VirtualTime.h>

#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickBarCore/Panels/BarAIUsagePanelModel.h>
#include <TarnwickBarCore/Panels/BarContainersPanelModel.h>
#include <TarnwickBarCore/Panels/BarDevServersPanelModel.h>
#include <TarnwickBarCore/Panels/BarGitPanelModel.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using test::onBranch;
using test::stateWith;

// Clock times, weekday names and dates in the expected texts depend on these two, so changing
// either means rewriting them.
constexpr std::string_view locale = "en_US";
constexpr std::string_view zone = "UTC";
// 2027-01-15 08:00:00 UTC, a Friday.
constexpr Date now = ManualLoop::defaultStart;

// ---- AI usage

AIUsageLimit limit(double used, std::int64_t minutes, Date resetsAt)
{
    // The used value is a percentage, not a fraction: 92 here becomes a bar fraction of 0.92 in
    // the model.
    AIUsageLimit limit;
    limit.used = used;
    limit.windowMinutes = minutes;
    limit.resetsAt = resetsAt;
    return limit;
}

// A snapshot taken after a look, with one tool both installed and reported. The limits may be
// empty when a test cares just about the age of the figures, which asOf sets.
AIUsageSnapshot claudeWith(std::vector<AIUsageLimit> limits, Date asOf = now)
{
    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    snapshot.installed = { AIUsageTool::claude };
    snapshot.reports[AIUsageTool::claude] = AIUsageReport(
        AIUsageTool::claude, "Pro", std::move(limits), asOf, AIUsageReport::Source::log);
    return snapshot;
}

BarAIUsagePanelModel aiModel(const AIUsageSnapshot &snapshot)
{
    return BarAIUsagePanelModel::make(snapshot, now, locale, zone);
}

TEST(AIUsagePanelModel, BeforeTheFirstLookItOnlyLooks)
{
    // A default snapshot has looked unset. The next test has no tools either but sets it, so that
    // flag alone decides between still looking and found nothing.
    const auto model = aiModel(AIUsageSnapshot {});
    EXPECT_EQ(model.body, BarAIUsagePanelModel::Body::looking);
    EXPECT_EQ(model.freshness, std::nullopt);
    EXPECT_TRUE(model.blocks.empty());
    EXPECT_EQ(BarAIUsagePanelModel::looking, "Looking for your AI tools…");
}

TEST(AIUsagePanelModel, NoToolFoundIsTheEmptyState)
{
    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    const auto model = aiModel(snapshot);
    EXPECT_EQ(model.body, BarAIUsagePanelModel::Body::empty);
    EXPECT_EQ(model.freshness, std::nullopt);
    EXPECT_EQ(BarAIUsagePanelModel::emptyTitle, "No AI tools found");
    EXPECT_EQ(BarAIUsagePanelModel::footer, "Read from the tools’ files on this computer");
}

TEST(AIUsagePanelModel, ANearlyGoneSessionWindowIsHotAndNamed)
{
    // Three hours after 8:00 AM is 11:00 AM on the same day, so the caption needs no weekday. The
    // session window is 92 percent used against 40 for the week, so it is the one described.
    const Date reset = now.adding(3 * 3600);
    const auto model = aiModel(claudeWith({ limit(92, AIUsageLimit::sessionMinutes, reset),
        limit(40, AIUsageLimit::weekMinutes, now.adding(5 * 86400)) }));
    ASSERT_EQ(model.body, BarAIUsagePanelModel::Body::blocks);
    ASSERT_EQ(model.blocks.size(), 1u);
    const auto &block = model.blocks[0];
    EXPECT_EQ(block.name, "Claude Code");
    EXPECT_EQ(block.figureTone, BarAIUsagePanelModel::Tone::orange);
    EXPECT_EQ(block.figurePoints, 15);
    ASSERT_TRUE(block.fraction);
    EXPECT_NEAR(*block.fraction, 0.92, 1e-9);
    // At 92 percent the block is both hot and orange; the 60 percent case in the next test is
    // neither.
    EXPECT_TRUE(block.hot);
    EXPECT_EQ(block.leftCaption, "5-hour window");
    EXPECT_EQ(block.rightCaption, "Resets 11:00 AM");
}

TEST(AIUsagePanelModel, TheFullestWindowSpeaksForTheTool)
{
    struct Case
    {
        double resetIn;
        std::string right;
    };
    // The week is 60 percent used and the session 20, so the week is shown although the session
    // resets sooner. From Friday 8:00 AM, 3 days and 3 hours lead to Monday 11:00 AM, and 8 days
    // to January 23, which is far enough off to be given as a date.
    for (const Case &week : { Case { 3 * 86400 + 3 * 3600, "Resets Mon 11:00 AM" },
             Case { 8 * 86400, "Resets Jan 23" } }) {
        const auto model
            = aiModel(claudeWith({ limit(20, AIUsageLimit::sessionMinutes, now.adding(3600)),
                limit(60, AIUsageLimit::weekMinutes, now.adding(week.resetIn)) }));
        ASSERT_EQ(model.blocks.size(), 1u);
        const auto &block = model.blocks[0];
        // The weekly wording isn't pinned down; it just has to exist and differ from the
        // session's.
        EXPECT_NE(block.leftCaption, "5-hour window");
        EXPECT_FALSE(block.leftCaption.empty());
        EXPECT_EQ(block.rightCaption, week.right);
        EXPECT_EQ(block.figureTone, BarAIUsagePanelModel::Tone::ink);
        EXPECT_FALSE(block.hot);
    }
}

TEST(AIUsagePanelModel, ResetTexts)
{
    // The waits, in seconds, sit on both sides of each change in format. At 71999, one second
    // short of 20 hours, the time stands alone although it falls on the next day; at 72000 the
    // weekday joins it. At 518399, one second short of 6 days, the weekday is still used; at
    // 518400 the date replaces it. Seconds are dropped, not rounded, so 3:59:59 reads "3:59 AM".
    const std::vector<std::pair<double, std::string>> cases {
        { -10, "Starts over now" },
        { 30, "Starts over now" },
        { 60, "Resets 8:01 AM" },
        { 71999, "Resets 3:59 AM" },
        { 72000, "Resets Sat 4:00 AM" },
        { 518399, "Resets Thu 7:59 AM" },
        { 518400, "Resets Jan 21" },
    };
    for (const auto &[wait, expected] : cases)
        EXPECT_EQ(BarAIUsagePanelModel::resetText(now.adding(wait), now, locale, zone), expected)
            << wait;
}

TEST(AIUsagePanelModel, FreshnessFollowsTheNewestFigures)
{
    // Ages are in seconds and are cut down to whole units: 95 gives 1 minute, 3599 gives 59
    // minutes, and three and a half hours give 3. A negative age, meaning figures stamped slightly
    // in the future, counts as just now. Two days back from January 15 is shown as a date.
    const std::vector<std::pair<double, std::string>> cases {
        { -30, "Updated just now" },
        { 89, "Updated just now" },
        { 95, "Updated 1 min ago" },
        { 3599, "Updated 59 min ago" },
        { 3 * 3600 + 1800, "Updated 3 hr ago" },
        { 2 * 86400, "Updated Jan 13" },
    };
    for (const auto &[age, expected] : cases) {
        // The age is subtracted from the fixed present, so a larger number means older figures. No
        // limits are needed, since the text rests on the report's own time.
        const auto snapshot = claudeWith({}, now.adding(-age));
        EXPECT_EQ(BarAIUsagePanelModel::freshnessText(snapshot, now, locale, zone), expected)
            << age;
    }

    // One report is an hour old and the other ten seconds, so the text must follow the newer one
    // and not the first in the list.
    auto two = claudeWith({}, now.adding(-3600));
    two.installed.push_back(AIUsageTool::codex);
    two.reports[AIUsageTool::codex] = AIUsageReport(
        AIUsageTool::codex, std::nullopt, {}, now.adding(-10), AIUsageReport::Source::live);
    EXPECT_EQ(BarAIUsagePanelModel::freshnessText(two, now, locale, zone), "Updated just now");
    auto undated = claudeWith({});
    // A report without a time can't say how fresh it is, and as it is the only one here, the text
    // is left out altogether.
    undated.reports[AIUsageTool::claude].asOf = std::nullopt;
    EXPECT_EQ(BarAIUsagePanelModel::freshnessText(undated, now, locale, zone), std::nullopt);
}

TEST(AIUsagePanelModel, ATokenToolKeepsTokensOnly)
{
    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    snapshot.installed = { AIUsageTool::gemini };
    // The count is tied to the start of the week that holds the fixed present, which lets it be
    // shown as this week's.
    const Date weekStart = AIUsageTokenUse::weekStartFor(now);
    snapshot.reports[AIUsageTool::gemini] = AIUsageReport(AIUsageTool::gemini, std::nullopt, {},
        std::nullopt, AIUsageReport::Source::log, std::nullopt,
        AIUsageTokenUse(std::nullopt, 0, weekStart, 1'200'000,
            std::vector<std::int64_t>(7, 1'200'000 / 7), now.adding(-60)));
    const auto model = aiModel(snapshot);
    ASSERT_EQ(model.blocks.size(), 1u);
    const auto &block = model.blocks[0];
    EXPECT_EQ(block.name, "Gemini CLI");
    // Just the ending is checked, so the way the number is shortened can change freely. The figure
    // is printed on failure.
    EXPECT_TRUE(block.figure.ends_with(" tokens")) << block.figure;
    EXPECT_EQ(block.figureTone, BarAIUsagePanelModel::Tone::secondary);
    // Token text is set smaller than the 15 points of a percentage, and in the secondary tone.
    EXPECT_EQ(block.figurePoints, 12.5);
    EXPECT_FALSE(block.fraction);
    EXPECT_EQ(block.leftCaption, "This week");
    EXPECT_EQ(block.rightCaption, "Keeps tokens only");
}

TEST(AIUsagePanelModel, ALimitToolWithoutFiguresShowsItsRow)
{
    AIUsageSnapshot snapshot;
    snapshot.looked = true;
    // Both tools are installed but have no entry in the reports. They must still get a block each,
    // in the order of this list, with a dash for the figure.
    snapshot.installed = { AIUsageTool::claude, AIUsageTool::codex };
    const auto model = aiModel(snapshot);
    ASSERT_EQ(model.blocks.size(), 2u);
    EXPECT_EQ(model.blocks[0].name, "Claude Code");
    EXPECT_EQ(model.blocks[1].name, "Codex");
    EXPECT_EQ(model.blocks[0].figure, "–");
    EXPECT_EQ(model.blocks[0].leftCaption, "No figures yet");
    EXPECT_EQ(model.blocks[0].rightCaption, std::nullopt);
}

// ---- Git

std::vector<BarGitRepository> repositories(std::size_t count)
{
    // Each repository gets its own path, "/w/repo0" onwards, and no state, as if none had been
    // read.
    std::vector<BarGitRepository> list;
    for (std::size_t index = 0; index < count; ++index)
        list.emplace_back("/w/repo" + std::to_string(index));
    return list;
}

TEST(GitPanelModel, TitleDetailAndRowsFollowTheCount)
{
    struct Case
    {
        std::size_t count;
        std::optional<std::string> detail;
        std::size_t rows;
    };
    // The detail appears from two repositories on. With ten, the rows stop at 8 while the detail
    // still counts all 10.
    for (const Case &list : { Case { 0, std::nullopt, 0 }, Case { 1, std::nullopt, 1 },
             Case { 2, "2 repositories", 2 }, Case { 10, "10 repositories", 8 } }) {
        const auto model = BarGitPanelModel::make(repositories(list.count));
        EXPECT_EQ(model.detail, list.detail) << list.count;
        EXPECT_EQ(model.rows.size(), list.rows) << list.count;
        EXPECT_EQ(model.isEmpty, list.count == 0);
    }
    EXPECT_EQ(BarGitPanelModel::addButton, "Add Repositories…");
    EXPECT_EQ(BarGitPanelModel::emptyDetail, "Pick the repositories you'd like to keep an eye on.");
}

TEST(GitPanelModel, SymbolTintAndFigureFollowTheStanding)
{
    using Tint = BarGitPanelModel::Tint;
    using Figure = BarGitPanelModel::Figure;
    RepositoryState missing;
    missing.problem = RepositoryProblem::of(RepositoryProblem::Kind::missing);
    missing.read = true;
    // Read, but with neither a problem nor a status. The row looks the same as one never read: the
    // branch symbol, ink, and no figure.
    RepositoryState unread;
    unread.read = true;
    // The helper's plain branch is the up-to-date case, expected to be clean with a checkmark. The
    // variants below each start from a fresh one and change just what their row is about.
    auto changed = onBranch();
    changed.changeCount = 3;
    auto conflicted = onBranch();
    conflicted.conflictCount = 2;
    auto gone = onBranch();
    gone.compared = false;
    auto unborn = onBranch();
    unborn.head = std::nullopt;
    unborn.upstream = std::nullopt;
    auto behind = onBranch();
    behind.behind = 2;

    struct Case
    {
        std::string name;
        std::optional<RepositoryState> state;
        std::string symbol;
        Tint tint;
        std::optional<Figure> figure;
    };
    // An operation in progress outranks conflicts: the same conflicted status shows the merge
    // symbol while rebasing, and the warning triangle otherwise. The figure follows changeCount,
    // so 3 gives "3 changes", the one row whose figure has its flag set.
    const std::vector<Case> cases {
        { "never read", std::nullopt, "arrow.triangle.branch", Tint::ink, std::nullopt },
        { "missing", missing, "exclamationmark.triangle", Tint::orange, std::nullopt },
        { "no status", unread, "arrow.triangle.branch", Tint::ink, std::nullopt },
        { "up to date", stateWith(onBranch()), "checkmark.circle", Tint::ink,
            Figure { "Clean", false } },
        { "changes", stateWith(changed), "pencil.circle", Tint::accent,
            Figure { "3 changes", true } },
        { "rebasing", stateWith(conflicted, RepositoryOperation::rebasing), "arrow.triangle.merge",
            Tint::orange, Figure { "Clean", false } },
        { "conflicts", stateWith(conflicted), "exclamationmark.triangle", Tint::orange,
            Figure { "Clean", false } },
        { "upstream gone", stateWith(gone), "arrow.triangle.branch", Tint::accent,
            Figure { "Clean", false } },
        { "no commits", stateWith(unborn), "arrow.triangle.branch", Tint::accent,
            Figure { "Clean", false } },
        { "behind", stateWith(behind), "arrow.down.circle", Tint::accent,
            Figure { "Clean", false } },
    };
    for (const auto &each : cases) {
        const auto row = BarGitPanelModel::row(BarGitRepository("/w/shop", each.state));
        EXPECT_EQ(row.symbol, each.symbol) << each.name;
        EXPECT_EQ(row.tint, each.tint) << each.name;
        EXPECT_EQ(row.figure, each.figure) << each.name;
        EXPECT_EQ(row.title, "shop") << each.name;
    }
    // Symbols alone don't explain a row, so the captions are checked too: a missing folder is told
    // apart from one that is still waiting for its first read.
    EXPECT_EQ(BarGitPanelModel::row(BarGitRepository("/w/shop", missing)).caption, "Not found");
    EXPECT_EQ(BarGitPanelModel::row(BarGitRepository("/w/shop")).caption, "Reading…");
}

// ---- Development servers

LocalServer server(std::int64_t port, std::string name = "node",
    std::optional<std::string> project = std::nullopt, std::optional<std::string> script = {})
{
    // The pid is fixed at 42 because it shows up in the caption of a server without a project.
    // Script and project are absent by default.
    LocalServer server;
    server.pid = 42;
    server.name = std::move(name);
    server.port = port;
    server.host = "localhost";
    server.project = std::move(project);
    server.script = std::move(script);
    return server;
}

TEST(DevServersPanelModel, StatesAndOverflow)
{
    using Body = BarDevServersPanelModel::Body;
    // No reading leaves the detail out, while an empty reading states "None running". Mixing them
    // up would report no servers before anyone had looked.
    const auto before = BarDevServersPanelModel::make(std::nullopt);
    EXPECT_EQ(before.body, Body::looking);
    EXPECT_EQ(before.detail, std::nullopt);

    const auto none = BarDevServersPanelModel::make(std::vector<LocalServer> {});
    EXPECT_EQ(none.body, Body::empty);
    EXPECT_EQ(none.detail, "None running");

    struct Case
    {
        std::size_t count;
        std::size_t rows;
        std::optional<std::string> overflow;
    };
    // Eight is the row limit, so 8 servers leave no overflow, 9 leave "1 more" and 11 leave "3
    // more". The detail counts the whole list, not the visible rows.
    for (const Case &list :
        { Case { 8, 8, std::nullopt }, Case { 9, 8, "1 more" }, Case { 11, 8, "3 more" } }) {
        std::vector<LocalServer> servers;
        for (std::size_t index = 0; index < list.count; ++index)
            servers.push_back(server(3000 + std::int64_t(index)));
        const auto model = BarDevServersPanelModel::make(servers);
        EXPECT_EQ(model.body, Body::rows);
        EXPECT_EQ(model.rows.size(), list.rows) << list.count;
        EXPECT_EQ(model.overflow, list.overflow) << list.count;
        EXPECT_EQ(model.detail, std::to_string(list.count) + " running");
    }
}

TEST(DevServersPanelModel, RowsOfServicesAndOpenableServers)
{
    auto postgres = server(5432, "postgres");
    postgres.isService = true;
    // A service can't be opened in a browser. It carries its display name as the title, and the
    // process name moves to the caption.
    const auto service = BarDevServersPanelModel::row(postgres);
    EXPECT_FALSE(service.opens);
    EXPECT_EQ(service.symbol, "server.rack");
    EXPECT_EQ(service.title, "PostgreSQL");
    EXPECT_EQ(service.caption, "postgres");
    EXPECT_EQ(service.port, ":5432");

    // With a project, the project is the title, and the process and script share the caption. The
    // help text drops the scheme that the address itself needs.
    const auto shop = BarDevServersPanelModel::row(server(5173, "node", "shop", "vite"));
    EXPECT_TRUE(shop.opens);
    EXPECT_EQ(shop.help, "Open localhost:5173 in your browser");
    EXPECT_EQ(shop.symbol, "globe");
    EXPECT_EQ(shop.title, "shop");
    EXPECT_EQ(shop.caption, "node · vite");
    EXPECT_EQ(shop.port, ":5173");
    EXPECT_EQ(shop.url, "http://localhost:5173");

    // Without a project the process name becomes the title, and the PID joins the caption to tell
    // such servers apart.
    const auto bare = BarDevServersPanelModel::row(server(5173, "node", std::nullopt, "vite"));
    EXPECT_EQ(bare.title, "node");
    EXPECT_EQ(bare.caption, "node · vite · PID 42");
    // Even in a locale that groups digits, a port is written plainly: ":10000", with no comma.
    EXPECT_EQ(BarDevServersPanelModel::row(server(10000)).port, ":10000");
}

// ---- Containers

EngineContainer container(std::string name, EngineContainer::State state, std::string status,
    std::string image = "library/postgres:latest")
{
    EngineContainer container;
    // The id must be built before the next line moves the name away; swapping the two would leave
    // the id to be made from a moved-from string.
    container.id = name + "-id";
    container.name = std::move(name);
    container.state = state;
    container.status = std::move(status);
    container.image = std::move(image);
    return container;
}

TEST(ContainersPanelModel, EveryScanResultHasItsLayout)
{
    using Body = BarContainersPanelModel::Body;
    // Before the first scan the panel shows that it is asking, and leaves out both the footer and
    // the detail.
    const auto asking = BarContainersPanelModel::make(std::nullopt);
    EXPECT_EQ(asking.body, Body::asking);
    EXPECT_FALSE(asking.hasFooter);
    EXPECT_EQ(asking.detail, std::nullopt);

    struct Case
    {
        ContainerSocketScan::Kind kind;
        std::string title;
        std::string detail;
    };
    // The three results that carry no container list. Each has its own advice, but all share the
    // empty-state layout without footer or detail.
    const std::vector<Case> cases {
        { ContainerSocketScan::Kind::notInstalled, "Docker isn't on this computer",
            "Once Docker, or another engine that answers on Docker's socket, is installed, its running "
            "containers show here." },
        { ContainerSocketScan::Kind::stopped, "Docker isn't running",
            "Start Docker, and its running containers show here." },
        { ContainerSocketScan::Kind::noAnswer, "Docker didn't answer",
            "It may be starting up. Tarnwick Pennant asks again in a moment." },
    };
    for (const auto &each : cases) {
        ContainerSocketScan scan;
        scan.kind = each.kind;
        const auto model = BarContainersPanelModel::make(scan);
        EXPECT_EQ(model.body, Body::emptyState);
        EXPECT_EQ(
            model.emptyState, (BarContainersPanelModel::EmptyState { each.title, each.detail }));
        EXPECT_FALSE(model.hasFooter);
        EXPECT_EQ(model.detail, std::nullopt);
    }

    // An engine that answers with no containers also uses the empty state, but unlike the failures
    // above it keeps the footer and gives a detail.
    const auto idle = BarContainersPanelModel::make(ContainerSocketScan::running({}));
    EXPECT_EQ(idle.detail, "No containers running");
    EXPECT_EQ(idle.emptyState,
        (BarContainersPanelModel::EmptyState {
            "No containers running", "Start one, and it shows here with its ports." }));
    EXPECT_TRUE(idle.hasFooter);
}

TEST(ContainersPanelModel, RowsAndOverflow)
{
    // The same limit of eight as for servers: 9 containers leave "1 more" and 11 leave "3 more",
    // while the rows stay at 8.
    for (const auto &[count, overflow] :
        std::vector<std::pair<std::size_t, std::optional<std::string>>> {
            { 8, std::nullopt }, { 9, "1 more" }, { 11, "3 more" } }) {
        std::vector<EngineContainer> containers;
        for (std::size_t index = 0; index < count; ++index)
            containers.push_back(container(
                "c" + std::to_string(index), EngineContainer::State::running, "Up 3 hours"));
        const auto model = BarContainersPanelModel::make(ContainerSocketScan::running(containers));
        EXPECT_EQ(model.rows.size(), 8u) << count;
        EXPECT_EQ(model.overflow, overflow) << count;
        EXPECT_TRUE(model.hasFooter);
    }
}

TEST(ContainersPanelModel, RowSymbolAndCaption)
{
    using State = EngineContainer::State;
    struct Case
    {
        EngineContainer container;
        std::string symbol;
        std::string caption;
    };
    // The warning symbol comes from the state when paused or restarting, or from "(unhealthy)" in
    // the status of a running container. The "(healthy)" row guards against matching too loosely,
    // as that word is also part of "unhealthy". The caption joins the status and the short image
    // name, so "library/postgres:latest" becomes "postgres". An empty part is dropped with its
    // separator, and if both are empty the caption is too.
    const std::vector<Case> cases {
        { container("db", State::paused, "Up 2 hours (Paused)"), "exclamationmark.triangle",
            "Up 2 hours (Paused) · postgres" },
        { container("db", State::restarting, "Restarting (1) 3 seconds ago"),
            "exclamationmark.triangle", "Restarting (1) 3 seconds ago · postgres" },
        { container("db", State::running, "Up 1 hour (unhealthy)"), "exclamationmark.triangle",
            "Up 1 hour (unhealthy) · postgres" },
        { container("db", State::running, "Up 1 hour (healthy)"), "shippingbox",
            "Up 1 hour (healthy) · postgres" },
        { container("db", State::exited, "Exited (0) 2 minutes ago"), "shippingbox",
            "Exited (0) 2 minutes ago · postgres" },
        { container("db", State::running, ""), "shippingbox", "postgres" },
        { container("db", State::running, "", ""), "shippingbox", "" },
    };
    for (const auto &each : cases) {
        const auto row = BarContainersPanelModel::row(each.container);
        EXPECT_EQ(row.symbol, each.symbol) << each.container.status;
        EXPECT_EQ(row.caption, each.caption) << each.container.status;
        EXPECT_EQ(row.title, "db");
        // The helper sets no port mappings, and that must give no text rather than an empty one.
        EXPECT_EQ(row.ports, std::nullopt);
    }
}

} // namespace
} // namespace tarnwick
