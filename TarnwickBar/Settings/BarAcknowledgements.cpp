/*
 * Finds the folder of licence texts among the program's resources and turns its text files into a
 * sorted list. notices takes the optional folder that folderURL returns, reads each file through
 * readNotice and sorts the result with order. A missing folder, a folder that cannot be listed or
 * an unreadable file leads to fewer notices or none, not to an error.
 */
#include <TarnwickBar/Settings/BarAcknowledgements.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/FolderEntries.h>
#include <TarnwickPlatform/Program/RunningProgram.h>

#include <algorithm>

namespace tarnwick::BarAcknowledgements {

namespace {

std::optional<Notice> readNotice(const std::filesystem::path &file)
{
    const auto contents = AtomicFile::read(file);
    // A file that cannot be read or is not valid UTF-8 is left out, so one bad file does not cost
    // the rest of the list.
    if (!contents || !UnicodeText::isValidUTF8(*contents))
        return std::nullopt;
    return Notice { file.stem().string(), UnicodeText::trimmingWhitespaceAndNewlines(*contents) };
}

} // namespace

std::optional<std::filesystem::path> folderURL()
{
    std::error_code error;
    for (const auto &resources : RunningProgram::resourceFolders()) {
        // With an error code passed in, a failed check counts as false instead of throwing, and
        // the search goes on to the next resource folder.
        if (std::filesystem::is_directory(resources / "Acknowledgements", error))
            return resources / "Acknowledgements";
    }
    return std::nullopt;
}

std::vector<Notice> notices(const std::optional<std::filesystem::path> &folder)
{
    if (!folder)
        return {};
    FolderEntries entries(*folder);
    if (entries.failed())
        return {};
    std::vector<Notice> result;
    for (const auto &entry : entries) {
        // Exactly ".txt": an upper-case extension is not a notice.
        if (entry.path().extension() != ".txt")
            continue;
        if (auto notice = readNotice(entry.path()))
            result.push_back(std::move(*notice));
    }
    std::sort(result.begin(), result.end(), order);
    return result;
}

bool order(const Notice &a, const Notice &b)
{
    const bool aLast = a.file == updaterNotice;
    const bool bLast = b.file == updaterNotice;
    // Two updater notices compare false both ways, which the strict ordering of std::sort requires
    // of equal elements.
    if (aLast || bLast)
        return !aLast && bLast;
    // UTF-8 bytes sort as their code points do.
    return UnicodeText::canonicallyComposed(a.file) < UnicodeText::canonicallyComposed(b.file);
}

} // namespace tarnwick::BarAcknowledgements
