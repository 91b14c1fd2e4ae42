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
        return "no permission to write there";
    case AtomicFile::Failure::notAFile:
        return "its file is not a regular file";
    case AtomicFile::Failure::other:
        break;
    }
    return "the file could not be written";
}

inline constexpr std::string_view notSaved = "Not saved";

// "Not saved: the disk is full".
inline std::string sentence(AtomicFile::Failure failure)
{
    return std::string(notSaved) + ": " + std::string(why(failure));
}

} // namespace tarnwick::NotSavedWords
