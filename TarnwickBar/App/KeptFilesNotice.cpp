#include <TarnwickBar/App/KeptFilesNotice.h>

#include <cctype>

namespace tarnwick {

namespace {

std::string sentenceStart(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string sentence(const KeptFiles::Kept &kept)
{
    if (kept.startedAfresh)
        return sentenceStart(kept.what)
            + " could not be read, so Tarnwick Pennant started afresh. The old file is kept as "
            + kept.where.string() + ".";
    return sentenceStart(kept.what)
        + " held parts Tarnwick Pennant cannot read. The file as it was is kept as "
        + kept.where.string() + ".";
}

} // namespace

KeptFilesNotice KeptFilesNotice::make(const std::vector<KeptFiles::Kept> &kept)
{
    KeptFilesNotice notice;
    notice.title = "Tarnwick Pennant";
    notice.message
        = kept.size() == 1 ? "A file was kept as it was." : "Some files were kept as they were.";
    for (const auto &file : kept) {
        if (!notice.details.empty())
            notice.details += "\n";
        notice.details += sentence(file);
    }
    return notice;
}

} // namespace tarnwick
