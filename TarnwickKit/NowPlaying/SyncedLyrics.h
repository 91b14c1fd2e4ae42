#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::TarnwickLyrics {

// One line of synced lyrics.
struct Line
{
    double time = 0; // seconds from the start of the track
    std::string text; // possibly empty: a time tag without words

    bool isEmpty() const { return text.empty(); }
    friend bool operator==(const Line &, const Line &) = default;
};

// What a lookup yields: time-stamped lines, plain text, an instrumental mark, or nothing.
struct Content
{
    struct Synced
    {
        std::vector<Line> lines;
        friend bool operator==(const Synced &, const Synced &) = default;
    };
    struct Plain
    {
        std::string text;
        friend bool operator==(const Plain &, const Plain &) = default;
    };
    struct Instrumental
    {
        friend bool operator==(const Instrumental &, const Instrumental &) = default;
    };
    struct None
    {
        friend bool operator==(const None &, const None &) = default;
    };

    std::variant<Synced, Plain, Instrumental, None> value = None {};

    static Content synced(std::vector<Line> lines) { return { Synced { std::move(lines) } }; }
    static Content plain(std::string text) { return { Plain { std::move(text) } }; }
    static Content instrumental() { return { Instrumental {} }; }
    static Content none() { return { None {} }; }

    bool isSynced() const { return std::holds_alternative<Synced>(value); }
    std::vector<Line> lines() const;

    friend bool operator==(const Content &, const Content &) = default;
};

// What a lookup is made for: trimmed title, an artist only when not blank, a duration only
// when above 0.
class Track
{
public:
    Track(std::string_view title, std::optional<std::string_view> artist, std::optional<double> duration);

    const std::string &title() const { return m_title; }
    const std::optional<std::string> &artist() const { return m_artist; }
    const std::optional<double> &duration() const { return m_duration; }

    // Title and artist lower-cased and the rounded duration, joined by "|".
    std::string key() const;
    // A cleaned-up variant for a second lookup; nothing when cleaning changes nothing useful.
    std::optional<Track> cleaned() const;

    friend bool operator==(const Track &, const Track &) = default;

private:
    std::string m_title;
    std::optional<std::string> m_artist;
    std::optional<double> m_duration;
};

// Whole seconds, halves away from zero; nothing for a value that is not finite.
std::optional<long long> roundedSeconds(double seconds);

namespace Parser {

// The lines of an LRC document, sorted by time (ties keep their order).
std::vector<Line> lines(std::string_view text);
// The inside of a time tag as seconds: "mm:ss", "mm:ss.xx" or "mm:ss:xx".
std::optional<double> time(std::string_view tag);

} // namespace Parser

// The index of the last line whose time is not after the playback time.
std::optional<std::size_t> lineIndex(const std::vector<Line> &lines, double time);

} // namespace tarnwick::TarnwickLyrics
