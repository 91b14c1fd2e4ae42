#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finding web and application links in free text, and taking a link apart, as the calendar's
// meeting-link and location rules need it.
namespace tarnwick::LinkDetector {

// One link found in a text: the link to open and where it stands (UTF-8 byte offsets).
struct Match
{
    std::string url;
    std::size_t offset = 0;
    std::size_t length = 0;

    friend bool operator==(const Match &, const Match &) = default;
};

// Every link in the text, in order: "scheme://..." links, the opaque schemes of mail, telephone
// and the call applications ("mailto:", "facetime:"...), "www." hosts and host names with a
// path ("zoom.us/j/1"), the last two as http links. Trailing sentence punctuation and unpaired
// closing brackets are not part of a link.
std::vector<Match> links(std::string_view text);

// A URL taken apart without resolving it; host, path and query items percent-decoded.
struct URLParts
{
    std::string scheme; // as written; empty for a relative reference
    std::optional<std::string> host;
    std::string path;
    std::optional<std::string> query; // as written, without the "?"
};

// None when the text holds characters a URL cannot hold or a malformed percent escape.
std::optional<URLParts> parse(std::string_view url);

struct QueryItem
{
    std::string name;
    std::optional<std::string> value; // none for an item without "="

    friend bool operator==(const QueryItem &, const QueryItem &) = default;
};

// The items of a query, in order, names and values percent-decoded ("+" stays a plus).
std::vector<QueryItem> queryItems(std::string_view query);

} // namespace tarnwick::LinkDetector
