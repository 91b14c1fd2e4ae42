#include <TarnwickPlatform/Files/KeptFiles.h>

#include <algorithm>
#include <cstdio>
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
    std::function<void()> listener;
};

Said &said()
{
    static Said shared;
    return shared;
}

const char *journalFormat(Kept::Outcome outcome)
{
    switch (outcome) {
    case Kept::Outcome::copyKept:
        return "%s held what this program cannot read; the file as it was is kept as %s";
    case Kept::Outcome::startedAfresh:
        return "%s could not be read and started afresh; the old file is kept as %s";
    case Kept::Outcome::leftUnreadable:
        return "%s may not be read; %s is left as it is and nothing is written over it";
    case Kept::Outcome::restored:
        return "%s was damaged or gone; what this program held is written back to %s";
    case Kept::Outcome::leftTooLarge:
        return "%s is too large for this program; %s is left as it is and nothing is written over it";
    case Kept::Outcome::notWritten:
        return "%s: a change could not be written to %s before the program ended";
    case Kept::Outcome::keptForNextStart:
        return "%s: a change could not be written before the program ended; it is kept in %s and written at the next start";
    case Kept::Outcome::writtenAtStart:
        return "%s: a change kept when the program last ended is now written to %s";
    case Kept::Outcome::partlyWrittenAtStart:
        return "%s: a change kept when the program last ended met newer changes from another program, which stay; the change is kept as %s";
    }
    return "%s: %s";
}

} // namespace

void say(Kept kept)
{
    std::function<void()> listener;
    {
        std::lock_guard lock(said().mutex);
        if (std::ranges::find(said().kept, kept) != said().kept.end())
            return;
        sd_journal_print(
            LOG_WARNING, journalFormat(kept.outcome), kept.what.c_str(), kept.where.c_str());
        // Also where a journal is not kept, and at quit, when nothing is shown any more.
        std::fputs("tarnwick-pennant: ", stderr);
        std::fprintf(stderr, journalFormat(kept.outcome), kept.what.c_str(), kept.where.c_str());
        std::fputc('\n', stderr);
        said().kept.push_back(std::move(kept));
        listener = said().listener;
    }
    if (listener)
        listener();
}

void setListener(std::function<void()> listener)
{
    std::lock_guard lock(said().mutex);
    said().listener = std::move(listener);
}

std::vector<Kept> take()
{
    std::lock_guard lock(said().mutex);
    return std::exchange(said().kept, {});
}

} // namespace tarnwick::KeptFiles
