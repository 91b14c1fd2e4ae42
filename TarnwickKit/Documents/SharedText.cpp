/*
 * Compares, trims, cuts and splits UTF-8 texts by Unicode's rules instead of by raw bytes. The
 * cheap path comes first: comparing and cutting look for plain ASCII and call ICU only when other
 * bytes are present (a carriage return also sends a cut to ICU). The white space tests walk the
 * bytes in place, while cutting goes through a UTF-16 copy. The one piece of shared state is a
 * break iterator per thread, which is given new text before each use.
 */
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Documents/SharedText.h>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace tarnwick::SharedText {

namespace {

bool isASCII(std::string_view text)
{
    // The cast matters where plain char is signed: a byte from 0x80 up would be negative there and
    // pass the test.
    return std::all_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Creating a break iterator loads rules; each thread keeps one.
icu::BreakIterator &characterIterator()
{
    // The root locale keeps character boundaries the same whatever language the user has chosen.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return *iterator;
}

// Pure ASCII without carriage returns has one character per byte ("\r\n" is one character).
bool isOneCharacterPerByte(std::string_view text)
{
    return isASCII(text) && text.find('\r') == std::string_view::npos;
}

// Composes to NFC, so "e" followed by U+0301 and the single U+00E9 come out as the same bytes.
// When normalizing fails, the text comes back unchanged and is compared by its bytes.
std::string normalized(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto *nfc = icu::Normalizer2::getNFCInstance(status);
    const auto source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const auto result = nfc->normalize(source, status);
    std::string utf8;
    if (U_FAILURE(status))
        return std::string(text);
    result.toUTF8String(utf8);
    return utf8;
}

} // namespace

bool equal(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // ASCII is already in NFC, so two ASCII texts with different bytes cannot become equal.
    if (isASCII(a) && isASCII(b))
        return false;
    return normalized(a) == normalized(b);
}

bool equalTexts(const std::optional<std::string> &a, const std::optional<std::string> &b)
{
    // Two absent texts are equal, but an absent text and an empty one are not.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return equal(*a, *b);
}

bool equalTexts(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    // Passing both ends makes lists of different lengths unequal instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const std::string &x, const std::string &y) { return equal(x, y); });
}

bool equalTexts(const std::optional<std::vector<std::string>> &a,
    const std::optional<std::vector<std::string>> &b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return equalTexts(*a, *b);
}

bool equalTexts(
    const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
        return equal(x.first, y.first) && equal(x.second, y.second);
    });
}

std::string trimmed(std::string_view text)
{
    return UnicodeText::trimmingWhitespaceAndNewlines(text);
}

// Stops at the first character that is not white space: a long note is not copied to be trimmed.
bool isBlank(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t index = 0; index < length;) {
        UChar32 c;
        U8_NEXT(bytes, index, length, c);
        // U8_NEXT gives a negative value for malformed bytes, and those count as content. An empty
        // text skips the loop and is blank.
        if (c < 0 || !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

bool containsWhitespace(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t index = 0; index < length;) {
        UChar32 c;
        U8_NEXT(bytes, index, length, c);
        if (c >= 0 && u_isUWhiteSpace(c))
            return true;
    }
    return false;
}

std::string prefix(std::string_view text, std::size_t limit)
{
    if (isOneCharacterPerByte(text))
        return std::string(text.substr(0, limit));
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    auto &iterator = characterIterator();
    // The iterator refers to this string without owning it, so the string must stay alive and
    // unchanged until the loop is done.
    iterator.setText(unicode);
    // An offset in UTF-16 units, not bytes or characters. It stays 0 for a zero limit; for "e",
    // U+0301, "a" and a limit of 1 it becomes 2, keeping the accent with its letter.
    int32_t end = 0;
    for (std::size_t taken = 0; taken < limit; ++taken) {
        const auto boundary = iterator.next();
        if (boundary == icu::BreakIterator::DONE)
            break;
        end = boundary;
    }
    std::string result;
    unicode.tempSubString(0, end).toUTF8String(result);
    return result;
}

std::string limitedTitle(std::string_view text, std::size_t limit)
{
    // Trimming first keeps leading white space from using up the limit: "  ab" cut to 1 gives "a".
    return prefix(trimmed(text), limit);
}

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A missing separator becomes the text's size, so the last piece is taken and the next
        // start ends the loop. "a,,b" has ends at 1, 2 and 4; the piece from 2 to 2 is empty and
        // left out.
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace tarnwick::SharedText
