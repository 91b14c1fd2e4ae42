#pragma once

#include <TarnwickKit/NowPlaying/Artwork.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/WorkItem.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One shown photo; a photo shown again is a new one, with a new id.
struct PhotoSlideshowPhoto
{
    std::int64_t id = 0;
    std::optional<std::filesystem::path> url; // absent for demo images
    std::shared_ptr<const ArtworkImage> image;

    friend bool operator==(const PhotoSlideshowPhoto &a, const PhotoSlideshowPhoto &b)
    {
        return a.id == b.id;
    }
};

// What one client shows now: idle (nothing, not empty), empty (the folder shows nothing), or a
// photo with the one shown before it.
struct PhotoSlideshowFrame
{
    std::optional<PhotoSlideshowPhoto> current;
    std::optional<PhotoSlideshowPhoto> previous;
    bool isEmpty = false;

    static PhotoSlideshowFrame idle() { return {}; }
    static PhotoSlideshowFrame empty() { return { std::nullopt, std::nullopt, true }; }

    friend bool operator==(const PhotoSlideshowFrame &, const PhotoSlideshowFrame &) = default;
};

// A client's folder, with the bookmark that finds it again after a move.
struct PhotoSlideshowFolder
{
    std::string path;
    std::optional<std::string> bookmark;

    // The folder's own name, as the file manager shows it.
    std::string displayName() const;

    friend bool operator==(const PhotoSlideshowFolder &, const PhotoSlideshowFolder &) = default;
};

// The owner's record of one client.
struct PhotoSlideshowSession
{
    std::optional<PhotoSlideshowFolder> folder;
    std::int64_t minutes = 0;
    double pixels = 0;
    bool running = false;
    std::vector<std::filesystem::path> files;
    WorkItemHandle timer;
    std::optional<Date> shownAt;
    std::vector<std::filesystem::path> history;
    std::int64_t position = -1;
    std::int64_t generation = 0;
    std::int64_t demoIndex = -1;

    explicit PhotoSlideshowSession(std::int64_t startMinutes)
        : minutes(startMinutes)
    {
    }
};

// The pure rules the owner applies to a session.
namespace PhotoSlideshowRules {

inline constexpr std::array<std::int64_t, 5> minuteChoices { 1, 5, 10, 30, 60 };
inline constexpr std::int64_t defaultMinutes = 10;
inline constexpr std::size_t historyLimit = 30;
inline constexpr double overdueDelay = 4;
inline constexpr double maximumTolerance = 5;

struct Delay
{
    double delay = 0;
    double tolerance = 0;

    friend bool operator==(const Delay &, const Delay &) = default;
};

std::int64_t clampedMinutes(std::int64_t minutes);
// Pixels only grow; a requested value that is not a number keeps the stored one.
double grownPixels(double stored, double requested);
Delay timerDelay(std::int64_t minutes, std::optional<Date> shownAt, Date now);
// The wait before the timer fires: the delay, stretched by at most the tolerance to the next
// whole multiple of the tolerance on the clock, so that the timers of every slideshow (and any
// other timer that does the same) wake the program together.
double coalescedWait(const Delay &delay, Date now);
void pushHistory(PhotoSlideshowSession &session, const std::filesystem::path &url);
void removeHistory(PhotoSlideshowSession &session, std::size_t index);
bool canGoBack(const PhotoSlideshowSession &session);
bool canGoForwardInHistory(const PhotoSlideshowSession &session);
// The next demo image of `count`; a session without one takes the owner's next starting point.
std::int64_t nextDemoIndex(
    std::int64_t demoIndex, std::int64_t step, std::int64_t count, std::int64_t &demoStart);
// The files a random pick chooses from: every file but the one shown, unless there is only one.
std::vector<std::filesystem::path> candidates(const std::vector<std::filesystem::path> &files,
    const std::optional<std::filesystem::path> &current);

} // namespace PhotoSlideshowRules

} // namespace tarnwick
