#pragma once

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Foundation/UUID.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The value of the shared document "clipboard-pins": the clipboard entries pinned in any app of
// the family, newest first, at most 30. Apps of different ages write it, so every key this
// version does not know is kept and written back unchanged, and so is a kind it does not know.
struct ClipboardPins
{
    static constexpr std::string_view documentName = "clipboard-pins";
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t limit = 30;
    // Bounds for the callers that record entries; nothing here applies them.
    static constexpr std::size_t textLimit = 200'000;
    static constexpr std::size_t imageLimit = 16'000'000;
    // 30 pins of 200,000 characters, each at most 4 bytes of UTF-8 or a 6-byte escape, fit in
    // 36 MB; images live in files of their own.
    static constexpr std::size_t largestFile = 48 * 1024 * 1024;
    static constexpr std::string_view pngType = "public.png";
    static constexpr std::string_view jettyDomain = "app.hollowmarsh.jetty";
    static constexpr std::string_view jettyWidgetsKey = "widgets";

    // Any JSON value, kept as read (numbers keep their text) and written back as it came.
    using AnyJSON = nlohmann::json;
    using UnknownKeys = std::map<std::string, AnyJSON>;

    struct PinRecord
    {
        enum class Kind { text, link, files, image };

        UUID id;
        // One of the Kind texts, or a newer kind kept as its text.
        std::string kind;
        // A text pin's text; a link pin's absolute text.
        std::optional<std::string> text;
        std::optional<std::vector<std::string>> paths;
        // The pasteboard type of an image pin's bytes, such as "public.png".
        std::optional<std::string> imageType;
        std::optional<double> width;
        std::optional<double> height;
        std::optional<std::string> appID;
        std::optional<std::string> appName;
        Date date;
        UnknownKeys unknown;

        static std::string_view kindText(Kind kind);
        static PinRecord make(Kind kind, UUID id, std::optional<std::string> text,
            std::optional<std::vector<std::string>> paths, std::optional<std::string> imageType,
            std::optional<double> width, std::optional<double> height,
            std::optional<std::string> appID, std::optional<std::string> appName, Date date);
        static PinRecord makeText(std::string text, UUID id, std::optional<std::string> appID,
            std::optional<std::string> appName, Date date);
        // `link` is the URL's absolute text.
        static PinRecord makeLink(std::string link, UUID id, std::optional<std::string> appID,
            std::optional<std::string> appName, Date date);
        static PinRecord makeFiles(const std::vector<std::filesystem::path> &files, UUID id,
            std::optional<std::string> appID, std::optional<std::string> appName, Date date);
        static PinRecord makeImage(std::string type, double width, double height, UUID id,
            std::optional<std::string> appID, std::optional<std::string> appName, Date date);

        std::optional<Kind> knownKind() const;
        // Texts and links by text, files by their paths in order, images and unknown kinds by id.
        bool isSameContent(const PinRecord &other) const;

        friend bool operator==(const PinRecord &, const PinRecord &);
    };

    std::int64_t version = currentVersion;
    // Index 0 is the most recently pinned entry.
    std::vector<PinRecord> pins;
    UnknownKeys unknown;

    ClipboardPins() = default;
    ClipboardPins(std::int64_t version, std::vector<PinRecord> pins);

    // Puts the pin first, replacing any pin with its id or content; the pins that fell off the
    // end, whose images are the caller's to remove.
    std::vector<PinRecord> pin(const PinRecord &pin);
    std::optional<PinRecord> unpin(const UUID &id);
    std::vector<PinRecord> removeAll();

    // The http or https link (with a host) that the trimmed text is, as its absolute text; nothing
    // for 2048 characters or more, or any white space inside.
    static std::optional<std::string> link(std::string_view text);
    static UUID stableID(std::string_view text);

    // The images of image pins: "Pinned Images" in the shared folder, one file per pin named by
    // its id and the extension of its image type.
    static std::filesystem::path imagesFolder();
    static std::filesystem::path imageURL(const UUID &id, std::string_view type);
    static std::optional<std::filesystem::path> imageURL(const PinRecord &pin);
    static std::string_view imageExtension(std::string_view type);
    static bool saveImage(std::string_view bytes, const std::filesystem::path &location);
    static void removeImages(const std::vector<PinRecord> &pins);
    // Deletes files that belong to no image pin once they are older than the age in seconds.
    static void sweepImages(const std::vector<PinRecord> &keeping, double olderThan, Date now);

    // The first-run import of the sibling apps' own pins.
    using JettyWidgetsProvider = std::function<std::optional<std::string>()>;
    using OrreryFolderProvider = std::function<std::optional<std::filesystem::path>()>;

    struct OrreryPins
    {
        std::vector<PinRecord> pins;
        std::map<UUID, std::filesystem::path> imageFiles;
    };

    // Opens the shared pins document; while no readable document exists it imports, through the
    // providers (the preferences' and Application Support's by default), and announces the import.
    static std::unique_ptr<SharedDocument<ClipboardPins>> document(
        JettyWidgetsProvider jettyWidgets = {}, OrreryFolderProvider orreryFolder = {},
        const Clock &clock = Clock::system());
    // Nothing when the document file exists by now; otherwise the providers' pins.
    static std::optional<ClipboardPins> firstRunImport(const JettyWidgetsProvider &jettyWidgets,
        const OrreryFolderProvider &orreryFolder, Date now);
    // Tarnwick Jetty's "widgets"; in a namespace, the domain named by the app's own
    // "legacyJettyDomain".
    static std::optional<std::string> jettyWidgetsFromPreferences(const UserDefaults &appDefaults);
    // Tarnwick Orrery's clipboard folder; in a namespace, the app's own "legacyOrreryClipboard".
    static std::optional<std::filesystem::path> orreryLegacyFolder(const UserDefaults &appDefaults);
    // Candidates newest first, each content once, at most 30; image pins only with their image
    // copied into the images folder. Nothing when no pin results.
    static std::optional<ClipboardPins> migrated(const std::optional<std::string> &jettyWidgets,
        const std::optional<std::filesystem::path> &orreryFolder, Date now);
    static OrreryPins orreryPins(const std::filesystem::path &folder);
    static std::vector<PinRecord> jettyPins(std::string_view widgets, Date now);

    static std::optional<ClipboardPins> fromJSON(const nlohmann::json &json);
    void toJSON(nlohmann::json &json) const;

    friend bool operator==(const ClipboardPins &, const ClipboardPins &) = default;
};

} // namespace tarnwick
