#pragma once

#include <TarnwickPlatform/Files/AtomicFile.h>

#include <string>
#include <string_view>

namespace tarnwick::NotSavedWords {

// Why a change the user made is not on disk, the same on every screen that says it:
// "Not saved: " + why(failure).
constexpr std::string_view why(AtomicFile::Failure failure)
{
    switch (failure) {
    case AtomicFile::Failure::diskFull:
        return "the disk is full";
    case AtomicFile::Failure::readOnly:
        return "the folder is read-only";
    case AtomicFile::Failure::noPermission:
        return "no permission for its file or folder";
    case AtomicFile::Failure::notAFile:
        return "its file is not a regular file";
    case AtomicFile::Failure::danglingLink:
        return "its file is a link to a file that is gone";
    case AtomicFile::Failure::tooLarge:
        return "its file is too large for this program";
    case AtomicFile::Failure::lockHeld:
        return "another program is holding its file";
    case AtomicFile::Failure::other:
        break;
    }
    return "the file could not be written";
}

inline constexpr std::string_view notSaved = "Not saved";

// "Not saved: <why>".
inline std::string line(AtomicFile::Failure failure)
{
    return std::string(notSaved) + ": " + std::string(why(failure));
}

// Why a file that could not be read is left as it is, as a sentence: "Its file is not a regular
// file."
inline std::string unreadSentence(AtomicFile::Failure failure)
{
    std::string sentence(why(failure));
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence + ".";
}

} // namespace tarnwick::NotSavedWords
