/*
 * Decides from the raw bytes whether a property list is small and shallow enough to hand to the
 * parser, without building any values. The leading magic picks the route. A binary list has its
 * trailer checked first, then its objects are walked from the root while depth, node count and
 * decoded bytes are added up with shared objects counted at every use. Any other input is scanned
 * as XML, tag by tag, counting elements and open levels. Broken structure and exceeded limits both
 * end in a plain refusal.
 */
#include <TarnwickKit/Machine/PropertyListBounds.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwick::PropertyListBounds {

namespace {

// Its length is also the lowest offset at which an object or the offset table may start.
constexpr std::string_view binaryMagic = "bplist00";
constexpr std::size_t binaryTrailerSize = 32;

// Object markers: the high four bits give the kind, the low four a count, 15 meaning that an
// integer object with the count follows.
enum class BinaryKind : std::uint8_t {
    data = 0x4,
    asciiText = 0x5,
    utf16Text = 0x6,
    array = 0xA,
    set = 0xC,
    dictionary = 0xD,
};
// Kinds outside the enum above, integers among them, are treated as leaves without payload.
constexpr std::uint8_t binaryIntegerKind = 0x1;
constexpr std::uint8_t binaryCountFollows = 0xF;
// The widest integer a count may be given in: 2^3 = 8 bytes.
constexpr std::uint8_t binaryWidestCountPower = 3;
// A UTF-16 unit becomes at most three UTF-8 bytes.
constexpr std::uint64_t utf8BytesPerUTF16Unit = 3;

// Holds figures that later reads rely on unchecked: readTrailer has made sure that both widths are
// 1 to 8, that `root` is below `objectCount` and that the whole offset table lies before the
// trailer.
struct BinaryTrailer
{
    std::uint8_t offsetWidth = 0;
    std::uint8_t referenceWidth = 0;
    std::uint64_t objectCount = 0;
    std::uint64_t root = 0;
    std::uint64_t offsetTable = 0;
};

// One object's marker read: a container's references, or a leaf's text and data bytes.
struct BinaryObject
{
    // Kept as the raw four bits, since a marker may hold a value that BinaryKind does not name.
    std::uint8_t kind = 0;
    std::uint64_t count = 0;
    std::uint64_t references = 0; // where a container's references start
    std::uint64_t payloadBytes = 0; // a leaf's text or data bytes once decoded

    bool isDictionary() const { return kind == static_cast<std::uint8_t>(BinaryKind::dictionary); }
    bool isContainer() const
    {
        return isDictionary() || kind == static_cast<std::uint8_t>(BinaryKind::array)
            || kind == static_cast<std::uint8_t>(BinaryKind::set);
    }
    // A dictionary's references are its keys, then its values.
    std::uint64_t referenceCount() const { return isDictionary() ? 2 * count : count; }
};

// What an object expands to, references followed.
struct BinaryTally
{
    // An `open` object is still on the walk's stack, so its figures are partial and meeting it
    // again means a cycle. Those of a `done` object are final and can be added to any parent.
    enum class State : std::uint8_t { unseen, open, done };
    State state = State::unseen;
    std::uint32_t depth = 0;
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
};

// Sticks at the largest value where a sum would wrap round to a small one and slip under the
// limits.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Views the bytes without owning them, so they must outlive the scan. The constructor subtracts
// the trailer's size, so the input must be at least that long; admitsBinary checks this first.
class BinaryScan
{
public:
    explicit BinaryScan(std::string_view bytes)
        : m_bytes(bytes)
        , m_objectsEnd(bytes.size() - binaryTrailerSize)
    {
    }

    bool admits()
    {
        if (!readTrailer())
            return false;
        // Sized only after the trailer has passed, because until then the object count is just a
        // number from the input.
        m_tallies.resize(static_cast<std::size_t>(m_trailer.objectCount));
        return walkFrom(m_trailer.root);
    }

private:
    struct Frame
    {
        std::uint64_t index;
        BinaryObject object;
        std::uint64_t nextReference = 0;
    };

    std::optional<std::uint64_t> bigEndian(std::uint64_t at, std::uint64_t width, std::uint64_t end) const
    {
        // `at > end` is tested before the subtraction, which would otherwise wrap. The bytes 01 02
        // read with width 2 give 258.
        if (width == 0 || width > 8 || at > end || end - at < width)
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::uint64_t index = 0; index < width; ++index)
            value = value << 8 | static_cast<std::uint8_t>(m_bytes[at + index]);
        return value;
    }

    bool readTrailer()
    {
        // The two widths are single bytes at 6 and 7 of the trailer, followed by three eight-byte
        // numbers from 8 on. The table's fit is tested by division because count times width could
        // overflow: with 20 bytes of room and width 2, at most 10 objects pass.
        const std::uint64_t at = m_objectsEnd;
        m_trailer.offsetWidth = static_cast<std::uint8_t>(m_bytes[at + 6]);
        m_trailer.referenceWidth = static_cast<std::uint8_t>(m_bytes[at + 7]);
        const auto count = bigEndian(at + 8, 8, m_bytes.size());
        const auto root = bigEndian(at + 16, 8, m_bytes.size());
        const auto table = bigEndian(at + 24, 8, m_bytes.size());
        if (!count || !root || !table || *count == 0 || *root >= *count)
            return false;
        if (m_trailer.offsetWidth == 0 || m_trailer.offsetWidth > 8 || m_trailer.referenceWidth == 0
            || m_trailer.referenceWidth > 8)
            return false;
        // The table must fit before the trailer, so the count is bounded by the input's size.
        if (*table < binaryMagic.size() || *table > m_objectsEnd
            || (m_objectsEnd - *table) / m_trailer.offsetWidth < *count)
            return false;
        m_trailer.objectCount = *count;
        m_trailer.root = *root;
        m_trailer.offsetTable = *table;
        return true;
    }

    std::optional<BinaryObject> object(std::uint64_t index) const
    {
        // `index` must be below the object count, which readTrailer ensures for the root and
        // reference() for every child.
        const auto offset = bigEndian(m_trailer.offsetTable + index * m_trailer.offsetWidth,
            m_trailer.offsetWidth, m_objectsEnd);
        if (!offset || *offset < binaryMagic.size() || *offset >= m_objectsEnd)
            return std::nullopt;
        const auto marker = static_cast<std::uint8_t>(m_bytes[*offset]);
        // A marker of 0xD2 is a dictionary of 2 whose references start at the next byte.
        BinaryObject found { static_cast<std::uint8_t>(marker >> 4), marker & 0x0Fu, *offset + 1, 0 };
        const auto kind = static_cast<BinaryKind>(found.kind);
        const bool counted = found.isContainer() || kind == BinaryKind::data
            || kind == BinaryKind::asciiText || kind == BinaryKind::utf16Text;
        // The low four bits stay in `count` here but mean nothing: such an object is no container
        // and adds no payload.
        if (!counted)
            return found;
        // The bytes 5F 10 14 are ASCII text with its count given separately: 0x10 is an integer of
        // 2^0 = 1 byte, 0x14 makes the count 20, and the text starts three bytes after the
        // marker's offset.
        if (found.count == binaryCountFollows) {
            const auto at = found.references;
            if (at >= m_objectsEnd)
                return std::nullopt;
            const auto countMarker = static_cast<std::uint8_t>(m_bytes[at]);
            const std::uint8_t power = countMarker & 0x0Fu;
            if (countMarker >> 4 != binaryIntegerKind || power > binaryWidestCountPower)
                return std::nullopt;
            const std::uint64_t width = std::uint64_t { 1 } << power;
            const auto count = bigEndian(at + 1, width, m_objectsEnd);
            if (!count)
                return std::nullopt;
            found.count = *count;
            found.references = at + 1 + width;
        }
        if (found.isContainer()) {
            // Every reference must lie inside the object area.
            const std::uint64_t room = (m_objectsEnd - std::min(found.references, m_objectsEnd)) / m_trailer.referenceWidth;
            // The plain count is compared first so that doubling it for a dictionary cannot
            // overflow. With room for 10 references a dictionary of 6 passes the first test but
            // needs 12, and is refused.
            if (found.count > room || found.referenceCount() > room)
                return std::nullopt;
        } else {
            const std::uint64_t perUnit = kind == BinaryKind::utf16Text ? 2 : 1;
            if (found.count > (m_objectsEnd - std::min(found.references, m_objectsEnd)) / perUnit)
                return std::nullopt;
            // Text is charged at its largest decoded size: 10 UTF-16 units take 20 bytes of input
            // and count as 30.
            found.payloadBytes = kind == BinaryKind::utf16Text ? found.count * utf8BytesPerUTF16Unit : found.count;
        }
        return found;
    }

    std::optional<std::uint64_t> reference(const BinaryObject &container, std::uint64_t position) const
    {
        const auto index = bigEndian(container.references + position * m_trailer.referenceWidth,
            m_trailer.referenceWidth, m_objectsEnd);
        // Bounding the index here is what lets walkFrom index m_tallies directly.
        if (!index || *index >= m_trailer.objectCount)
            return std::nullopt;
        return index;
    }

    // Keys are text without a NUL: the library asserts on one.
    bool isPlainKey(std::uint64_t index) const
    {
        const auto key = object(index);
        if (!key)
            return false;
        // object() has already checked that the counted text fits in the input, so the reads below
        // stay inside it.
        const auto text = m_bytes.substr(static_cast<std::size_t>(key->references));
        if (key->kind == static_cast<std::uint8_t>(BinaryKind::asciiText))
            return text.substr(0, static_cast<std::size_t>(key->count)).find('\0') == std::string_view::npos;
        if (key->kind != static_cast<std::uint8_t>(BinaryKind::utf16Text))
            return false;
        for (std::uint64_t unit = 0; unit < key->count; ++unit) {
            // Both bytes of a unit must be zero: 00 41 is the letter A and is accepted.
            if (text[2 * unit] == '\0' && text[2 * unit + 1] == '\0')
                return false;
        }
        return true;
    }

    bool withinBounds(const BinaryTally &tally) const
    {
        return tally.depth <= deepestNesting && tally.nodes <= mostNodes && tally.bytes <= mostExpandedBytes;
    }

    // Depth first without recursion; each object is tallied once and its tally reused for every
    // further reference to it.
    bool walkFrom(std::uint64_t root)
    {
        std::vector<Frame> stack;
        const auto open = [&](std::uint64_t index) {
            const auto found = object(index);
            // The stack holds the path from the root to the current object, so its size is the
            // nesting level, and the limit also caps the memory the path takes.
            if (!found || stack.size() >= deepestNesting)
                return false;
            auto &tally = m_tallies[static_cast<std::size_t>(index)];
            // An object starts by counting itself as one level and one node; its children are
            // added later in the loop.
            tally = { BinaryTally::State::open, 1, 1, found->payloadBytes };
            stack.push_back({ index, *found });
            return true;
        };
        if (!open(root))
            return false;
        while (!stack.empty()) {
            // Fetched anew on each round, because open() pushes onto the stack and may move the
            // frames.
            Frame &frame = stack.back();
            auto &tally = m_tallies[static_cast<std::size_t>(frame.index)];
            // A leaf, or a container whose references have all been added, is complete, and its
            // tally can now be reused.
            if (!frame.object.isContainer() || frame.nextReference == frame.object.referenceCount()) {
                tally.state = BinaryTally::State::done;
                stack.pop_back();
                continue;
            }
            const std::uint64_t position = frame.nextReference++;
            const auto child = reference(frame.object, position);
            if (!child)
                return false;
            // The first `count` references of a dictionary are its keys, and only those have to be
            // plain text.
            const bool isKey = frame.object.isDictionary() && position < frame.object.count;
            if (isKey && !isPlainKey(*child))
                return false;
            const auto &childTally = m_tallies[static_cast<std::size_t>(*child)];
            if (childTally.state == BinaryTally::State::open)
                return false; // a cycle
            if (childTally.state == BinaryTally::State::unseen) {
                // Tallied first, then added to this frame when it comes back round.
                --frame.nextReference;
                if (!open(*child))
                    return false;
                continue;
            }
            // An array that refers three times to one 10-byte text ends at depth 2, 4 nodes and 30
            // bytes, although the text is stored once. Containers that each refer twice to the
            // next roughly double the nodes per level, which is why expanded sizes are counted and
            // tested after each addition.
            tally.depth = std::max(tally.depth, childTally.depth + 1);
            tally.nodes = saturatingAdd(tally.nodes, childTally.nodes);
            tally.bytes = saturatingAdd(tally.bytes, childTally.bytes);
            if (!withinBounds(tally))
                return false;
        }
        // Needed for a root without children, for which the loop never reaches the test above.
        return withinBounds(m_tallies[static_cast<std::size_t>(root)]);
    }

    std::string_view m_bytes;
    // Where the trailer begins; objects and the offset table must end by here.
    std::uint64_t m_objectsEnd;
    BinaryTrailer m_trailer;
    std::vector<BinaryTally> m_tallies;
};

// The '>' that ends the markup begun before `at`, or npos. A quoted value holding '<' or '>', and
// a declaration with an internal subset, are refused: this scan and the parser could disagree on
// where such markup ends, and no property list holds them.
std::size_t xmlTagEnd(std::string_view text, std::size_t at)
{
    // Holds the quote character that opened the value, or 0 outside one. The other kind of quote
    // is ordinary text inside it.
    char quote = 0;
    for (std::size_t index = at; index < text.size(); ++index) {
        const char c = text[index];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '<' || c == '>')
                return std::string_view::npos;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<' || c == '[') {
            return std::string_view::npos;
        } else if (c == '>') {
            return index;
        }
    }
    return std::string_view::npos;
}

std::size_t xmlSkipPast(std::string_view text, std::size_t at, std::string_view terminator)
{
    // A missing terminator gives npos, which admitsXML turns into a refusal.
    const auto found = text.find(terminator, at);
    return found == std::string_view::npos ? found : found + terminator.size();
}

} // namespace

bool admitsBinary(std::string_view bytes)
{
    // The 40-byte minimum also keeps BinaryScan's subtraction of the trailer size from wrapping.
    if (bytes.size() < binaryMagic.size() + binaryTrailerSize || !bytes.starts_with(binaryMagic))
        return false;
    return BinaryScan(bytes).admits();
}

bool admitsXML(std::string_view text)
{
    // This also refuses UTF-16 input, where each ASCII character of the markup carries a zero
    // byte.
    if (text.find('\0') != std::string_view::npos)
        return false;
    // Elements nest one deeper than values: the list's own element holds the top value.
    const std::size_t deepestElement = deepestNesting + 1;
    std::size_t depth = 0;
    std::uint64_t elements = 0;
    // Each branch moves `at` past the whole piece of markup, so a '<' inside a comment or CDATA
    // section is never taken for a tag.
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        const auto rest = text.substr(at);
        if (rest.starts_with("<!--"))
            at = xmlSkipPast(text, at + 4, "-->");
        else if (rest.starts_with("<![CDATA["))
            at = xmlSkipPast(text, at + 9, "]]>");
        else if (rest.starts_with("<?"))
            at = xmlSkipPast(text, at + 2, "?>");
        else {
            const std::size_t end = xmlTagEnd(text, at + 1);
            if (end == std::string_view::npos)
                return false;
            // Just the number of open elements is tracked, not their names. A closing tag with
            // nothing open is refused, which also keeps `depth` from wrapping below 0.
            if (rest.starts_with("</")) {
                if (depth == 0)
                    return false;
                --depth;
            } else if (!rest.starts_with("<!")) {
                // The extra 1 is the list's own element, which is no value. Declarations starting
                // with "<!" count neither as elements nor as levels.
                if (++elements > mostNodes + 1 || depth + 1 > deepestElement)
                    return false;
                // An element such as <true/> closes itself: it is counted and held to the depth
                // limit, but opens no level.
                if (text[end - 1] != '/')
                    ++depth;
            }
            at = end + 1;
        }
        // Catches a comment, CDATA section or processing instruction that never ends.
        if (at == std::string_view::npos)
            return false;
    }
    return true;
}

bool admits(std::string_view bytes)
{
    // Tested first so that oversized input costs no scan. Empty input would pass as XML without
    // elements, so PropertyListValue::decode turns it away before calling this.
    if (bytes.size() > largestInput)
        return false;
    return bytes.starts_with(binaryMagic) ? admitsBinary(bytes) : admitsXML(bytes);
}

} // namespace tarnwick::PropertyListBounds
