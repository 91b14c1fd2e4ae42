/*
 * Checks which property lists the decoder takes and which it refuses, in both the XML and the
 * binary form. The helpers write the bytes by hand, since the shapes needed here, such as cycles,
 * shared objects and extreme nesting, must be exact down to the byte. For the binary form, the
 * object helpers encode single objects and binaryList joins them with the offset table and
 * trailer. The first test asks only whether each input decodes, and the second looks at the
 * decoded values.
 */
#include <TarnwickKit/Machine/PropertyList.h>
#include <TarnwickKit/Machine/PropertyListBounds.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace std::string_literals;

namespace {

// Fills the bytes from the last to the first, taking the lowest eight bits each time: 0x0102 in
// two bytes gives 01 02. Bits that do not fit in `width` are dropped.
std::string bigEndian(std::uint64_t value, std::size_t width)
{
    std::string bytes(width, '\0');
    for (std::size_t index = width; index-- > 0; value >>= 8)
        bytes[index] = static_cast<char>(value & 0xFF);
    return bytes;
}

// A binary list of the given encoded objects, object 0 the root, references `referenceWidth`
// bytes wide.
std::string binaryList(const std::vector<std::string> &objects, std::size_t referenceWidth = 1)
{
    // The header is 8 bytes long, so object 0 always starts at offset 8.
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto &object : objects) {
        // The offset must be taken before the object is appended, as it marks where the object
        // begins.
        offsets.push_back(bytes.size());
        bytes += object;
    }
    const std::uint64_t table = bytes.size();
    constexpr std::size_t offsetWidth = 4;
    for (const auto offset : offsets)
        bytes += bigEndian(offset, offsetWidth);
    // The trailer is 32 bytes: six zeros, the two widths, then the object count, the root's index
    // and the place of the offset table, 8 bytes each.
    bytes += std::string(6, '\0') + static_cast<char>(offsetWidth) + static_cast<char>(referenceWidth);
    bytes += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return bytes;
}

// The low four bits of the marker hold the length, and 0xF there would mean that a longer length
// follows. The text must therefore stay within 14 characters.
std::string asciiText(const std::string &text)
{
    return static_cast<char>(0x50 | text.size()) + text;
}

// The length in the marker counts 16-bit units, not bytes, and has the same limit of 14.
std::string utf16Text(const std::u16string &text)
{
    std::string bytes(1, static_cast<char>(0x60 | text.size()));
    for (const char16_t unit : text)
        bytes += bigEndian(unit, 2);
    return bytes;
}

// An array (marker 0xA) or a dictionary (0xD) of up to 14 references.
std::string container(char kind, const std::vector<std::uint64_t> &references, std::size_t width = 1)
{
    // A dictionary counts pairs, and its references list all keys before all values. So `{ 1, 2 }`
    // under 0xD gives D1 01 02: one pair, key object 1, value object 2.
    const std::size_t count = kind == 0xD ? references.size() / 2 : references.size();
    std::string bytes(1, static_cast<char>(kind << 4 | count));
    for (const auto reference : references)
        bytes += bigEndian(reference, width);
    return bytes;
}

// Each level an array holding the next level `width` times, over a last object `true`.
std::string binaryLevels(std::size_t levels, std::size_t width)
{
    // The highest index is `levels`, and the width must hold it: 200,000 levels need 4 bytes,
    // while 22 need only 1.
    const std::size_t referenceWidth = levels + 1 > 0xFFFF ? 4 : levels + 1 > 0xFF ? 2 : 1;
    std::vector<std::string> objects;
    for (std::size_t level = 0; level < levels; ++level)
        objects.push_back(container(0xA, std::vector<std::uint64_t>(width, level + 1), referenceWidth));
    objects.push_back("\x09");
    return binaryList(objects, referenceWidth);
}

// The `true` inside counts as a level of its own, so `levels` arrays nest to a depth of levels +
// 1. This is why the deepest list that decodes is built with deepestNesting - 1.
std::string xmlLevels(std::size_t levels)
{
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (std::size_t level = 0; level < levels; ++level)
        text += "<array>";
    text += "<true/>";
    for (std::size_t level = 0; level < levels; ++level)
        text += "</array>";
    return text + "</plist>";
}

std::string xmlDictionary(const std::string &members)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + members + "</dict></plist>";
}

// The depth of arrays in a decoded value, each holding one item.
std::size_t arrayDepth(const PropertyListValue &value)
{
    // Starts at 1 for the innermost value and follows the first item of each array in a loop, so
    // depth costs no stack here. An empty array counts as innermost.
    std::size_t depth = 1;
    for (const auto *level = &value; level->array() && !level->array()->empty(); level = &level->array()->front())
        ++depth;
    return depth;
}

} // namespace

// What the library would abort, overflow the stack or run out of memory on is refused before it
// parses; the same shapes within the bounds decode.
TEST(PropertyList, RefusesWhatTheLibraryCannotTakeAndKeepsTheRest)
{
    namespace Bounds = PropertyListBounds;
    struct Case
    {
        const char *name;
        std::string bytes;
        bool decodes;
    };
    // Texts with a NUL need the `s` suffix, since a plain literal would end at the NUL when turned
    // into a string. The doubling lists are small in bytes but grow when expanded: 10 levels make
    // 2^11 - 1 = 2047 nodes and decode, 15 make 65,535 and are refused. In the cycle, objects 0
    // and 1 refer to each other. Tags inside an XML comment must not count towards the nesting.
    const std::vector<Case> cases {
        { "NUL in an XML text", xmlDictionary("<key>k</key><string>a\0b</string>"s), false },
        { "NUL in an XML key", xmlDictionary("<key>k\0y</key><string>ab</string>"s), false },
        { "NUL in a binary ASCII key", binaryList({ container(0xD, { 1, 2 }), asciiText("k\0y"s), "\x09" }), false },
        { "NUL in a binary UTF-16 key", binaryList({ container(0xD, { 1, 2 }), utf16Text(u"k\0y"s), "\x09" }), false },
        { "a number as a binary key", binaryList({ container(0xD, { 1, 2 }), "\x10\x01", "\x09" }), false },
        { "25,000 nested XML arrays", xmlLevels(25'000), false },
        { "200,000 nested XML arrays", xmlLevels(200'000), false },
        { "200,000 nested binary arrays", binaryLevels(200'000, 1), false },
        { "XML one level too deep", xmlLevels(Bounds::deepestNesting), false },
        { "XML at the deepest", xmlLevels(Bounds::deepestNesting - 1), true },
        { "binary one level too deep", binaryLevels(Bounds::deepestNesting, 1), false },
        { "binary at the deepest", binaryLevels(Bounds::deepestNesting - 1, 1), true },
        // Each level refers to the next twice: 2^23 nodes from under 200 bytes.
        { "22 doubling binary levels", binaryLevels(22, 2), false },
        { "15 doubling binary levels", binaryLevels(15, 2), false },
        { "10 doubling binary levels", binaryLevels(10, 2), true },
        { "a binary cycle", binaryList({ container(0xA, { 1 }), container(0xA, { 0 }) }), false },
        { "a reference past the objects", binaryList({ container(0xA, { 5 }) }), false },
        { "closing tags inside a comment",
            xmlDictionary("<!-- </dict></dict></dict> --><key>a</key><array><string>]]&gt;</string></array>"), true },
        { "too large", std::string(Bounds::largestInput + 1, ' '), false },
    };
    for (const auto &c : cases) {
        const auto value = PropertyListValue::decode(c.bytes);
        EXPECT_EQ(value.has_value(), c.decodes) << c.name;
    }
}

TEST(PropertyList, TextsAreReadWholeAndLevelsAsGiven)
{
    // The library reads a NUL out of UTF-16 text, where the copying getter would assert on it.
    const auto wide = PropertyListValue::decode(binaryList({ container(0xD, { 1, 2 }), utf16Text(u"ключ"), utf16Text(u"a\0b"s) }));
    // Checks each step before the next one follows its pointer, so a failure ends the test instead
    // of crashing it.
    ASSERT_TRUE(wide && wide->member("ключ") && wide->member("ключ")->text());
    EXPECT_EQ(*wide->member("ключ")->text(), "a\0b"s);

    const auto shared = PropertyListValue::decode(binaryLevels(10, 2));
    ASSERT_TRUE(shared);
    // Ten arrays and the `true` make 11. Both items of an array refer to the same object, so they
    // must decode to equal values.
    EXPECT_EQ(arrayDepth(*shared), 11u);
    EXPECT_EQ(shared->array()->size(), 2u);
    EXPECT_EQ(shared->array()->front(), shared->array()->back());

    const auto deepest = PropertyListValue::decode(xmlLevels(PropertyListBounds::deepestNesting - 1));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(arrayDepth(*deepest), PropertyListBounds::deepestNesting);
}
