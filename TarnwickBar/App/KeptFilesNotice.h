#pragma once

#include <TarnwickPlatform/Files/KeptFiles.h>

#include <string>
#include <vector>

namespace tarnwick {

// The words of the notice that says which files were kept aside while the program started.
struct KeptFilesNotice
{
    std::string title;
    std::string message;
    // One sentence per file: what it held and where it is kept.
    std::string details;

    static KeptFilesNotice make(const std::vector<KeptFiles::Kept> &kept);
};

} // namespace tarnwick
