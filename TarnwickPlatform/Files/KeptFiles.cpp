#include <TarnwickPlatform/Files/KeptFiles.h>

#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Runtime/Quitting.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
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
        return "%s could not be read; %s is left as it is and nothing is written over it";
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

// Larger than any list of kept files the program writes: anything more is not its own.
constexpr std::size_t largestUntoldFile = 256 * 1024;

nlohmann::json toJSON(const Kept &kept)
{
    return { { "what", kept.what }, { "where", kept.where.string() },
        { "outcome", static_cast<int>(kept.outcome) }, { "failure", static_cast<int>(kept.failure) },
        { "onlyNewestKept", kept.onlyNewestKept } };
}

template<typename Enum> std::optional<Enum> enumIn(const nlohmann::json &value, Enum last)
{
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0
        || value.get<std::int64_t>() > static_cast<std::int64_t>(last))
        return std::nullopt;
    return static_cast<Enum>(value.get<std::int64_t>());
}

std::optional<Kept> keptFrom(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto what = json.value("what", nlohmann::json());
    const auto where = json.value("where", nlohmann::json());
    const auto outcome = enumIn(json.value("outcome", nlohmann::json()), Kept::Outcome::partlyWrittenAtStart);
    const auto failure = enumIn(json.value("failure", nlohmann::json()), AtomicFile::Failure::other);
    const auto newest = json.value("onlyNewestKept", nlohmann::json());
    if (!what.is_string() || !where.is_string() || !outcome || !failure || !newest.is_number_unsigned())
        return std::nullopt;
    return Kept { what.get<std::string>(), where.get<std::string>(), *outcome, *failure,
        newest.get<std::size_t>() };
}

std::vector<Kept> readUntold(const std::filesystem::path &file)
{
    const auto read = AtomicFile::read(file, largestUntoldFile);
    if (read.status != AtomicFile::LimitedRead::Status::read)
        return {};
    const auto json = nlohmann::json::parse(read.bytes, nullptr, false);
    std::vector<Kept> untold;
    for (const auto &entry : json.is_array() ? json : nlohmann::json::array()) {
        if (auto kept = keptFrom(entry))
            untold.push_back(std::move(*kept));
    }
    return untold;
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

std::filesystem::path untoldFile()
{
    return XdgPaths::applicationSupport() / "tarnwick-pennant" / "untold-kept-files.json";
}

// The end can come from the start-up's signal thread while the main thread says the untold files:
// one at a time, each sees the other's whole work.
std::mutex &untoldFileMutex()
{
    static std::mutex shared;
    return shared;
}

void keepUntold(const std::filesystem::path &file)
{
    std::lock_guard lock(untoldFileMutex());
    auto untold = take();
    if (untold.empty())
        return;
    auto json = nlohmann::json::array();
    for (const auto &kept : readUntold(file))
        json.push_back(toJSON(kept));
    for (const auto &kept : untold) {
        // The next start says itself what became of a change kept for it.
        if (kept.outcome != Kept::Outcome::keptForNextStart)
            json.push_back(toJSON(kept));
    }
    if (json.empty())
        return;
    // A name that is not UTF-8 is kept with its stray bytes replaced, rather than not at all.
    AtomicFile::write(file, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void sayUntold(const std::filesystem::path &file)
{
    std::lock_guard lock(untoldFileMutex());
    // A program already ending would say them to no one: they stay for the next start.
    if (Quitting::hasBegun())
        return;
    const auto untold = readUntold(file);
    std::error_code error;
    std::filesystem::remove(file, error);
    for (const auto &kept : untold)
        say(kept);
}

} // namespace tarnwick::KeptFiles
