#include <TarnwickPlatform/Files/KeptFiles.h>

#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <utility>

namespace tarnwick::KeptFiles {

namespace {

struct Said
{
    std::mutex mutex;
    std::vector<Kept> kept;
};

Said &said()
{
    static Said shared;
    return shared;
}

} // namespace

void say(Kept kept)
{
    if (kept.startedAfresh)
        sd_journal_print(LOG_WARNING,
            "%s could not be read and started afresh; the old file is kept as %s",
            kept.what.c_str(), kept.where.c_str());
    else
        sd_journal_print(LOG_WARNING,
            "%s held what this program cannot read; the file as it was is kept as %s",
            kept.what.c_str(), kept.where.c_str());
    std::lock_guard lock(said().mutex);
    said().kept.push_back(std::move(kept));
}

std::vector<Kept> take()
{
    std::lock_guard lock(said().mutex);
    return std::exchange(said().kept, {});
}

} // namespace tarnwick::KeptFiles
