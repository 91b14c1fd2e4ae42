/*
 * Holds the arithmetic and list handling behind the slideshow: timer delays, history, demo order
 * and the choice of files. The rules keep no state of their own and take the current time as an
 * argument. They change only the session or counter passed to them, so the owner decides when each
 * applies.
 */
#include <TarnwickKit/Photos/PhotoSlideshowRecords.h>

#include <algorithm>
#include <cmath>

namespace tarnwick {

std::string PhotoSlideshowFolder::displayName() const
{
    std::filesystem::path folderPath(path);
    // A trailing slash leaves no file name, so "/home/photos/" steps up to "/home/photos" and
    // yields "photos". A bare root has no name and is returned as the path itself.
    if (!folderPath.has_filename() && folderPath.has_parent_path()
        && folderPath != folderPath.root_path())
        folderPath = folderPath.parent_path();
    const auto name = folderPath.filename().string();
    return name.empty() ? path : name;
}

namespace PhotoSlideshowRules {

std::int64_t clampedMinutes(std::int64_t minutes)
{
    return std::max<std::int64_t>(1, minutes);
}

double grownPixels(double stored, double requested)
{
    return requested > stored ? requested : stored;
}

Delay timerDelay(std::int64_t minutes, std::optional<Date> shownAt, Date now)
{
    const double interval = static_cast<double>(minutes) * 60;
    const double elapsed = shownAt ? now.secondsSince(*shownAt) : 0;
    // Ten minutes with 240 seconds gone leaves 360, and the tolerance of 36 is capped at 5. An
    // overdue photo waits 4 seconds with a tolerance of 0.4.
    const double delay = elapsed < interval ? interval - elapsed : overdueDelay;
    return { delay, std::min(delay * 0.1, maximumTolerance) };
}

double coalescedWait(const Delay &delay, Date now)
{
    if (!(delay.tolerance > 0))
        return delay.delay;
    const double due = now.secondsSince1970 + delay.delay;
    // At 1002 with a delay of 60 and a tolerance of 5, the due time 1062 rounds up to 1065 and the
    // wait is 63. The clamp below keeps rounding errors inside the promised range.
    const double grouped = std::ceil(due / delay.tolerance) * delay.tolerance;
    return std::clamp(grouped - now.secondsSince1970, delay.delay, delay.delay + delay.tolerance);
}

void pushHistory(PhotoSlideshowSession &session, const std::filesystem::path &url)
{
    // At position 1 of four entries the first two are kept, and the new one becomes the third, at
    // position 2.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(0, session.position + 1));
    if (kept < session.history.size())
        session.history.resize(kept);
    session.history.push_back(url);
    if (session.history.size() > historyLimit)
        session.history.erase(session.history.begin(),
            session.history.end() - static_cast<std::ptrdiff_t>(historyLimit));
    session.position = static_cast<std::int64_t>(session.history.size()) - 1;
}

void removeHistory(PhotoSlideshowSession &session, std::size_t index)
{
    if (index >= session.history.size())
        return;
    session.history.erase(session.history.begin() + static_cast<std::ptrdiff_t>(index));
    // Removing the only entry brings the position to -1, the value a new session starts with.
    session.position
        = std::min(session.position, static_cast<std::int64_t>(session.history.size()) - 1);
}

bool canGoBack(const PhotoSlideshowSession &session)
{
    return session.position > 0;
}

bool canGoForwardInHistory(const PhotoSlideshowSession &session)
{
    return session.position + 1 < static_cast<std::int64_t>(session.history.size());
}

std::int64_t nextDemoIndex(
    std::int64_t demoIndex, std::int64_t step, std::int64_t count, std::int64_t &demoStart)
{
    if (demoIndex < 0)
        return demoStart++ % count;
    // A remainder keeps the sign of its left side, so `count` is added before the second one: from
    // 0, a step of -1 among three gives 2.
    return ((demoIndex + step) % count + count) % count;
}

std::vector<std::filesystem::path> candidates(const std::vector<std::filesystem::path> &files,
    const std::optional<std::filesystem::path> &current)
{
    // A lone file is returned even when it is on show, so there is still something to pick.
    if (files.size() < 2)
        return files;
    std::vector<std::filesystem::path> others;
    std::copy_if(files.begin(), files.end(), std::back_inserter(others),
        [&](const auto &file) { return !current || file != *current; });
    return others;
}

} // namespace PhotoSlideshowRules

} // namespace tarnwick
