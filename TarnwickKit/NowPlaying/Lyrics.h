#pragma once

#include <TarnwickKit/NowPlaying/SyncedLyrics.h>
#include <TarnwickPlatform/Network/HttpClient.h>
#include <TarnwickPlatform/Runtime/Queue.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

// The client of the LRCLIB lyrics service: requests, and the choice of the best record.
namespace LRCLIB {

inline constexpr const char *defaultBaseAddress = "https://lrclib.net/api/";

// One record of the service's answer; a missing key or a null is an absent value.
struct Record
{
    std::optional<std::string> trackName;
    std::optional<std::string> artistName;
    std::optional<double> duration;
    std::optional<bool> instrumental;
    std::optional<std::string> plainLyrics;
    std::optional<std::string> syncedLyrics;

    friend bool operator==(const Record &, const Record &) = default;
};

// A refused request: its HTTP status, or 0 when the answer was not HTTP.
struct Failure
{
    long status = 0;
    friend bool operator==(const Failure &, const Failure &) = default;
};

// Why a request gave no answer: refused by the service, or lost on the way.
using Error = std::variant<Failure, HttpError>;

template<typename Value>
using Outcome = std::variant<Value, Error>;

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// How requests are made: where to, with which user agent, within which time.
struct Session
{
    static constexpr double resourceTimeLimit = 20.0;
    static constexpr double requestTimeLimit = 10.0;

    std::string baseAddress = defaultBaseAddress;
    std::string userAgent;
    // The whole exchange, and the wait for the connection or for the next byte.
    double timeLimit = resourceTimeLimit;
    double idleTimeLimit = requestTimeLimit;
};

// The query text: every byte but the unreserved ones percent-encoded, "+" as "%2B" included.
std::string encodedQuery(const QueryItems &query);

// The records of a JSON array; nothing when the text is not one.
std::optional<std::vector<Record>> decodeRecords(std::string_view json);
std::optional<Record> decodeRecord(std::string_view json);

// 200 gives the body, 404 nothing; every other status is a `Failure`. Blocks its thread.
Outcome<std::optional<std::string>> fetch(const std::string &path, const QueryItems &query,
                                          const Session &session);
Outcome<std::vector<Record>> search(const std::string &title, const std::optional<std::string> &artist,
                                    const Session &session);
std::optional<TarnwickLyrics::Content> choose(const std::vector<Record> &records,
                                              std::optional<double> duration);
// A search, a search with the cleaned track, then an exact request. Blocks its thread.
Outcome<TarnwickLyrics::Content> lyrics(const TarnwickLyrics::Track &track, const Session &session);

} // namespace LRCLIB

namespace TarnwickLyrics {

// The shared, main-thread library of recent lookups: at most 64 answers, first stored first
// evicted, and one fetch per track at a time however many ask.
class Library
{
public:
    static constexpr std::size_t capacity = 64;
    using Completion = std::function<void(const LRCLIB::Outcome<Content> &)>;

    // Starts work off the main thread, as a task of its own.
    using StartTask = std::function<void(std::function<void()>)>;

    static Library &shared();
    // Each fetch is a task of its own, started by `startTask`, so a stalled lookup never holds up
    // another track's; answers come back on the main queue.
    Library(LRCLIB::Session session, StartTask startTask);

    void lyrics(const Track &track, Completion completion);
    std::optional<Content> cached(const Track &track) const;
    void clear();
    std::size_t count() const { return m_cache.size(); }

    static LRCLIB::Session makeSession();
    static std::string userAgent();

private:
    void store(const std::string &key, const Content &content);
    void finish(const std::string &key, const LRCLIB::Outcome<Content> &outcome);

    std::map<std::string, Content> m_cache;
    std::vector<std::string> m_order;
    std::map<std::string, std::vector<Completion>> m_inFlight;
    LRCLIB::Session m_session;
    StartTask m_startTask;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace TarnwickLyrics

} // namespace tarnwick
