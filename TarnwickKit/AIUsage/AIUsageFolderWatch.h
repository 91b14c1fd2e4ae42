#pragma once

#include <TarnwickPlatform/Files/FolderTreeWatch.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// What a folder watch reports: the changed paths, or a rescan when it lost track of them.
using AIUsageWatchEvent = FolderTreeChange;

// A running folder watch; stopping it ends its events.
class AIUsageSlotWatch
{
public:
    virtual ~AIUsageSlotWatch() = default;
    virtual void stop() = 0;
};

// Starts a watch on paths with a latency; none when it cannot start (a folder not there yet).
using AIUsageWatchStarter = std::function<std::unique_ptr<AIUsageSlotWatch>(
    const std::vector<std::string> &paths, double latency,
    std::function<void(const AIUsageWatchEvent &)> handler)>;

// Follows whole folder trees (a tool's sessions or transcripts) and reports, after the latency,
// which paths changed. Main thread only; the handler runs on the main queue.
class AIUsageFolderWatch final : public AIUsageSlotWatch
{
public:
    using Handler = std::function<void(const AIUsageWatchEvent &)>;

    AIUsageFolderWatch(std::vector<std::string> paths, double latency, Handler handler);

    const std::vector<std::string> &paths() const { return m_paths; }
    double latency() const { return m_latency; }

    // True when the watch runs afterwards. False while none of the paths exists; once one does,
    // the others are followed as they appear.
    bool start();
    void stop() override;
    bool isRunning() const { return m_stream != nullptr; }

    // The starter the token slots use: a started watch, or none.
    static AIUsageWatchStarter starter();

private:
    std::vector<std::string> m_paths;
    double m_latency;
    Handler m_handler;
    std::unique_ptr<FolderTreeWatch> m_stream;
};

// Follows one file that may not exist yet and may be replaced by an atomic save, and calls its
// handler only when the file really changed: it appeared, went, was replaced, or its size or
// modification time moved. Main thread only; the handler runs on the main queue.
class AIUsageFileWatch
{
public:
    struct Stamp
    {
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;

        friend bool operator==(const Stamp &, const Stamp &) = default;
    };

    AIUsageFileWatch(std::filesystem::path url, std::function<void()> handler);
    ~AIUsageFileWatch();

    const std::filesystem::path &url() const { return m_url; }

    // Watches the file's folder, and the file while it exists; the handler is not called.
    // Without the folder nothing is watched.
    void start();
    void stop();
    // Whether the watch works at all: its folder is watched.
    bool isArmed() const { return m_folderSource != nullptr; }
    bool isFileArmed() const { return m_fileSource != nullptr; }
    const std::optional<Stamp> &stamp() const { return m_stamp; }

    // Both run on the main thread only.
    void arm();
    void check();

    static std::optional<Stamp> stampOf(const std::filesystem::path &path);

private:
    std::unique_ptr<FolderTreeWatch> watchOn(const std::string &path);

    std::filesystem::path m_url;
    std::function<void()> m_handler;
    std::unique_ptr<FolderTreeWatch> m_folderSource;
    std::unique_ptr<FolderTreeWatch> m_fileSource;
    std::optional<Stamp> m_stamp;
};

} // namespace tarnwick
