/*
 * Cleans the ping host and carries it through JSON. cleanedHost() trims, lower-cases, strips
 * brackets and then checks, in that order. The constructors and fromJSON() go through it and fall
 * back to the default host, while toJSON() writes the field as it stands.
 */
#include <TarnwickBarCore/Settings/BarJSON.h>
#include <TarnwickBarCore/Settings/BarPingOptions.h>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tarnwick {

namespace {

constexpr const char *hostKey = "host";
// Compared with the size in bytes once the brackets are gone; an accepted host is plain ASCII, so
// bytes and characters agree.
constexpr std::size_t maximumHostLength = 253;
// Has no capitals because the text is lower-cased before the check; the colon admits IPv6
// addresses.
constexpr std::string_view hostCharacters = "abcdefghijklmnopqrstuvwxyz0123456789.-:";

// White space and newlines as the platform's character set of that name has them.
bool isWhiteSpaceOrNewline(UChar32 character)
{
    if (character == 0x09 || (character >= 0x0A && character <= 0x0D) || character == 0x85)
        return true;
    const auto type = u_charType(character);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Unicode-aware: a pasted host may carry no-break spaces at its ends.
std::string trimmedLowercased(std::string_view text)
{
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && isWhiteSpaceOrNewline(unicode.char32At(start)))
        start = unicode.moveIndex32(start, 1);
    // The end lies one past the last kept character, so the one before it is tested, in steps of
    // whole code points that never split a surrogate pair.
    while (end > start && isWhiteSpaceOrNewline(unicode.char32At(unicode.moveIndex32(end, -1))))
        end = unicode.moveIndex32(end, -1);
    auto trimmed = icu::UnicodeString(unicode, start, end - start);
    std::string result;
    // The root locale keeps the result the same in every language; Turkish rules would turn "I"
    // into a dotless i, which the check refuses.
    trimmed.toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

// Makes "::1" of "[::1]"; a lone bracket stays and is refused by the check.
std::string_view withoutBrackets(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return text.substr(1, text.size() - 2);
    return text;
}

bool isAcceptableHost(std::string_view host)
{
    return !host.empty() && host.size() <= maximumHostLength && host.front() != '-'
        && host.front() != '.' && host.find("..") == std::string_view::npos
        && host.find_first_not_of(hostCharacters) == std::string_view::npos;
}

} // namespace

BarPingOptions::BarPingOptions() : BarPingOptions(defaultHost) { }

BarPingOptions::BarPingOptions(std::string_view host)
    : host(cleanedHost(host).value_or(std::string(defaultHost)))
{
}

std::optional<std::string> BarPingOptions::cleanedHost(std::string_view text)
{
    const auto lowered = trimmedLowercased(text);
    const auto host = withoutBrackets(lowered);
    if (!isAcceptableHost(host))
        return std::nullopt;
    // The host only views the local lowered text, so it must be copied out.
    return std::string(host);
}

std::optional<BarPingOptions> BarPingOptions::fromJSON(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto host = BarJSON::text(BarJSON::member(json, hostKey));
    return host ? BarPingOptions(*host) : BarPingOptions();
}

nlohmann::ordered_json BarPingOptions::toJSON() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[hostKey] = host;
    return json;
}

} // namespace tarnwick
