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
    const auto what = sentenceStart(kept.what);
    const auto where = kept.where.string();
    switch (kept.outcome) {
    case KeptFiles::Kept::Outcome::copyKept:
        return what + " held parts Tarnwick Pennant cannot read. The file as it was is kept as "
            + where + ".";
    case KeptFiles::Kept::Outcome::startedAfresh:
        return what + " could not be read, so Tarnwick Pennant started afresh. The old file is kept as "
            + where + ".";
    case KeptFiles::Kept::Outcome::leftUnreadable:
        return what + " may not be read by Tarnwick Pennant. " + where
            + " is left as it is, and nothing is saved over it until it can be read.";
    case KeptFiles::Kept::Outcome::restored:
        return what + " was damaged or removed by another program. What Tarnwick Pennant held is saved again to "
            + where + ".";
    }
    return what + ": " + where;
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
