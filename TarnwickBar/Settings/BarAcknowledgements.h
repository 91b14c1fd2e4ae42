#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The licence notices of the open-source software the program is built with: plain text files
// in the Acknowledgements folder of its resources, written there by the build.
namespace BarAcknowledgements {

struct Notice
{
    // The file's name without its extension; it names and orders the notice.
    std::string file;
    // The file's text, trimmed of white space and line breaks at both ends.
    std::string text;

    friend bool operator==(const Notice &, const Notice &) = default;
};

// The notice of the update framework always comes last. This build links none, so no file of
// this name is written, but a copy that ships one keeps it at the end.
inline constexpr std::string_view updaterNotice = "updater";

// The notices folder: the first Acknowledgements folder among the program's resource folders;
// none when there is none.
std::optional<std::filesystem::path> folderURL();
// The readable UTF-8 ".txt" files of the folder as notices, in display order; empty without a
// folder or when it cannot be listed.
std::vector<Notice> notices(const std::optional<std::filesystem::path> &folder);
// Whether a comes before b: the updater's notice last, the rest by name, canonically composed
// and compared by code point (upper case before lower case).
bool order(const Notice &a, const Notice &b);

} // namespace BarAcknowledgements

} // namespace tarnwick
