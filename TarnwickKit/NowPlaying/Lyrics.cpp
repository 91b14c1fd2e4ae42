/*
 * Finds the lyrics of a track at the LRCLIB service and keeps the answers. Library::lyrics answers
 * from its cache, joins a fetch already running for the same key, or starts a new one. That fetch
 * runs LRCLIB::lyrics on its own task, which searches, lets choose pick from the records and tries
 * an exact request last. The outcome then goes back to the main queue, where finish stores it and
 * calls everyone who waited. Library's maps have no lock, so its methods belong on the main
 * thread; the LRCLIB functions keep no state of their own.
 */
#include <TarnwickKit/NowPlaying/Lyrics.h>

#include <TarnwickKit/Foundation/PercentEncoding.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "0"
#endif

namespace tarnwick {

namespace {

constexpr long statusOK = 200;
constexpr long statusNotFound = 404;
constexpr double closeSyncedDistance = 3.0;
constexpr double nearSyncedDistance = 6.0;
constexpr double instrumentalDistance = 3.0;
constexpr double plainDistance = 15.0;
constexpr const char *applicationName = "Tarnwick";
constexpr const char *familyAddress = "https://hollowmarsh.app";

std::string percentEncoded(std::string_view text)
{
    return PercentEncoding::encoded(text, PercentEncoding::unreservedMarks);
}

// A present key must hold its type; null counts as absent.
template<typename Value>
bool readField(const nlohmann::json &object, const char *key, std::optional<Value> &into)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if constexpr (std::is_same_v<Value, std::string>) {
        if (!found->is_string())
            return false;
    } else if constexpr (std::is_same_v<Value, bool>) {
        if (!found->is_boolean())
            return false;
    } else {
        // Integers and fractions both pass, so a duration of 215 reads as well as 215.5.
        if (!found->is_number())
            return false;
    }
    into = found->get<Value>();
    return true;
}

std::optional<LRCLIB::Record> recordFrom(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    LRCLIB::Record record;
    // One field of the wrong type rejects the whole record, and through decodeRecords the whole
    // array with it.
    const bool valid = readField(object, "trackName", record.trackName)
        && readField(object, "artistName", record.artistName) && readField(object, "duration", record.duration)
        && readField(object, "instrumental", record.instrumental)
        && readField(object, "plainLyrics", record.plainLyrics)
        && readField(object, "syncedLyrics", record.syncedLyrics);
    return valid ? std::optional(record) : std::nullopt;
}

double distance(const LRCLIB::Record &record, std::optional<double> duration)
{
    // An unknown length on either side counts as a perfect match: such a record passes every limit
    // in choose and ranks ahead of one that is 1 s off.
    if (!duration || !record.duration)
        return 0;
    return std::abs(*duration - *record.duration);
}

struct Candidate
{
    std::vector<TarnwickLyrics::Line> lines;
    double distance;
};

std::vector<Candidate> syncedCandidates(const std::vector<LRCLIB::Record> &records, std::optional<double> duration)
{
    std::vector<Candidate> candidates;
    for (const auto &record : records) {
        if (!record.syncedLyrics || record.syncedLyrics->empty())
            continue;
        auto lines = TarnwickLyrics::Parser::lines(*record.syncedLyrics);
        // Text that parses to nothing but empty lines is no candidate, which leaves choose free to
        // fall through to an instrumental or plain record.
        if (std::ranges::any_of(lines, [](const auto &line) { return !line.isEmpty(); }))
            candidates.push_back({ std::move(lines), distance(record, duration) });
    }
    return candidates;
}

// The nearest candidate within the limit, the earliest on a tie.
const Candidate *nearest(const std::vector<Candidate> &candidates, double limit)
{
    const Candidate *best = nullptr;
    for (const auto &candidate : candidates) {
        if (candidate.distance <= limit && (!best || candidate.distance < best->distance))
            best = &candidate;
    }
    return best;
}

// Null when the outcome holds a value. The pointer refers into the outcome, so it is valid only as
// long as that lives.
template<typename Value>
const LRCLIB::Error *errorOf(const LRCLIB::Outcome<Value> &outcome)
{
    return std::get_if<LRCLIB::Error>(&outcome);
}

// The exact request; any failure of it gives no lyrics.
TarnwickLyrics::Content exactLyrics(const TarnwickLyrics::Track &track, const LRCLIB::Session &session)
{
    // The exact request needs both a length in whole seconds and an artist; without either one
    // nothing is sent.
    const auto seconds = track.duration() ? TarnwickLyrics::roundedSeconds(*track.duration()) : std::nullopt;
    if (!seconds || !track.artist())
        return TarnwickLyrics::Content::none();
    const auto body = LRCLIB::fetch("get", { { "track_name", track.title() }, { "artist_name", *track.artist() },
                                             { "duration", std::to_string(*seconds) } }, session);
    // Two layers to unwrap: the pointer is null when fetch ended in an error, and the optional
    // behind it is empty after a 404.
    const auto *text = std::get_if<std::optional<std::string>>(&body);
    const auto record = text && *text ? LRCLIB::decodeRecord(**text) : std::nullopt;
    const auto content = record ? LRCLIB::choose({ *record }, track.duration()) : std::nullopt;
    return content.value_or(TarnwickLyrics::Content::none());
}

} // namespace

namespace LRCLIB {

std::string encodedQuery(const QueryItems &query)
{
    std::string result;
    for (const auto &[name, value] : query) {
        if (!result.empty())
            result += '&';
        // Names and values are encoded before they are joined, so an & or = inside a title cannot
        // be taken for a separator: { a, 1 } and { b, x&y } give a=1&b=x%26y.
        result += percentEncoded(name) + "=" + percentEncoded(value);
    }
    return result;
}

std::optional<std::vector<Record>> decodeRecords(std::string_view json)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an array
    // and so ends in the same return.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_array())
        return std::nullopt;
    std::vector<Record> records;
    for (const auto &element : parsed) {
        auto record = recordFrom(element);
        if (!record)
            return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

std::optional<Record> decodeRecord(std::string_view json)
{
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    return parsed.is_discarded() ? std::nullopt : recordFrom(parsed);
}

Outcome<std::optional<std::string>> fetch(const std::string &path, const QueryItems &query, const Session &session)
{
    HttpRequest request;
    request.url = session.baseAddress + path + "?" + encodedQuery(query);
    request.headers = { { "User-Agent", session.userAgent } };
    request.timeout = session.timeLimit;
    request.idleTimeout = session.idleTimeLimit;
    auto result = HttpClient::perform(request);
    // An answer that was not HTTP is reported as status 0; other transport errors pass through
    // unchanged.
    if (const auto *error = std::get_if<HttpError>(&result))
        return *error == HttpError::badResponse ? Error(Failure { 0 }) : Error(*error);
    auto &response = std::get<HttpResponse>(result);
    if (response.status == statusOK)
        return std::optional(std::move(response.body));
    if (response.status == statusNotFound)
        return std::optional<std::string>();
    return Error(Failure { response.status });
}

Outcome<std::vector<Record>> search(const std::string &title, const std::optional<std::string> &artist,
                                    const Session &session)
{
    QueryItems query { { "track_name", title } };
    if (artist)
        query.emplace_back("artist_name", *artist);
    auto body = fetch("search", query, session);
    if (const auto *error = errorOf(body))
        return *error;
    const auto &text = std::get<std::optional<std::string>>(body);
    // A 404 and a body that does not decode both count as an empty result, so lyrics goes on to
    // its next attempt instead of stopping with an error.
    return text ? decodeRecords(*text).value_or(std::vector<Record> {}) : std::vector<Record> {};
}

// Picks by kind first and by length second: synced text up to 6 s off, then an instrumental mark
// up to 3 s off, then plain text up to 15 s off. For a 200 s track, a 207 s record with only
// synced text is passed over, while the plain text of a 210 s record is accepted. Synced text goes
// to the nearest record; the other two kinds take the first that fits, in the order of the
// service's answer.
std::optional<TarnwickLyrics::Content> choose(const std::vector<Record> &records, std::optional<double> duration)
{
    const auto candidates = syncedCandidates(records, duration);
    for (const double limit : { closeSyncedDistance, nearSyncedDistance }) {
        if (const auto *best = nearest(candidates, limit))
            return TarnwickLyrics::Content::synced(best->lines);
    }
    for (const auto &record : records) {
        // Comparing the optional with true makes an absent mark count as not instrumental.
        if (record.instrumental == true && distance(record, duration) <= instrumentalDistance)
            return TarnwickLyrics::Content::instrumental();
    }
    for (const auto &record : records) {
        if (distance(record, duration) <= plainDistance && record.plainLyrics && !record.plainLyrics->empty())
            return TarnwickLyrics::Content::plain(*record.plainLyrics);
    }
    return std::nullopt;
}

Outcome<TarnwickLyrics::Content> lyrics(const TarnwickLyrics::Track &track, const Session &session)
{
    const auto found = search(track.title(), track.artist(), session);
    // An error ends the lookup at once, because a service that could not be reached says nothing
    // about whether lyrics exist. Only an empty choice leads on to the next attempt.
    if (const auto *error = errorOf(found))
        return *error;
    if (auto content = choose(std::get<std::vector<Record>>(found), track.duration()))
        return *content;
    const auto cleaned = track.cleaned();
    if (cleaned) {
        const auto again = search(cleaned->title(), cleaned->artist(), session);
        if (const auto *error = errorOf(again))
            return *error;
        if (auto content = choose(std::get<std::vector<Record>>(again), cleaned->duration()))
            return *content;
    }
    // The track's own title and artist are preferred here; the cleaned track is used only when the
    // original has no artist and cleaning supplied one.
    if (track.artist())
        return exactLyrics(track, session);
    if (cleaned && cleaned->artist())
        return exactLyrics(*cleaned, session);
    return TarnwickLyrics::Content::none();
}

} // namespace LRCLIB

namespace TarnwickLyrics {

Library &Library::shared()
{
    // A detached thread per fetch: one blocked on the network is left behind at the program's end.
    static Library library(
        makeSession(), [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
    return library;
}

Library::Library(LRCLIB::Session session, StartTask startTask)
    : m_session(std::move(session)), m_startTask(std::move(startTask))
{
}

LRCLIB::Session Library::makeSession()
{
    LRCLIB::Session session;
    session.userAgent = userAgent();
    return session;
}

std::string Library::userAgent()
{
    return std::string(applicationName) + " " + TARNWICK_VERSION + " (" + familyAddress + ")";
}

void Library::lyrics(const Track &track, Completion completion)
{
    const auto key = track.key();
    if (const auto found = m_cache.find(key); found != m_cache.end()) {
        // A cached answer is delivered before this call returns, whereas a fetched one comes later
        // from the main queue. Callers have to cope with both.
        completion(found->second);
        return;
    }
    auto &waiting = m_inFlight[key];
    waiting.push_back(std::move(completion));
    // Only the first to ask for a key starts the fetch; later ones just join the list that finish
    // will empty.
    if (waiting.size() > 1)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // The task works on copies of the track and session and never touches the library. The
    // captured this is used only on the main queue, after m_alive has shown that the library still
    // exists.
    m_startTask([this, alive, track, key, session = m_session] {
        auto outcome = LRCLIB::lyrics(track, session);
        Queue::main().async([this, alive, key, outcome = std::move(outcome)] {
            if (alive.lock())
                finish(key, outcome);
        });
    });
}

void Library::finish(const std::string &key, const LRCLIB::Outcome<Content> &outcome)
{
    // Errors are not stored, so the next request for the track tries the network again.
    if (const auto *content = std::get_if<Content>(&outcome))
        store(key, *content);
    // The list is taken out and its entry erased before any completion runs. A completion that
    // asks for the same track again after an error therefore starts a new fetch, instead of
    // joining a list that has already been served.
    const auto waiting = std::move(m_inFlight[key]);
    m_inFlight.erase(key);
    for (const auto &completion : waiting)
        completion(outcome);
}

std::optional<Content> Library::cached(const Track &track) const
{
    const auto found = m_cache.find(track.key());
    return found == m_cache.end() ? std::nullopt : std::optional(found->second);
}

// Fetches under way are not cancelled: they still call their completions and store their answers.
void Library::clear()
{
    m_cache.clear();
    m_order.clear();
}

void Library::store(const std::string &key, const Content &content)
{
    // m_order holds each cached key exactly once. Storing a key again replaces its content but
    // keeps its place in the eviction order.
    if (!m_cache.contains(key))
        m_order.push_back(key);
    m_cache[key] = content;
    // The 65th key pushes out the one at the front. The cache entry goes first, since the key is
    // read from m_order.
    while (m_order.size() > capacity) {
        m_cache.erase(m_order.front());
        m_order.erase(m_order.begin());
    }
}

} // namespace TarnwickLyrics

} // namespace tarnwick
