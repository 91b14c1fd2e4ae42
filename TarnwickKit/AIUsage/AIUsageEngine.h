#pragma once

#include <TarnwickKit/AIUsage/AIUsageFolderWatch.h>
#include <TarnwickKit/AIUsage/AIUsageReader.h>
#include <TarnwickKit/AIUsage/AIUsageReport.h>
#include <TarnwickKit/AIUsage/AIUsageTokenCounter.h>
#include <TarnwickKit/AIUsage/AIUsageTokenSlots.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class TarnwickActivity;

// Gathers the plan limits and token counts of the AI coding tools into one published snapshot
// while some client wants it and the machine is in use: it decides when the limits reader reads,
// when Codex's app-server is asked live, which files are watched and which token counters run.
// Lives on the main thread; work elsewhere comes back with the generation it started in, and
// results of an older generation are dropped.
class AIUsageEngine : public std::enable_shared_from_this<AIUsageEngine>, private TokenSlot::Host
{
public:
    struct Configuration
    {
        std::vector<AIUsageTool> tools;
        std::string clientName;
        std::string clientTitle;
    };

    // One client's wish.
    struct Demand
    {
        enum class Tokens { never = 0, whenLimitsUnknown = 1, always = 2 };

        Tokens tokens = Tokens::never;
        bool asksCodex = false;

        static std::optional<Tokens> tokensFromRawValue(int64_t value);
        static std::string_view name(Tokens tokens);

        friend bool operator==(const Demand &, const Demand &) = default;
    };

    // Counts shown in the debug lines.
    struct Counts
    {
        int64_t limitReads = 0;
        int64_t tokenCounts = 0;
        int64_t codexAsks = 0;
    };

    using CodexAsker = std::function<std::optional<AIUsageReport>(
        const std::filesystem::path &executable, std::string_view name, std::string_view title)>;

    // What the engine reaches outside itself; whatever is left empty is the real thing.
    struct Environment
    {
        TarnwickActivity *activity = nullptr;
        const Clock *clock = nullptr;
        std::unique_ptr<Queue> readerQueue;
        std::function<std::unique_ptr<AIUsageTokenCounter>(AIUsageTool)> makeCounter;
        AIUsageWatchStarter startWatch;
        std::function<std::optional<std::filesystem::path>()> codexPath;
        CodexAsker askAppServer;
        // Runs a blocking live ask off the main thread.
        std::function<void(std::function<void()>)> runInBackground;
    };

    static constexpr double fileChangeDelay = 1;
    static constexpr double codexFolderLatency = 3;
    static constexpr double codexAskSpacing = 60;
    static constexpr double codexResetMargin = 5;
    static constexpr double tokensCheckMargin = 1;
    static constexpr double shortestResetWait = 1;

    static std::shared_ptr<AIUsageEngine> make(Configuration configuration);
    static std::shared_ptr<AIUsageEngine> make(Configuration configuration, Environment environment);
    ~AIUsageEngine() override;
    AIUsageEngine(const AIUsageEngine &) = delete;
    AIUsageEngine &operator=(const AIUsageEngine &) = delete;

    const AIUsageSnapshot &snapshot() const { return m_snapshot.value(); }
    const std::optional<AIUsageSnapshot> &demo() const { return m_demo.value(); }
    void setDemo(std::optional<AIUsageSnapshot> demo);
    const AIUsageSnapshot &visibleSnapshot() const;
    // Each gives its current value at once, then every assigned value.
    [[nodiscard]] Subscription subscribeToSnapshot(std::function<void(const AIUsageSnapshot &)> handler);
    [[nodiscard]] Subscription subscribeToDemo(
        std::function<void(const std::optional<AIUsageSnapshot> &)> handler);
    // Announced before the snapshot or demo changes.
    [[nodiscard]] Subscription subscribeToWillChange(std::function<void()> handler);

    const Configuration &configuration() const { return m_configuration; }
    const std::map<std::string, Demand> &demands() const { return m_demands; }
    Demand combinedDemand() const;
    bool isRunning() const;
    int64_t currentGeneration() const { return m_generation; }
    const Counts &counts() const { return m_counts; }
    bool isWatching() const { return m_watching; }
    bool hasCodexWatch() const { return m_codexWatch != nullptr; }
    bool hasBridgeWatches() const { return m_bridgeWatch && m_seenWatch; }
    const TokenSlot *slot(AIUsageTool tool) const;

    void setDemand(std::optional<Demand> demand, const std::string &client);
    void removeAllDemands();
    void reset();
    void refresh();
    void reloadLimits();
    std::array<std::string, 4> debugDescription() const;

    // Whether the tool's tokens should be counted now.
    bool wantsTokens(AIUsageTool tool, Date at) const;
    // Turns each slot on or off and sets the Claude token check.
    void updateTokenSlots();

private:
    AIUsageEngine(Configuration configuration, Environment environment);
    void listenToActivity();

    bool hasTool(AIUsageTool tool) const;
    Date now() const override;
    void publish(AIUsageSnapshot snapshot);

    void demandsChanged();
    void readLimits(double after);
    void startLimitsRead();
    void applyLimits(const AIUsageReader::Limits &limits, int64_t generation);
    void applyInstalledTools(AIUsageSnapshot &copy, const AIUsageReader::Limits &limits) const;
    void startWatching();
    void startCodexWatch();
    void codexFolderChanged(const AIUsageWatchEvent &event);
    void updateBridgeWatches(const std::optional<AIUsageStatusLineState> &state);
    void stopBridgeWatches();
    void stopWatching();
    std::unique_ptr<AIUsageFileWatch> fileWatch(const std::filesystem::path &path);
    void onReaderQueue(std::function<void(AIUsageReader &)> work);

    void askCodex();
    void applyCodexAnswer(const std::optional<AIUsageReport> &answer, int64_t generation);
    void scheduleCodexReset();
    void scheduleTokensCheck(Date now);

    // TokenSlot::Host
    uint64_t generation() const override { return uint64_t(m_generation); }
    bool hasDemands() const override { return !m_demands.empty(); }
    void passStarted(AIUsageTool tool) override;
    void passApplied(AIUsageTool tool, const AIUsageTokenUse &use) override;

    std::optional<AIUsageTokenUse> slotUse(AIUsageTool tool) const;

    Published<AIUsageSnapshot> m_snapshot;
    Published<std::optional<AIUsageSnapshot>> m_demo;
    Signal<> m_willChange;
    Configuration m_configuration;
    TarnwickActivity &m_activity;
    const Clock &m_clock;
    CodexAsker m_askAppServer;
    std::function<std::optional<std::filesystem::path>()> m_codexPath;
    std::function<void(std::function<void()>)> m_runInBackground;
    std::map<std::string, Demand> m_demands;
    // Shared with the work on its queue, and always let go on the main thread, so that its queue
    // is never torn down from its own thread.
    std::shared_ptr<AIUsageReader> m_reader;
    std::map<AIUsageTool, std::shared_ptr<TokenSlot>> m_slots;
    WorkItemHandle m_tokensCheck;
    WorkItemHandle m_codexReset;
    int64_t m_generation = 0;
    bool m_watching = false;
    std::unique_ptr<AIUsageFileWatch> m_configWatch;
    std::unique_ptr<AIUsageFileWatch> m_settingsWatch;
    std::unique_ptr<AIUsageFileWatch> m_bridgeWatch;
    std::unique_ptr<AIUsageFileWatch> m_seenWatch;
    std::optional<AIUsageStatusLineState> m_bridgeState;
    std::unique_ptr<AIUsageFolderWatch> m_codexWatch;
    WorkItemHandle m_limitsWork;
    std::optional<std::string> m_codexHint;
    bool m_readingLimits = false;
    bool m_limitsAgain = false;
    std::optional<Date> m_codexAsked;
    bool m_askingCodex = false;
    Counts m_counts;
};

// The newer of the Codex report held so far and a new one: the held one wins only when it has
// limits and is strictly newer (a missing asOf counts as earliest).
AIUsageReport newerCodexReport(const std::optional<AIUsageReport> &held, const AIUsageReport &next);

} // namespace tarnwick
