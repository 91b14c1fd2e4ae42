/*
 * Checks the shared list of pinned clipboard entries: reading and writing its JSON, the rules for
 * pinning, the image files kept beside it, the pasteboard types that mark content as private, and
 * the first import from two sibling apps. The plain tests push JSON text through read() and
 * written(), or build pins with textPin() and change a list in memory. Tests that touch files or
 * documents use fixtures derived from test::SharedStoreTest and look at what ends up on disk. The
 * import tests also record change notifications, which they check after running the loop until it
 * is idle.
 */
#include "SharedDocumentTestSupport.h"

#include <Support/TestEnvironment.h>

#include <TarnwickKit/Documents/ClipboardPins.h>
#include <TarnwickKit/Foundation/ContentUUID.h>
#include <TarnwickKit/Foundation/PasteboardPrivacy.h>
#include <TarnwickPlatform/Desktop/Pasteboard.h>

#include <sys/stat.h>

using namespace tarnwick;
using test::uuid;
namespace fs = std::filesystem;
using PinRecord = ClipboardPins::PinRecord;

namespace {

const Date pinned = Date::fromReferenceSeconds(730'000'000);

// Only the first and last bytes are set, so numberedID(1) prints as
// E1000000-0000-0000-0000-000000000001, the id spelled out in the JSON and file names below. The
// cast keeps the low eight bits, so n has to stay under 256 for ids to differ.
UUID numberedID(int n)
{
    UUID::Bytes bytes {};
    bytes[0] = 0xE1;
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

// Both the id and the date follow from n. Two pins with the same text but different n therefore
// differ as records while holding the same content, which the pinning tests rely on.
PinRecord textPin(int n, std::string text)
{
    return PinRecord::makeText(
        std::move(text), numberedID(n), std::nullopt, std::nullopt, pinned.adding(n));
}

// An empty result means either that the text did not parse or that fromJSON refused the parsed
// value.
std::optional<ClipboardPins> read(std::string_view text)
{
    const auto json = SharedJSON::parse(text);
    return json ? ClipboardPins::fromJSON(*json) : std::nullopt;
}

std::string written(const ClipboardPins &value)
{
    nlohmann::json json;
    value.toJSON(json);
    // The fallback is not valid JSON, so a failed encoding shows up as a plain mismatch in the
    // comparison instead of an exception.
    return SharedJSON::encode(json).value_or("<unencodable>");
}

TEST(SharedClipboardPins, UnknownKeysAndNumberTextsSurviveAReadAndAWrite)
{
    // The numbers are picked to break if they pass through a double: 9007199254740993 is 2^53 + 1
    // and would lose its last digit, while 1e2 and 1.10 would come back spelled differently. The
    // keys are already sorted and the slash already escaped, as the writer does it, so the whole
    // text can be compared.
    const std::string stored
        = R"({"future":{"big":9007199254740993,"list":[1e2,null],"ratio":1.10},"nothing":null,"pins":[)"
          R"({"date":730000000.0,"id":"E1000000-0000-0000-0000-000000000001","kind":"text","tags":{"a":[true]},"text":"a\/b"}],"version":1})";
    const auto value = read(stored);
    ASSERT_TRUE(value);
    // The two unknown keys are "future" and "nothing"; a key whose value is null counts and is
    // kept.
    EXPECT_EQ(value->unknown.size(), 2u);
    EXPECT_EQ(value->pins.at(0).unknown.size(), 1u);
    EXPECT_EQ(written(*value), stored);
}

TEST(SharedClipboardPins, ReadingIsLenientFieldByField)
{
    // Damage costs the smallest part that holds it. The 3 and the "x" are dropped as pins, the
    // textual width is dropped from a pin that otherwise stays, and version 0 is raised to 1.
    const auto value = read(
        R"({"version":0,"pins":[3,{"id":"E1000000-0000-0000-0000-000000000001","kind":"text","text":"kept","width":"wide","date":1},"x"]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->version, 1);
    ASSERT_EQ(value->pins.size(), 1u);
    EXPECT_FALSE(value->pins[0].width);
    EXPECT_EQ(written(*value),
        R"({"pins":[{"date":1.0,"id":"E1000000-0000-0000-0000-000000000001","kind":"text","text":"kept"}],"version":1})");

    // A "pins" value of the wrong type reads as an empty list, and the unknown key beside it still
    // survives. A top level that is not an object is refused outright.
    const auto noPins = read(R"({"pins":"none","other":[1]})");
    ASSERT_TRUE(noPins);
    EXPECT_TRUE(noPins->pins.empty());
    EXPECT_EQ(written(*noPins), R"({"other":[1],"pins":[],"version":1})");
    EXPECT_FALSE(read("[]"));
}

TEST(SharedClipboardPins, AMissingKindIsInferred)
{
    struct Case
    {
        const char *pin;
        const char *kind;
    };
    // Without a usable kind, imageType wins over paths and paths win over text. A text becomes a
    // link only if it is a web address with a host, whatever the case of its scheme. A kind that
    // is not a string, with no content to judge by, gives an empty kind, while an unfamiliar
    // string is kept as it is.
    const Case cases[] = {
        { R"({"text":"HTTPS://example.com/path"})", "link" },
        { R"({"text":"https://exa mple.com"})", "text" },
        { R"({"text":"https:///nohost"})", "text" },
        { R"({"text":"mailto:someone@example.com"})", "text" },
        { R"({"imageType":"public.png","paths":["/a"]})", "image" },
        { R"({"paths":["/a"],"text":"x"})", "files" },
        { R"({"kind":7})", "" },
        { R"({"kind":"sticker","text":"x"})", "sticker" },
    };
    for (const auto &[pin, kind] : cases) {
        SCOPED_TRACE(pin);
        const auto value = read(std::string(R"({"pins":[)") + pin + "]}");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->pins.at(0).kind, kind);
    }
}

// Deriving the id from the content makes repeated reads of the same stored pin agree on it, so a
// pin stored without an id can still be found by id after a reload.
TEST(SharedClipboardPins, APinWithoutAnIdGetsOneFromItsContent)
{
    const auto idOf = [](std::string_view pin) {
        return read(std::string(R"({"pins":[)") + std::string(pin) + "]}")->pins.at(0).id;
    };
    const auto first = idOf(R"({"text":"hello","date":730000000.25})");
    EXPECT_EQ(first, idOf(R"({"text":"hello","date":730000000.25})"));
    // The hashed text is the kind, the text, the paths, one more field and the date, joined by NUL
    // characters. Empty fields keep their separators, hence the run of NULs. They are appended as
    // single characters because a NUL inside a plain literal would end the string there.
    EXPECT_EQ(first,
        ContentUUID::of(
            std::string("text") + '\0' + "hello" + '\0' + '\0' + '\0' + "730000000.25"));
    EXPECT_NE(first, idOf(R"({"text":"hello!","date":730000000.25})"));
    EXPECT_NE(first, idOf(R"({"text":"hello","date":730000001})"));
    // Paths are joined by newlines, and a missing date takes part as the number for the distant
    // past.
    EXPECT_EQ(idOf(R"({"paths":["/a","/b"]})"),
        ContentUUID::of(
            std::string("files") + '\0' + '\0' + "/a\n/b" + '\0' + '\0' + "-63114076800.0"));
    // An id that does not parse is treated like a missing one, so the result equals the derived id
    // from above.
    EXPECT_EQ(idOf(R"({"id":"not a uuid","text":"hello","date":730000000.25})"), first);
}

TEST(SharedClipboardPins, DatesAreNumbersOrInternetTexts)
{
    // A full internet date and time is accepted. A boolean, or a day without a time, falls back to
    // the distant past and does not cost the pin.
    const auto value = read(
        R"({"pins":[{"kind":"text","date":"2024-05-01T10:20:30Z"},{"kind":"text","date":true},{"kind":"text","date":"2024-05-01"}]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->pins[0].date, Date { 1'714'558'830.0 });
    EXPECT_EQ(value->pins[1].date, SharedJSON::distantPast);
    EXPECT_EQ(value->pins[2].date, SharedJSON::distantPast);
    // Dates are written as seconds since the start of 2001, while Date holds seconds since 1970:
    // 1714558830 - 978307200 = 736251630.
    EXPECT_NE(written(*value).find(R"("date":736251630.0)"), std::string::npos);
}

TEST(SharedClipboardPins, PinningMovesSameContentToTheFrontWithinThirty)
{
    ClipboardPins value;
    for (int n = 1; n <= 3; ++n)
        value.pin(textPin(n, "text " + std::to_string(n)));
    auto again = textPin(9, "text 1");
    // The older pin with the same text is replaced, not pushed out by the limit, so it is not
    // among the returned pins. The front entry is the new record, with its own id and date.
    EXPECT_TRUE(value.pin(again).empty());
    ASSERT_EQ(value.pins.size(), 3u);
    EXPECT_EQ(value.pins[0], again);

    // A link and a text of the same characters are different entries.
    value.pin(PinRecord::makeLink("text 3", numberedID(10), "app", "App", pinned));
    EXPECT_EQ(value.pins.size(), 4u);

    // The list holds four pins here, and n from 20 to 45 adds 26, which fills it to exactly thirty
    // without a loss. The oldest is now "text 2", since "text 1" was pinned again. The next pin
    // pushes it out and returns it, so the caller learns what was dropped.
    for (int n = 20; n < 46; ++n)
        EXPECT_TRUE(value.pin(textPin(n, "filler " + std::to_string(n))).empty());
    const auto oldest = value.pins.back();
    const auto dropped = value.pin(textPin(50, "thirty-first"));
    EXPECT_EQ(dropped, std::vector<PinRecord> { oldest });
    EXPECT_EQ(value.pins.size(), 30u);
}

TEST(SharedClipboardPins, SameContentDependsOnTheKind)
{
    const auto files = [](std::vector<fs::path> paths, int n) {
        return PinRecord::makeFiles(paths, numberedID(n), std::nullopt, std::nullopt, pinned);
    };
    // The paths must match in order; the ids play no part for files.
    EXPECT_TRUE(files({ "/a", "/b" }, 1).isSameContent(files({ "/a", "/b" }, 2)));
    EXPECT_FALSE(files({ "/a", "/b" }, 1).isSameContent(files({ "/b", "/a" }, 1)));
    const auto image = PinRecord::makeImage(
        "public.png", 2, 2, numberedID(1), std::nullopt, std::nullopt, pinned);
    // Images are compared by id, so equal type and size are not enough to make two of them the
    // same.
    EXPECT_FALSE(image.isSameContent(PinRecord::makeImage(
        "public.png", 2, 2, numberedID(2), std::nullopt, std::nullopt, pinned)));
    EXPECT_TRUE(image.isSameContent(image));
    // One text has a composed é and the other an e with a combining accent. They differ in bytes
    // but count as the same text.
    EXPECT_TRUE(textPin(1, "caf\u00e9").isSameContent(textPin(2, "cafe\u0301")));
    auto sticker = textPin(1, "same");
    sticker.kind = "sticker";
    auto otherSticker = textPin(2, "same");
    otherSticker.kind = "sticker";
    // For an unfamiliar kind nothing is known about what makes content equal, so two pins with
    // different ids stay separate even if their texts match.
    EXPECT_FALSE(sticker.isSameContent(otherSticker));
    EXPECT_FALSE(sticker.knownKind());
    EXPECT_EQ(image.knownKind(), PinRecord::Kind::image);
}

TEST(SharedClipboardPins, UnpinningAndRemovingAll)
{
    ClipboardPins value(1, { textPin(1, "a"), textPin(2, "b") });
    const auto before = value;
    // An id that is not in the list gives an empty result and leaves the list as it was. A
    // successful removal hands back the removed pin, and removeAll hands back the whole former
    // list.
    EXPECT_FALSE(value.unpin(numberedID(7)));
    EXPECT_EQ(value, before);
    EXPECT_EQ(value.unpin(numberedID(2)), textPin(2, "b"));
    EXPECT_EQ(value.removeAll(), std::vector<PinRecord> { textPin(1, "a") });
    EXPECT_TRUE(value.pins.empty());
}

TEST(SharedClipboardPins, LinksAreHttpWithAHostAndShorterThan2048Characters)
{
    const std::string base = "https://example.com/";
    // The base is 20 characters long, so 2027 letters make 2047 characters, the longest accepted
    // link. One more letter reaches 2048 and is refused.
    EXPECT_EQ(ClipboardPins::link(base + std::string(2047 - base.size(), 'a')),
        base + std::string(2047 - base.size(), 'a'));
    EXPECT_FALSE(ClipboardPins::link(base + std::string(2048 - base.size(), 'a')));
    // Surrounding whitespace, including the newline, is trimmed before the check. A user name, a
    // bracketed IPv6 host and a numeric port are allowed.
    EXPECT_EQ(
        ClipboardPins::link("  http://user@[::1]:8080/x?y#z \n"), "http://user@[::1]:8080/x?y#z");
    for (const auto *text : { "ftp://example.com", "http:example.com", "http://:80/",
             "http://example.com:port/", "example.com" })
        EXPECT_FALSE(ClipboardPins::link(text)) << text;
}

TEST(SharedPasteboardPrivacy, MarkedContentIsPrivate)
{
    struct Case
    {
        std::vector<std::string> types;
        bool isPrivate;
    };
    // One marked type among several is enough. The comparison is exact, including case, and the
    // type that merely names the source application does not make content private.
    const Case cases[] = {
        { { "public.utf8-plain-text", "org.nspasteboard.ConcealedType" }, true },
        { { "org.nspasteboard.source", "public.utf8-plain-text" }, false },
        { { "org.nspasteboard.concealedtype" }, false },
        { {}, false },
        { { "net.antelle.keeweb" }, true },
    };
    for (const auto &[types, isPrivate] : cases)
        EXPECT_EQ(PasteboardPrivacy::isPrivate(types), isPrivate);
    EXPECT_EQ(PasteboardPrivacy::privateTypes().size(), 8u);
    EXPECT_FALSE(PasteboardPrivacy::privateTypes().contains(PasteboardPrivacy::sourceType));

    class FakePasteboard final : public Pasteboard
    {
    public:
        std::vector<std::string> types() const override
        {
            return { "public.utf8-plain-text", "org.nspasteboard.TransientType" };
        }
    };
    EXPECT_TRUE(PasteboardPrivacy::isPrivate(FakePasteboard()));
    // This holds as long as the general pasteboard of the test environment offers none of the
    // private types.
    EXPECT_FALSE(PasteboardPrivacy::isPrivate(Pasteboard::general()));
}

class SharedPinImagesTest : public test::SharedStoreTest
{
protected:
    // The path is spelled out here and not taken from ClipboardPins, so that the tests notice if
    // the real folder moves.
    static fs::path imagesFolder()
    {
        return XdgPaths::applicationSupport() / "Tarnwick" / "Shared" / "Pinned Images";
    }

    // The file has to be written first and aged afterwards, because writing sets its modification
    // time to the present.
    static void touch(const fs::path &file, double ageSeconds)
    {
        AtomicFile::write(file, "bytes");
        const auto age = std::chrono::duration_cast<fs::file_time_type::duration>(
            std::chrono::duration<double>(ageSeconds));
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    }
};

TEST_F(SharedPinImagesTest, ImageFilesAreNamedByIdAndType)
{
    struct Case
    {
        std::optional<std::string> type;
        const char *extension;
    };
    // A missing type counts as PNG, and a type without an extension of its own gets "data".
    const Case cases[] = { { "public.png", "png" }, { "Apple PNG pasteboard type", "png" },
        { std::nullopt, "png" }, { "public.tiff", "tiff" },
        { "NeXT TIFF v4.0 pasteboard type", "tiff" }, { "public.jpeg", "jpg" },
        { "public.heic", "heic" }, { "public.gif", "data" } };
    for (const auto &[type, extension] : cases) {
        auto pin = PinRecord::makeImage(
            type.value_or(""), 1, 1, numberedID(1), std::nullopt, std::nullopt, pinned);
        // makeImage wants a type text, so the missing type can be set only afterwards.
        pin.imageType = type;
        EXPECT_EQ(ClipboardPins::imageURL(pin),
            imagesFolder() / ("E1000000-0000-0000-0000-000000000001." + std::string(extension)));
    }
    EXPECT_FALSE(ClipboardPins::imageURL(textPin(1, "x")));
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat status
    {
    };
    // No image has been saved in this test, yet the folder already exists and is open to its owner
    // alone. The mask 0777 leaves the permission bits and removes the file type.
    ASSERT_EQ(::stat(imagesFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700);
}

TEST_F(SharedPinImagesTest, SavingWritesAPrivateFileOrSaysItCouldNot)
{
    const auto location = ClipboardPins::imageURL(numberedID(1), "public.png");
    EXPECT_TRUE(ClipboardPins::saveImage("png bytes", location));
    EXPECT_EQ(fileText(location), "png bytes");
    struct stat status
    {
    };
    ::stat(location.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0600);

    // A regular file stands where a folder would be needed, so the image cannot be written. The
    // failure must come back as false and not as an exception.
    AtomicFile::write(test::testHome() / "a file", "x");
    EXPECT_FALSE(ClipboardPins::saveImage(
        "png bytes", test::testHome() / "a file" / "inside" / "image.png"));
}

TEST_F(SharedPinImagesTest, RemovingImagesOfPinsPassesOverMissingFiles)
{
    const auto present = PinRecord::makeImage(
        "public.png", 1, 1, numberedID(1), std::nullopt, std::nullopt, pinned);
    const auto missing = PinRecord::makeImage(
        "public.png", 1, 1, numberedID(2), std::nullopt, std::nullopt, pinned);
    ClipboardPins::saveImage("x", *ClipboardPins::imageURL(present));
    ClipboardPins::saveImage("x", ClipboardPins::imageURL(numberedID(3), "public.png"));
    // The missing file comes before the present one, so stopping at it would leave the present
    // file behind. The text pin shares its id with a stored image, which must survive because text
    // pins own no image file.
    ClipboardPins::removeImages({ textPin(3, "text pins own no image"), missing, present });
    EXPECT_FALSE(fs::exists(*ClipboardPins::imageURL(present)));
    EXPECT_TRUE(fs::exists(ClipboardPins::imageURL(numberedID(3), "public.png")));
}

TEST_F(SharedPinImagesTest, SweepingDeletesOnlyOldOrphans)
{
    // touch() ages files against the real file clock, so the sweep needs the real time as well and
    // not a fixed test date.
    const Date now = Clock::system().now();
    const auto image = PinRecord::makeImage(
        "public.png", 1, 1, numberedID(1), std::nullopt, std::nullopt, pinned);
    const auto text = textPin(2, "text");
    const auto folder = ClipboardPins::imagesFolder();
    // With a limit of 3600 seconds, notes.txt stays because its name is not an id, the .tiff
    // because its id belongs to a pinned image despite the other extension, and number 5 because
    // it is only 60 seconds old. Number 6 has no pin and goes. Number 2 goes too, since its pin is
    // a text.
    touch(folder / "notes.txt", 7200);
    touch(folder / "E1000000-0000-0000-0000-000000000001.tiff", 7200);
    touch(folder / "e1000000-0000-0000-0000-000000000005.png", 60);
    touch(folder / "E1000000-0000-0000-0000-000000000006.png", 7200);
    touch(folder / "E1000000-0000-0000-0000-000000000002.png", 7200);

    ClipboardPins::sweepImages({ image, text }, 3600, now);
    std::set<std::string> left;
    for (const auto &entry : fs::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left,
        (std::set<std::string> { "notes.txt", "E1000000-0000-0000-0000-000000000001.tiff",
            "e1000000-0000-0000-0000-000000000005.png" }));

    // A sweep must cope with a missing folder, and leaves it in place again afterwards.
    fs::remove_all(folder);
    ClipboardPins::sweepImages({}, 0, now);
    EXPECT_TRUE(fs::is_directory(folder));
}

class SharedClipboardPinsImportTest : public test::SharedStoreTest
{
protected:
    // Declared before the subscription, so the list exists before the observer can add to it and
    // is destroyed after it.
    std::vector<std::optional<std::string>> posted;
    Subscription watch = centre->observe(SharedDocuments::changedNotification,
        [this](const std::optional<std::string> &object) { posted.push_back(object); });
};

TEST_F(SharedClipboardPinsImportTest, BothSiblingsPinsBecomeTheFirstDocument)
{
    test::installJettyWidgets(test::sharedFixtureText("jetty-widgets.json"));
    test::installOrrery();
    const auto now = clock().now();

    // The two empty functions select the built-in sources, here the widgets and the folder
    // installed above.
    const auto document = ClipboardPins::document({}, {}, clock());
    const auto &pins = document->value().pins;
    ASSERT_EQ(pins.size(), 4u);
    // The length is given because the text contains a NUL: 9 characters, the NUL and 5 more make
    // 15. Without it the string would end after "jetty-pin". The link below needs 9 + 1 + 21 = 31
    // for the same reason.
    const auto hello = ClipboardPins::stableID(std::string("jetty-pin\0hello", 15));
    EXPECT_EQ(pins[0], PinRecord::makeText("hello", hello, "org.example.editor", "Editor", now));
    // Imported texts carry no dates of their own, so each is dated one second before the one ahead
    // of it, which keeps the list newest first.
    EXPECT_EQ(pins[1],
        PinRecord::makeLink("https://example.com/a",
            ClipboardPins::stableID(std::string("jetty-pin\0https://example.com/a", 31)),
            std::nullopt, std::nullopt, now.adding(-1)));
    EXPECT_EQ(pins[2].kind, "files");
    EXPECT_EQ(pins[3].id, uuid("E1E1E1E1-0000-4000-8000-000000000002"));
    EXPECT_EQ(fileText(ClipboardPins::imageURL(pins[3].id, "public.png")),
        test::sharedFixtureText(
            "Tarnwick Orrery/Clipboard/Pinned Images/E1E1E1E1-0000-4000-8000-000000000002.png"));
    EXPECT_EQ(document->revision(), 1);
    loop.runUntilIdle();
    EXPECT_EQ(posted, (std::vector<std::optional<std::string>> { "clipboard-pins" }));
}

TEST_F(SharedClipboardPinsImportTest, WithNoSourceNothingIsWrittenOrAnnounced)
{
    int calls = 0;
    const auto document = ClipboardPins::document(
        [&] {
            ++calls;
            return std::optional<std::string>();
        },
        [&] {
            ++calls;
            return std::optional<fs::path>();
        },
        clock());
    // Both sources are asked once even though the first has nothing. The document then stays at
    // revision 0 with no file.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(document->revision(), 0);
    EXPECT_FALSE(fs::exists(document->url()));
    loop.runUntilIdle();
    EXPECT_TRUE(posted.empty());
}

TEST_F(SharedClipboardPinsImportTest, AnExistingFileStopsTheImport)
{
    // Even an empty object counts as an existing document. The source offers a pin that could be
    // imported, so the refusal can come only from the file, and it has to happen before the source
    // is asked.
    AtomicFile::write(SharedDocuments::folderURL() / "clipboard-pins.json", "{}");
    bool asked = false;
    EXPECT_FALSE(ClipboardPins::firstRunImport(
        [&] {
            asked = true;
            return std::optional<std::string>(
                R"([{"kind":"clipboard","options":{"pinned":"[\"x\"]"}}])");
        },
        [] { return std::optional<fs::path>(); }, clock().now()));
    EXPECT_FALSE(asked);
}

TEST_F(SharedClipboardPinsImportTest, JettyTextsArePinnedInWidgetOrder)
{
    const auto now = clock().now();
    // The option is a text that itself holds a JSON array, so the second widget's real array is
    // ignored. Empty texts and repeats are dropped, but a text of two spaces is kept.
    const auto pins = ClipboardPins::jettyPins(
        R"([{"kind":"clipboard","options":{"pinned":"[\"a\",\"\",\"  \",\"a\"]"}},)"
        R"({"kind":"clipboard","options":{"pinned":["b"]}},{"kind":"clipboard","options":{"pinned":"[\"b\",\"a\"]"}}])",
        now);
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].text, "a");
    EXPECT_EQ(pins[1].text, "  ");
    EXPECT_EQ(pins[1].kind, "text");
    EXPECT_EQ(pins[2].text, "b");
    // The offset counts the pins that were kept: "b" is third, hence two seconds back, although it
    // is the fifth text read.
    EXPECT_EQ(pins[2].date, now.adding(-2));
}

TEST_F(
    SharedClipboardPinsImportTest, FortyCandidatesGiveTheThirtyNewestAndLateDuplicatesLendTheirApp)
{
    std::string pinned = "[";
    // The quotes are escaped because the array ends up inside a JSON string of the widget list.
    for (int n = 0; n < 40; ++n)
        pinned += (n ? ",\\\"" : "\\\"") + std::to_string(n) + "\\\"";
    pinned += "]";
    const auto widgets = R"([{"kind":"clipboard","options":{"pinned":")" + pinned + R"("}}])";
    const auto now = clock().now();
    auto value = ClipboardPins::migrated(widgets, std::nullopt, now);
    ASSERT_TRUE(value);
    ASSERT_EQ(value->pins.size(), 30u);
    EXPECT_EQ(value->pins.front().text, "0");
    EXPECT_EQ(value->pins.back().text, "29");

    const auto orrery = test::testHome() / "orrery";
    // This pin repeats the text "29", which the widgets already supplied. It adds no entry but
    // lends its application name to the existing one.
    AtomicFile::write(orrery / "Pins.json",
        R"({"pins":[{"id":"E1000000-0000-0000-0000-000000000001","kind":"text","text":"29","appName":"Older","date":1}]})");
    value = ClipboardPins::migrated(widgets, orrery, now);
    EXPECT_EQ(value->pins.back().appName, "Older");
    EXPECT_EQ(value->pins.size(), 30u);
}

TEST_F(SharedClipboardPinsImportTest, ANamespaceReadsTheSourcesFromTheAppsOwnDefaults)
{
    // Under a namespace the sources come solely from the app's own defaults, so with no keys set
    // there is nothing to import.
    SharedDocuments::setNamespaceName("N");
    UserDefaults appDefaults;
    EXPECT_FALSE(ClipboardPins::jettyWidgetsFromPreferences(appDefaults));
    EXPECT_FALSE(ClipboardPins::orreryLegacyFolder(appDefaults));
    test::installJettyWidgets("[1]", "app.hollowmarsh.test-jetty");
    appDefaults.setString("legacyJettyDomain", "app.hollowmarsh.test-jetty");
    appDefaults.setString("legacyOrreryClipboard", "/somewhere/Clipboard");
    EXPECT_EQ(ClipboardPins::jettyWidgetsFromPreferences(appDefaults), "[1]");
    EXPECT_EQ(ClipboardPins::orreryLegacyFolder(appDefaults), fs::path("/somewhere/Clipboard"));

    // Without a namespace the key is ignored although it is still set, and the standard folder is
    // used.
    SharedDocuments::setNamespaceName(std::nullopt);
    EXPECT_EQ(ClipboardPins::orreryLegacyFolder(appDefaults),
        XdgPaths::applicationSupport() / "Tarnwick Orrery" / "Clipboard");
}

} // namespace
