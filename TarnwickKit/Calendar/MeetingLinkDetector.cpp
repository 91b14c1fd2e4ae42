/*
 * Finds links in free text and takes a URL apart, working byte by byte and sharing no state
 * between calls. links() cuts the text into runs of printable ASCII; for each run collectLinks()
 * asks linkStart() where a link begins and trimmedEnd() where it stops, and turns the run's
 * offsets into offsets in the whole text. parse() goes the other way: it checks the whole string
 * first, then peels off scheme, fragment, query and host in that order. Both parse() and
 * queryItems() split before they decode, so an escaped delimiter such as "%2F" or "%26" is not
 * taken for a real one.
 */
#include <TarnwickKit/Calendar/MeetingLinkDetector.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnwick::LinkDetector {

namespace {

// Schemes without "//" that still name a link on their own.
constexpr std::array<std::string_view, 8> opaqueSchemes = {
    "mailto:", "tel:", "facetime:", "facetime-audio:", "msteams:", "zoommtg:", "zoomus:", "webex:"
};
constexpr std::string_view webPrefix = "http://";
constexpr std::string_view trailingPunctuation = ".,;:!?'";
constexpr std::string_view urlPunctuation = "-._~:/?#[]@!$&'()*+,;=%";

bool isAsciiLetter(char c)
{
    // The cast matters here and in the other <cctype> calls: a negative char passed to them is
    // undefined behaviour.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isAsciiAlphanumeric(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool isSchemeCharacter(char c)
{
    return isAsciiAlphanumeric(c) || c == '+' || c == '.' || c == '-';
}
bool isHostCharacter(char c)
{
    return isAsciiAlphanumeric(c) || c == '-';
}

// Bytes that end a run of text that may hold a link: white space, controls, characters that
// quote or bracket links in prose, and anything outside ASCII.
bool endsToken(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7F
        || std::string_view("<>\"`{}|\\^").find(c) != std::string_view::npos;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a))
                   == std::tolower(static_cast<unsigned char>(b));
           });
}

// The offset counts from the start of the token, not of the whole text; collectLinks() adds the
// token's own offset.
struct Start
{
    std::size_t offset;
    bool needsWebPrefix;
};

// "scheme://" whose "://" begins at `at`: the scheme's first letter.
std::optional<std::size_t> schemeBefore(std::string_view token, std::size_t at)
{
    std::size_t start = at;
    while (start > 0 && isSchemeCharacter(token[start - 1]))
        --start;
    while (start < at && !isAsciiLetter(token[start]))
        ++start;
    if (start == at || at + 3 >= token.size())
        return std::nullopt;
    return start;
}

bool isWordStart(std::string_view token, std::size_t at)
{
    // Keeps a scheme or host from being found inside a word: in "hotel:5" the "tel:" follows an
    // "o" and does not count.
    return at == 0 || !isAsciiAlphanumeric(token[at - 1]);
}

// A host name with a dot and a top-level label of two or more letters, then an optional port,
// then a path.
bool isBareHostWithPath(std::string_view text)
{
    // For "zoom.us/j/1" the loop reads the labels "zoom" and "us" and stops at index 7, the slash;
    // more text follows it, so the host is accepted.
    std::size_t index = 0;
    std::size_t labels = 0;
    std::size_t lastLabelStart = 0;
    while (true) {
        const std::size_t start = index;
        while (index < text.size() && isHostCharacter(text[index]))
            ++index;
        // An empty label fails the whole host, so "a..org/x" and "a.org./x" are refused.
        if (index == start)
            return false;
        ++labels;
        lastLabelStart = start;
        if (index < text.size() && text[index] == '.') {
            ++index;
            continue;
        }
        break;
    }
    const std::string_view last = text.substr(lastLabelStart, index - lastLabelStart);
    if (labels < 2 || last.size() < 2 || !std::all_of(last.begin(), last.end(), isAsciiLetter))
        return false;
    if (index < text.size() && text[index] == ':') {
        const std::size_t port = ++index;
        while (index < text.size() && std::isdigit(static_cast<unsigned char>(text[index])))
            ++index;
        if (index == port)
            return false;
    }
    // A slash alone is not enough: "zoom.us/" ends right after it and is refused.
    return index + 1 < text.size() && text[index] == '/';
}

std::optional<Start> linkStart(std::string_view token, std::size_t from)
{
    for (std::size_t at = from; at < token.size(); ++at) {
        if (token.substr(at, 3) == "://") {
            // schemeBefore() knows nothing of `from` and may walk back past it, so a start in text
            // already handled is dropped here.
            if (const auto scheme = schemeBefore(token, at); scheme && *scheme >= from)
                return Start { *scheme, false };
        }
        if (!isWordStart(token, at))
            continue;
        const std::string_view rest = token.substr(at);
        for (const std::string_view scheme : opaqueSchemes) {
            // The scheme alone, such as "mailto:", is not a link; at least one character must
            // follow.
            if (startsWithIgnoringCase(rest, scheme) && rest.size() > scheme.size())
                return Start { at, false };
        }
        if (startsWithIgnoringCase(rest, "www.") && rest.size() > 4)
            return Start { at, true };
        if ((at == 0 || (token[at - 1] != '.' && token[at - 1] != '-' && token[at - 1] != '@'))
            && isBareHostWithPath(rest))
            return Start { at, true };
    }
    return std::nullopt;
}

// The link's end once sentence punctuation and closing brackets it did not open are cut off.
std::size_t trimmedEnd(std::string_view token, std::size_t start, std::size_t end)
{
    const auto unpaired = [&](char open, char close) {
        const std::string_view link = token.substr(start, end - start);
        return std::count(link.begin(), link.end(), close)
            > std::count(link.begin(), link.end(), open);
    };
    // At least one character stays, so the end lies past the start and the loop in collectLinks()
    // moves forward each time.
    while (end > start + 1) {
        const char last = token[end - 1];
        const bool cut = trailingPunctuation.find(last) != std::string_view::npos
            || (last == ')' && unpaired('(', ')')) || (last == ']' && unpaired('[', ']'));
        if (!cut)
            break;
        --end;
    }
    return end;
}

void collectLinks(std::string_view token, std::size_t tokenOffset, std::vector<Match> &matches)
{
    std::size_t from = 0;
    while (const auto start = linkStart(token, from)) {
        // The link is first taken to reach the end of the token; only trailing characters are then
        // cut from it.
        const std::size_t end = trimmedEnd(token, start->offset, token.size());
        const std::string_view text = token.substr(start->offset, end - start->offset);
        matches.push_back(Match {
            (start->needsWebPrefix ? std::string(webPrefix) : std::string()) + std::string(text),
            tokenOffset + start->offset, text.size() });
        from = end;
    }
}

// Gives -1 for anything but a hex digit; callers test for that before they combine two digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool isValidURLText(std::string_view text)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            // Both digits must be present: in "a%4" the sign is at index 1, and 1 + 2 reaches the
            // size, 3, so the text is refused.
            if (index + 2 >= text.size() || hexValue(text[index + 1]) < 0
                || hexValue(text[index + 2]) < 0)
                return false;
            index += 2;
            continue;
        }
        if (!isAsciiAlphanumeric(c) && urlPunctuation.find(c) == std::string_view::npos)
            return false;
    }
    return !text.empty();
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A malformed escape is copied as it stands instead of failing, because queryItems() may
        // be given text that parse() has not checked.
        if (text[index] == '%' && index + 2 < text.size() && hexValue(text[index + 1]) >= 0
            && hexValue(text[index + 2]) >= 0) {
            // "%3a" becomes 3 * 16 + 10 = 58, the colon. The resulting bytes are not checked to be
            // valid UTF-8.
            out.push_back(
                static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2])));
            index += 2;
            continue;
        }
        out.push_back(text[index]);
    }
    return out;
}

std::size_t schemeLength(std::string_view url)
{
    // Zero stands for no scheme; otherwise the length leaves out the colon. "a/b:c" has none,
    // because the slash ends the scan before the colon.
    if (url.empty() || !isAsciiLetter(url.front()))
        return 0;
    std::size_t index = 1;
    while (index < url.size() && isSchemeCharacter(url[index]))
        ++index;
    return index < url.size() && url[index] == ':' ? index : 0;
}

std::string hostOf(std::string_view authority)
{
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // Brackets must be handled before the port, since an IPv6 address has colons of its own:
    // "[::1]:80" gives "::1".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return std::string(
            authority.substr(1, close == std::string_view::npos ? authority.npos : close - 1));
    }
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos)
        authority = authority.substr(0, colon);
    return percentDecoded(authority);
}

} // namespace

std::vector<Match> links(std::string_view text)
{
    std::vector<Match> matches;
    std::size_t index = 0;
    while (index < text.size()) {
        while (index < text.size() && endsToken(text[index]))
            ++index;
        const std::size_t start = index;
        while (index < text.size() && !endsToken(text[index]))
            ++index;
        if (index > start)
            collectLinks(text.substr(start, index - start), start, matches);
    }
    return matches;
}

std::optional<URLParts> parse(std::string_view url)
{
    if (!isValidURLText(url))
        return std::nullopt;
    URLParts parts;
    if (const std::size_t length = schemeLength(url); length > 0) {
        parts.scheme = std::string(url.substr(0, length));
        url.remove_prefix(length + 1);
    }
    // The fragment goes before the query is looked for, because a "?" after "#" belongs to the
    // fragment: "a?b#c?d" has the query "b".
    if (const auto fragment = url.find('#'); fragment != std::string_view::npos)
        url = url.substr(0, fragment);
    if (const auto query = url.find('?'); query != std::string_view::npos) {
        parts.query = std::string(url.substr(query + 1));
        url = url.substr(0, query);
    }
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        const auto pathStart = std::min(url.find('/'), url.size());
        if (std::string host = hostOf(url.substr(0, pathStart)); !host.empty())
            parts.host = std::move(host);
        url.remove_prefix(pathStart);
    }
    parts.path = percentDecoded(url);
    return parts;
}

std::vector<QueryItem> queryItems(std::string_view query)
{
    std::vector<QueryItem> items;
    if (query.empty())
        return items;
    std::size_t start = 0;
    // `<=` lets a trailing "&" yield a last empty item, so "a&" gives two items. The split is at
    // the first "=", so "a=b=c" has the value "b=c", and "a=" has an empty value where "a" has
    // none.
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        if (const auto equals = item.find('='); equals != std::string_view::npos)
            items.push_back({ percentDecoded(item.substr(0, equals)),
                percentDecoded(item.substr(equals + 1)) });
        else
            items.push_back({ percentDecoded(item), std::nullopt });
        start = end + 1;
    }
    return items;
}

} // namespace tarnwick::LinkDetector
