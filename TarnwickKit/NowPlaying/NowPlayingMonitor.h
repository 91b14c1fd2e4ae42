#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>
#include <TarnwickKit/NowPlaying/NowPlayingSource.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Published.h>
#include <TarnwickPlatform/Runtime/Queue.h>
#include <TarnwickPlatform/Runtime/RepeatingTimer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class ScriptedPlayerBackend;
class TarnwickActivity;
class TarnwickHaptics;

// The stream that feeds the monitor (the bridge child, or the script stream in its place).
class NowPlayingStreamControl
{
public:
    virtual ~NowPlayingStreamControl() = default;
    // Starts the stream; does nothing when one runs already.
    virtual void start() = 0;
    // Cancels a pending restart, closes the bridge's input and ends the child.
    virtual void stop() = 0;
    // Whether a bridge child runs with its input open.
    virtual bool hasBridgeInput() const = 0;
};

// The one object through which the kit follows what plays: it merges the bridge's players, the
// script stream's source and the scripted players into one published list with one selection,
// runs all of that only while somebody wants music and the machine is in use, and keeps the
// artwork and application icons. Lives on the main thread.
class NowPlayingMonitor : public std::enable_shared_from_this<NowPlayingMonitor>
{
public:
    using Image = std::shared_ptr<const ArtworkImage>;
    using ImageMap = std::map<std::string, Image>;

    static constexpr double scriptPollInterval = 3.0;
    static constexpr double scriptPollTolerance = 1.0;
    static constexpr std::size_t artworkImageCapacity = 12;
    static constexpr std::size_t artworkDataCapacity = 64;
    static constexpr double artworkCarryOver = 3.0;
    static constexpr double awaitedArtworkCheckDelay = artworkCarryOver + 0.05;
    // Artwork is only ever shown as the panel's 64-point tile: decoded at most this many pixels
    // on its longer side (the tile at 4x), whatever size the file claims.
    static constexpr int shownArtworkSide = 256;

    struct Environment
    {
        TarnwickActivity *activity = nullptr;
        const Clock *clock = nullptr;
        TarnwickHaptics *haptics = nullptr;
        // None: no scripted players are polled.
        std::shared_ptr<ScriptedPlayerBackend> scriptedPlayers;
        // Where permission checks, player reads and artwork decoding run.
        Queue *workQueue = nullptr;
        std::function<std::optional<ApplicationIcon>(const std::string &)> findIcon;
    };

    static NowPlayingMonitor &shared();
    static std::shared_ptr<NowPlayingMonitor> make(Environment environment);
    NowPlayingMonitor(const NowPlayingMonitor &) = delete;
    NowPlayingMonitor &operator=(const NowPlayingMonitor &) = delete;

    const std::vector<NowPlayingSource> &sources() const { return m_sources.value(); }
    const std::optional<std::string> &selectedID() const { return m_selectedID.value(); }
    // Each delivers the current value at once, then every value set.
    [[nodiscard]] Subscription observeSources(std::function<void(const std::vector<NowPlayingSource> &)> handler);
    [[nodiscard]] Subscription observeSelection(std::function<void(const std::optional<std::string> &)> handler);
    // Artwork stored or evicted, or a carried-over picture that ran out: views ask again.
    [[nodiscard]] Subscription observeArtwork(std::function<void()> handler);

    // Stores the closure and applies the run rule.
    void setWantsMusic(std::function<bool()> wantsMusic);
    bool wantsMusic() const { return m_wantsMusic(); }

    void update();
    std::optional<NowPlayingSource> current() const;
    void publish();
    void stopStream();
    void select(int offset);
    void select(const std::string &id);

    // What the stream reports; the caller publishes.
    void setStreamControl(std::shared_ptr<NowPlayingStreamControl> control);
    void setSystemSource(std::optional<NowPlayingSource> source);
    void setBridgePlayers(std::vector<NowPlayingSource> players, std::optional<std::string> systemCurrent);
    const std::optional<NowPlayingSource> &systemSource() const { return m_system; }
    bool hasBridgeInput() const;

    // Scripted players.
    void updateScriptTimer();
    void pollScriptedPlayers();
    bool isPollingScriptedPlayers() const { return m_scriptsInFlight; }
    bool hasScriptTimer() const { return m_scriptTimer != nullptr; }
    const std::map<std::string, NowPlayingSource> &scripted() const { return m_scripted; }
    // A scripted player's entry as a command changed it; the next poll replaces it.
    void setScriptedSource(const NowPlayingSource &source);
    const std::map<std::string, Date> &started() const { return m_started; }

    // Artwork and icons.
    Image artwork(const NowPlayingSource &source);
    std::optional<ApplicationIcon> icon(const NowPlayingSource &source);
    void awaitArtwork(const std::vector<NowPlayingSource> &sources, Date now);
    // From any thread: the Base64 text of an artwork line and its key.
    void artworkArrived(const std::string &base64, const std::string &key);
    void restoreArtwork(const std::string &key);
    void storeArtworkData(std::string bytes, Image image, const std::string &key);
    void storeArtworkImage(Image image, const std::string &key);
    void checkAwaitedArtwork(const std::string &key);
    const ImageMap &artworks() const { return m_artworks.value(); }
    const std::vector<std::string> &artworkOrder() const { return m_artworkOrder; }
    const std::vector<std::string> &artworkDataOrder() const { return m_artworkDataOrder; }

private:
    explicit NowPlayingMonitor(Environment environment);
    void registerActivityHandlers();

    std::vector<NowPlayingSource> merged() const;
    std::vector<std::string> noteStarts(const std::vector<NowPlayingSource> &list,
                                        const std::map<std::string, NowPlayingSource> &previous, Date now);
    std::optional<std::string> pick(const std::vector<std::string> &newlyStarted) const;
    void order(std::vector<NowPlayingSource> &list) const;
    void pruneStarted(const std::vector<NowPlayingSource> &list);
    void updateSelection(const std::optional<std::string> &picked);

    void pollRunning(const std::set<std::string> &running, std::uint64_t generation);
    void readNextScriptedPlayer(std::vector<std::string> candidates, std::size_t index,
                                std::map<std::string, NowPlayingSource> results, std::uint64_t generation);
    void finishPoll(std::map<std::string, NowPlayingSource> results, std::uint64_t generation);

    Environment m_environment;
    Published<std::vector<NowPlayingSource>> m_sources;
    Published<std::optional<std::string>> m_selectedID;
    std::function<bool()> m_wantsMusic;
    std::optional<NowPlayingSource> m_system;
    std::vector<NowPlayingSource> m_players;
    std::map<std::string, NowPlayingSource> m_scripted;
    std::map<std::string, Date> m_started;
    std::optional<std::string> m_systemCurrent;
    std::shared_ptr<NowPlayingStreamControl> m_stream;

    std::unique_ptr<RepeatingTimer> m_scriptTimer;
    bool m_scriptsInFlight = false;
    // Moves on each time polling stops, so a poll still running then is not applied.
    std::uint64_t m_pollGeneration = 0;

    Published<ImageMap> m_artworks;
    Signal<> m_artworkAnnouncement;
    std::map<std::string, Image> m_shownArtwork;
    std::vector<std::string> m_artworkOrder;
    std::map<std::string, std::string> m_artworkData;
    std::vector<std::string> m_artworkDataOrder;
    std::set<std::string> m_restoringArtwork;
    std::map<std::string, Date> m_awaitedArtwork;
    std::map<std::string, ApplicationIcon> m_icons;
};

} // namespace tarnwick
