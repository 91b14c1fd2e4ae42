/*
 * Turns JSON text into a tree and back, and reads, compares and merges such trees. Parsing feeds
 * library events to a builder that hangs each value on the container currently open; a number the
 * library would print differently becomes a binary node with a private subtype that holds its
 * text. The encoder and the numeric readers both recognise that node, so a tree must be written by
 * encode() and its numbers read by number() or integer(). The merge walks three trees together,
 * with a null standing for whatever one side lacks, and reports clashes through a flag passed down
 * the recursion.
 */
#include <TarnwickKit/Documents/SharedJSON.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarnwick::SharedJSON {

namespace {

// Marks a binary node as a number kept as its text; JSON text never yields binary nodes itself.
constexpr std::uint64_t numberTextSubtype = 0x6E756D;

bool isNumberText(const JSON &json)
{
    // The order matters: get_binary() throws on a node of another type, so is_binary() has to come
    // first. A binary node with no subtype, or with another one, is not a number.
    return json.is_binary() && json.get_binary().has_subtype()
        && json.get_binary().subtype() == numberTextSubtype;
}

std::string_view numberText(const JSON &json)
{
    const auto &bytes = json.get_binary();
    // The view points into the node's own bytes, so it may be used only while the node lives
    // unchanged.
    return { reinterpret_cast<const char *>(bytes.data()), bytes.size() };
}

// Deeper text is refused: copying, comparing and writing a tree recurse once per level, and
// documents nest a few levels at most.
constexpr std::size_t deepestNesting = 512;

// Builds the tree from the parser's events, keeping the text of numbers the writer would change.
class TreeBuilder
{
public:
    using number_integer_t = JSON::number_integer_t;
    using number_unsigned_t = JSON::number_unsigned_t;
    using number_float_t = JSON::number_float_t;
    using string_t = JSON::string_t;
    using binary_t = JSON::binary_t;

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    // The test is whether the library's own output equals the source text. 1.5 prints as 1.5 and
    // stays a plain float, while 1.10 would print as 1.1 and 1e2 as 100.0, so those are kept as
    // text. An integer too big for 64 bits also arrives here as a float and fails the comparison.
    bool number_float(number_float_t value, const string_t &text)
    {
        JSON number(value);
        return add(number.dump() == text ? std::move(number) : numberWithText(text));
    }
    bool string(string_t &value) { return add(std::move(value)); }
    bool binary(binary_t &) { return false; }
    bool start_object(std::size_t) { return open(JSON::object()); }
    bool key(string_t &key)
    {
        // One key is enough for any depth: the value that follows uses it in place() before a
        // nested object can bring its own.
        m_key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JSON::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        // Returning false ends the parse, which makes sax_parse() return false and parse() give
        // nothing.
        return false;
    }

    JSON root;

private:
    // Containers on the stack are only ever the last element added to their parent, so the
    // pointers stay valid until they are closed.
    JSON *place(JSON value)
    {
        // With nothing open this is the outermost value, so it becomes the root itself.
        if (m_open.empty()) {
            root = std::move(value);
            return &root;
        }
        JSON &parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key finds the slot it filled before, and the assignment replaces that value,
        // so the last one wins.
        JSON &slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }
    bool add(JSON value)
    {
        place(std::move(value));
        return true;
    }
    bool open(JSON container)
    {
        // The size is the number of containers already open, so the 512th nested container is
        // accepted and the 513th stops the parse.
        if (m_open.size() >= deepestNesting)
            return false;
        // The container is placed before it is pushed, because place() takes the top of the stack
        // as the parent. What is pushed is the address inside the tree, so later children go
        // straight into their final home.
        m_open.push_back(place(std::move(container)));
        return true;
    }
    bool close()
    {
        m_open.pop_back();
        return true;
    }

    // The open containers from the outermost to the innermost; the last one receives the next
    // value.
    std::vector<JSON *> m_open;
    string_t m_key;
};

// Escapes as the documents want it: quotes, backslashes, control characters and "/"; other
// text stays UTF-8, an invalid sequence becoming U+FFFD. By hand, because a library serializer
// per string cost 0.74 million instructions of the 0.83 million that encoding a 60-item to-do
// document took; now 0.26 million, and one read-modify-write on tmpfs went from 576 to 319 µs.
// What needs no escape is copied a run at a time, so a long note costs one pass and few appends.
void writeString(std::string_view text, std::string &out)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t runStart = 0;
    // Copies the bytes from runStart up to `at`, which may be none. It does not move runStart, so
    // whoever calls it mid-text sets the start of the next run afterwards. For a/b the slash at
    // index 1 ends the run "a", runStart becomes 2, and the final call adds "b".
    const auto endRun = [&](std::int32_t at) {
        out.append(text.substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(at - runStart)));
    };
    out += '"';
    for (std::int32_t index = 0; index < length;) {
        const std::uint8_t c = bytes[index];
        if (c >= 0x80) {
            const std::int32_t start = index;
            UChar32 codePoint;
            // U8_NEXT advances index past the sequence, valid or not, so the loop always moves on.
            // A valid character just stays in the current run; a negative code point means the
            // bytes are ill-formed, and they are left out by starting the next run after them.
            U8_NEXT(bytes, index, length, codePoint);
            if (codePoint < 0) {
                endRun(start);
                out += replacement;
                runStart = index;
            }
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
            ++index;
            continue;
        }
        endRun(index);
        runStart = ++index;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0x0F];
        }
    }
    endRun(length);
    out += '"';
}

void writeInteger(auto number, std::string &out)
{
    // The longest 64-bit values, signed or unsigned, take 20 characters, so to_chars() cannot run
    // out of room.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, end);
}

// Appends to `out` as it walks the tree and returns false at the first value that has no JSON
// form. By then `out` holds a partial text, which the caller has to discard, as encode() does.
bool write(const JSON &json, std::string &out)
{
    switch (json.type()) {
    case JSON::value_t::object: {
        out += '{';
        bool first = true;
        // The library's default object type is an ordered map, so this loop alone gives the
        // ascending keys.
        for (const auto &[key, value] : json.get_ref<const JSON::object_t &>()) {
            if (!first)
                out += ',';
            first = false;
            writeString(key, out);
            out += ':';
            if (!write(value, out))
                return false;
        }
        out += '}';
        return true;
    }
    case JSON::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &element : json) {
            if (!first)
                out += ',';
            first = false;
            if (!write(element, out))
                return false;
        }
        out += ']';
        return true;
    }
    case JSON::value_t::string:
        writeString(json.get_ref<const std::string &>(), out);
        return true;
    case JSON::value_t::binary:
        // Bytes that are not a kept number have no JSON form, so the whole encoding fails instead
        // of dropping them.
        if (!isNumberText(json))
            return false;
        out += numberText(json);
        return true;
    case JSON::value_t::number_float:
        // The library would print NaN and the infinities as null, which would silently turn a
        // number into an absent value.
        if (!std::isfinite(json.get<double>()))
            return false;
        out += json.dump();
        return true;
    case JSON::value_t::number_integer:
        writeInteger(json.get<std::int64_t>(), out);
        return true;
    case JSON::value_t::number_unsigned:
        writeInteger(json.get<std::uint64_t>(), out);
        return true;
    // Null and the booleans end up here.
    default:
        out += json.dump();
        return true;
    }
}

// Reads exactly `count` decimal digits and nothing else: a sign, a space or a text that ends too
// soon gives nothing. Leading zeros are fine, so "05" is 5.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count)
{
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2;
    // Division truncates towards zero, so a negative year is shifted by 399 first to round down:
    // -1 belongs to era -1, as its year 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 and
    // so on.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day zero to 1970-01-01. That date
    // counts as year 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The month has to be 1 to 12 already, as it indexes the table. Century years are leap only when
// divisible by 400: February has 28 days in 1900 and 29 in 2000.
int daysInMonth(int year, int month)
{
    static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// "Z", "+HH:MM" or "+HHMM" (or "-"), as seconds east of UTC.
std::optional<int> zoneOffset(std::string_view zone)
{
    if (zone == "Z")
        return 0;
    if (zone.size() != 5 && zone.size() != 6)
        return std::nullopt;
    if (zone[0] != '+' && zone[0] != '-')
        return std::nullopt;
    if (zone.size() == 6 && zone[3] != ':')
        return std::nullopt;
    // The hours follow the sign and the minutes are the last two characters, with or without the
    // colon: +02:00 gives 7200 and -0530 gives -19800.
    const auto hours = digits(zone, 1, 2);
    const auto minutes = digits(zone, zone.size() - 2, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    const int seconds = *hours * 3600 + *minutes * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

} // namespace

std::optional<JSON> parse(std::string_view text)
{
    TreeBuilder builder;
    try {
        // The last two arguments demand that nothing but whitespace follows the value and that
        // comments count as errors.
        if (!JSON::sax_parse(
                text.begin(), text.end(), &builder, JSON::input_format_t::json, true, false))
            return std::nullopt;
    } catch (const JSON::exception &) {
        return std::nullopt;
    }
    return std::move(builder.root);
}

// All or nothing: one value that cannot be written anywhere in the tree discards the whole text.
std::optional<std::string> encode(const JSON &json)
{
    std::string out;
    if (!write(json, out))
        return std::nullopt;
    return out;
}

JSON numberWithText(std::string_view text)
{
    // The text is not checked here, and write() puts it out without quotes or escapes, so the
    // caller has to pass a valid JSON number.
    return JSON::binary(
        JSON::binary_t::container_type(text.begin(), text.end()), numberTextSubtype);
}

std::optional<double> number(const JSON &json)
{
    if (json.is_number())
        return json.get<double>();
    if (!isNumberText(json))
        return std::nullopt;
    const auto text = numberText(json);
    double value = 0;
    // The whole text has to be consumed, so a number followed by anything else is no number, and
    // neither is one beyond the range of a double.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> integer(const JSON &json)
{
    if (json.is_number_integer() && !json.is_number_unsigned())
        return json.get<std::int64_t>();
    // The parser stores integers without a minus sign as unsigned, so this is the usual branch for
    // them. Values above 2^63 - 1 are refused, since the cast would make them negative.
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    const auto value = number(json);
    // 2^63 itself is the first double past the range.
    constexpr double limit = 9223372036854775808.0;
    // Floats and kept texts are accepted when they are whole, so 1e2 gives 100 and 1.5 gives
    // nothing. The bounds are checked before the cast because converting a double out of range is
    // undefined; -2^63 itself fits, hence the uneven comparisons.
    if (!value || !std::isfinite(*value) || std::trunc(*value) != *value || *value < -limit
        || *value >= limit)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<std::string> string(const JSON &json)
{
    if (!json.is_string())
        return std::nullopt;
    return json.get<std::string>();
}

std::optional<bool> boolean(const JSON &json)
{
    if (!json.is_boolean())
        return std::nullopt;
    return json.get<bool>();
}

std::optional<UUID> uuid(const JSON &json)
{
    if (!json.is_string())
        return std::nullopt;
    return UUID::fromString(json.get_ref<const std::string &>());
}

// Any numeric form works, including a kept text, because the value comes through number().
std::optional<Date> date(const JSON &json)
{
    const auto seconds = number(json);
    if (!seconds)
        return std::nullopt;
    return Date::fromReferenceSeconds(*seconds);
}

JSON dateValue(Date date)
{
    return date.referenceSeconds();
}

std::optional<std::vector<std::string>> strings(const JSON &json)
{
    if (!json.is_array())
        return std::nullopt;
    // An empty array gives an empty list, which differs from the nothing returned for a wrong type
    // or a single element that is not a text.
    std::vector<std::string> texts;
    for (const auto &element : json) {
        if (!element.is_string())
            return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

std::optional<std::map<std::string, std::string>> stringMap(const JSON &json)
{
    if (!json.is_object())
        return std::nullopt;
    std::map<std::string, std::string> texts;
    for (const auto &[key, value] : json.items()) {
        if (!value.is_string())
            return std::nullopt;
        texts.emplace(key, value.get<std::string>());
    }
    return texts;
}

namespace {

// Dates pass through seconds since 1970 and back, which may move a number read by its last
// bit; that is no loss.
bool sameNumber(double written, double read)
{
    constexpr double lastBits = 1e-12;
    // The tolerance grows with the numbers: around 730000000 it is about 0.0007. Plain equality
    // comes first because equal infinities subtract to NaN, which would fail the second test.
    return written == read
        || std::abs(written - read) <= lastBits * std::max(std::abs(written), std::abs(read));
}

bool coversScalar(const JSON &written, const JSON &read)
{
    // Integers are compared exactly, before the tolerance can apply; 2000000000000 and
    // 2000000000001 would otherwise pass as the same.
    if (read.is_number_integer() && written.is_number_integer())
        return read == written;
    // From here an integer, a float and a kept text are interchangeable, so 1, 1.0 and 1.00 match.
    // A number read that was written as something else is not covered.
    if (const auto readNumber = number(read)) {
        const auto writtenNumber = number(written);
        return writtenNumber && sameNumber(*writtenNumber, *readNumber);
    }
    if (read.is_string() && written.is_string()) {
        if (read == written)
            return true;
        // Texts that differ still match when both parse as the same UUID. The check on readID
        // keeps two ordinary texts, both giving nothing, from counting as equal.
        const auto readID = uuid(read);
        return readID && readID == uuid(written);
    }
    return read == written;
}

} // namespace

// The relation runs one way, from `read` to `written`, so swapping the arguments changes the
// answer. It recurses through objects and arrays and leaves the rest to coversScalar().
bool covers(const JSON &written, const JSON &read)
{
    if (read.is_null())
        return true;
    if (read.is_object()) {
        if (!written.is_object())
            return false;
        for (const auto &[key, value] : read.get_ref<const JSON::object_t &>()) {
            if (value.is_null())
                continue;
            const auto it = written.find(key);
            if (it == written.end() || !covers(*it, value))
                return false;
        }
        return true;
    }
    if (read.is_array()) {
        if (!written.is_array())
            return false;
        // Looks for the elements of `read` as a subsequence of `written`: [1,3] is covered by
        // [1,2,3], but [3,1] is not. Taking the earliest match is enough, since it leaves the most
        // elements for those still to come.
        auto next = written.begin();
        for (const auto &element : read) {
            if (element.is_null())
                continue;
            while (next != written.end() && !covers(*next, element))
                ++next;
            if (next == written.end())
                return false;
            // Each written element can answer for only one read element, so [1,1] needs two of
            // them.
            ++next;
        }
        return true;
    }
    return coversScalar(written, read);
}

namespace {

// A null with static lifetime, so that lookups which find nothing can still return a reference.
const JSON absent;

std::optional<std::string> idOf(const JSON &element)
{
    const auto *id = field(element, "id");
    return id && id->is_string() ? std::optional(id->get<std::string>()) : std::nullopt;
}

using ElementsByID = std::map<std::string, const JSON *>;

// The elements by their id; nothing unless every element has one of its own.
std::optional<ElementsByID> elementsByID(const JSON &array)
{
    // An empty array gives an empty map rather than nothing, so it still merges element by
    // element. The map points into the array, which must outlive it unchanged.
    if (!array.is_array())
        return std::nullopt;
    ElementsByID elements;
    for (const auto &element : array) {
        const auto id = idOf(element);
        // emplace() reports a repeated id, and then the array cannot be merged by id at all.
        if (!id || !elements.emplace(*id, &element).second)
            return std::nullopt;
    }
    return elements;
}

const JSON &elementOf(const ElementsByID &elements, const std::string &id)
{
    const auto found = elements.find(id);
    return found == elements.end() ? absent : *found->second;
}

// Merges member by member over the keys of all three. With base {"a":1,"b":1}, ours {"a":2,"b":1}
// and theirs {"a":1,"b":3} the result is {"a":2,"b":3}, without a conflict.
JSON mergeObjects(const JSON &base, const JSON &ours, const JSON &theirs, bool &conflicted)
{
    std::set<std::string> keys;
    for (const auto *object : { &base, &ours, &theirs }) {
        for (const auto &[key, value] : object->items())
            keys.insert(key);
    }
    auto memberOf = [](const JSON &object, const std::string &key) -> const JSON & {
        const auto found = object.find(key);
        return found == object.end() ? absent : *found;
    };
    JSON merged = JSON::object();
    for (const auto &key : keys) {
        auto member = mergeChanges(
            memberOf(base, key), memberOf(ours, key), memberOf(theirs, key), conflicted);
        // A null result means the member was removed or was null, and it is left out.
        if (!member.is_null())
            merged[key] = std::move(member);
    }
    return merged;
}

JSON mergeElements(const ElementsByID &base, const JSON &oursArray, const ElementsByID &ours,
    const JSON &theirsArray, const ElementsByID &theirs, bool &conflicted)
{
    JSON merged = JSON::array();
    // The order of the result comes from theirs. An element ours removed is null on our side, so
    // it disappears if theirs left it alone; if theirs changed it, it stays and counts as a
    // conflict.
    for (const auto &element : theirsArray) {
        // Dereferencing is fine because elementsByID() accepted this array, so every element has a
        // text id.
        const auto id = *idOf(element);
        auto kept = mergeChanges(elementOf(base, id), elementOf(ours, id), element, conflicted);
        if (!kept.is_null())
            merged.push_back(std::move(kept));
    }
    // Ones the other app removed stay removed; a change made to one here is a conflict.
    for (const auto &[id, element] : base) {
        if (!theirs.contains(id) && ours.contains(id) && elementOf(ours, id) != *element)
            conflicted = true;
    }
    std::optional<std::string> previous;
    for (const auto &element : oursArray) {
        const auto id = *idOf(element);
        if (!base.contains(id) && !theirs.contains(id)) {
            // With base [A,B], ours [A,X,Y,B] and theirs [B,A], X goes after A and Y after X,
            // giving [B,A,X,Y]. An addition whose predecessor is not in the result, or that had
            // none, goes to the front. The position is searched anew each time because insert()
            // invalidates iterators.
            auto after = std::find_if(merged.begin(), merged.end(),
                [&](const JSON &placed) { return previous && idOf(placed) == previous; });
            merged.insert(after == merged.end() ? merged.begin() : after + 1, element);
        }
        // Set for added elements too, which keeps several additions in a row in their order.
        previous = id;
    }
    return merged;
}

} // namespace

// The flag is only ever set here, never cleared, so the caller starts it at false and one flag
// gathers the conflicts of the whole tree.
JSON mergeChanges(const JSON &base, const JSON &ours, const JSON &theirs, bool &conflicted)
{
    // These shortcuts settle every case where at most one side changed, removals included, since a
    // removed value is simply a null that differs from base.
    if (ours == base)
        return theirs;
    if (theirs == base || ours == theirs)
        return ours;
    // Both made the same thing anew: what they hold merges as though each had filled it.
    if (base.is_null() && ours.type() == theirs.type() && (ours.is_object() || ours.is_array()))
        return mergeChanges(
            ours.is_object() ? JSON::object() : JSON::array(), ours, theirs, conflicted);
    // Objects are merged by key before any test for ids; only when one of the three is not an
    // object do the array rules get their turn.
    if (base.is_object() && ours.is_object() && theirs.is_object())
        return mergeObjects(base, ours, theirs, conflicted);
    const auto baseElements = elementsByID(base);
    const auto ourElements = elementsByID(ours);
    const auto theirElements = elementsByID(theirs);
    if (baseElements && ourElements && theirElements)
        return mergeElements(
            *baseElements, ours, *ourElements, theirs, *theirElements, conflicted);
    // What remains cannot be split further, such as two different scalars, a removal against a
    // change, or arrays without usable ids.
    conflicted = true;
    return theirs;
}

const JSON *field(const JSON &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the object itself, so it must not be used after the object is changed or
    // destroyed.
    return &*it;
}

std::string decimal(double number)
{
    return JSON(number).dump();
}

std::optional<Date> internetDate(std::string_view text)
{
    constexpr std::size_t zoneStart = 19;
    // The length test comes first and guards the fixed positions read after it; it also leaves at
    // least one character for the zone.
    if (text.size() <= zoneStart || text[4] != '-' || text[7] != '-' || text[10] != 'T'
        || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    const auto offset = zoneOffset(text.substr(zoneStart));
    if (!year || !month || !day || !hour || !minute || !second || !offset)
        return std::nullopt;
    // The month is checked before the day, because daysInMonth() needs a valid one. A leap second
    // written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 59)
        return std::nullopt;
    const auto days
        = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // The offset is seconds east of UTC, so it is subtracted. 2024-05-01T12:20:30+02:00 is day
    // 19844, and 19844 * 86400 + 44430 - 7200 gives 1714558830, the same as 10:20:30Z.
    const auto seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
    // This count starts at 1970, unlike the reference seconds that date() reads, so the two must
    // not be exchanged.
    return Date { static_cast<double>(seconds) };
}

} // namespace tarnwick::SharedJSON
