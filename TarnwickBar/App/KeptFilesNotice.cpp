#include <TarnwickBar/App/KeptFilesNotice.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace tarnwick {

namespace {

std::string sentenceStart(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string numberWord(std::size_t number)
{
    constexpr std::array words { "no", "one", "two", "three", "four", "five", "six", "seven",
        "eight", "nine", "ten" };
    return number < words.size() ? words[number] : std::to_string(number);
}

// Said after a copy when older ones went to make room for it.
std::string newestCopiesSentence(const KeptFiles::Kept &copy)
{
    if (copy.onlyNewestKept == 0)
        return "";
    return " Only the " + numberWord(copy.onlyNewestKept) + " newest copies are kept.";
}

// Why a file left as it is could not be read, said of it.
std::string unreadableClause(AtomicFile::Failure failure)
{
    switch (failure) {
    case AtomicFile::Failure::noPermission:
        return " may not be read by Tarnwick Pennant.";
    case AtomicFile::Failure::danglingLink:
        return " is a link to a file that is gone.";
    case AtomicFile::Failure::notAFile:
        return " is not a regular file.";
    default:
        return " could not be read.";
    }
}

std::string sentence(const KeptFiles::Kept &kept)
{
    const auto what = sentenceStart(kept.what);
    const auto where = kept.where.string();
    switch (kept.outcome) {
    case KeptFiles::Kept::Outcome::copyKept:
        return what + " held parts Tarnwick Pennant cannot read. The file as it was is kept as "
            + where + "." + newestCopiesSentence(kept);
    case KeptFiles::Kept::Outcome::startedAfresh:
        return what + " could not be read, so Tarnwick Pennant started afresh. The old file is kept as "
            + where + "." + newestCopiesSentence(kept);
    case KeptFiles::Kept::Outcome::leftUnreadable:
        return what + unreadableClause(kept.failure) + " " + where
            + " is left as it is, and nothing is saved over it until it can be read.";
    case KeptFiles::Kept::Outcome::restored:
        return what + " was damaged or removed by another program. What Tarnwick Pennant held is saved again to "
            + where + ".";
    case KeptFiles::Kept::Outcome::leftTooLarge:
        return what + " is too large for Tarnwick Pennant. " + where
            + " is left as it is, and nothing is saved over it.";
    case KeptFiles::Kept::Outcome::notWritten:
        return what + ": a change could not be saved to " + where + ".";
    case KeptFiles::Kept::Outcome::keptForNextStart:
        return what + ": a change could not be saved before Tarnwick Pennant ended. It is kept in "
            + where + " and saved at the next start.";
    case KeptFiles::Kept::Outcome::writtenAtStart:
        return what + ": a change that could not be saved when Tarnwick Pennant last ended is now saved to "
            + where + ".";
    case KeptFiles::Kept::Outcome::partlyWrittenAtStart:
        return what + ": a change that could not be saved when Tarnwick Pennant last ended met newer changes from another program, which stay. The change is kept as "
            + where + ".";
    }
    return what + ": " + where;
}

// A damaged file set aside and then written back with what the program held.
std::string restoredSentence(const KeptFiles::Kept &restored, const KeptFiles::Kept &setAside)
{
    return sentenceStart(restored.what)
        + " was damaged by another program. What Tarnwick Pennant held is saved again to "
        + restored.where.string() + ", and the damaged file is kept as " + setAside.where.string()
        + "." + newestCopiesSentence(setAside);
}

// One sentence for the file: the newest thing said of it, with the copy set aside before it was
// written back, if any.
std::string fileSentence(const std::vector<const KeptFiles::Kept *> &said)
{
    const auto &newest = *said.back();
    if (newest.outcome == KeptFiles::Kept::Outcome::restored) {
        const auto setAside = std::find_if(said.rbegin(), said.rend(), [](const auto *kept) {
            return kept->outcome == KeptFiles::Kept::Outcome::startedAfresh;
        });
        if (setAside != said.rend())
            return restoredSentence(newest, **setAside);
    }
    return sentence(newest);
}

// What happened to a file, as the notice's heading says it.
enum class Happened { kept, writtenAgain, leftUnread, notSaved, savedAtStart, keptApart };

Happened happened(const KeptFiles::Kept &newest)
{
    switch (newest.outcome) {
    case KeptFiles::Kept::Outcome::copyKept:
    case KeptFiles::Kept::Outcome::startedAfresh:
        return Happened::kept;
    case KeptFiles::Kept::Outcome::restored:
        return Happened::writtenAgain;
    case KeptFiles::Kept::Outcome::leftUnreadable:
    case KeptFiles::Kept::Outcome::leftTooLarge:
        return Happened::leftUnread;
    case KeptFiles::Kept::Outcome::writtenAtStart:
        return Happened::savedAtStart;
    case KeptFiles::Kept::Outcome::partlyWrittenAtStart:
        return Happened::keptApart;
    case KeptFiles::Kept::Outcome::notWritten:
    case KeptFiles::Kept::Outcome::keptForNextStart:
        break;
    }
    return Happened::notSaved;
}

std::string heading(Happened what, bool several)
{
    switch (what) {
    case Happened::kept:
        return several ? "Some files were kept as they were." : "A file was kept as it was.";
    case Happened::writtenAgain:
        return several ? "Some files were written again." : "A file was written again.";
    case Happened::leftUnread:
        return several ? "Some files could not be read." : "A file could not be read.";
    case Happened::savedAtStart:
        return several ? "Some changes from the last run were saved." : "A change from the last run was saved.";
    case Happened::keptApart:
        return several ? "Some changes were kept in files of their own." : "A change was kept in a file of its own.";
    case Happened::notSaved:
        break;
    }
    return several ? "Some changes could not be saved." : "A change could not be saved.";
}

// The heading says what happened to every file, or, when different things happened to them,
// that there are files to look at.
std::string heading(const std::vector<std::vector<const KeptFiles::Kept *>> &files)
{
    const auto first = happened(*files.front().back());
    const bool alike = std::ranges::all_of(
        files, [&](const auto &file) { return happened(*file.back()) == first; });
    if (!alike)
        return "Some files need your attention.";
    return heading(first, files.size() > 1);
}

// Whether the copy the sentence names is still there: one pruned or removed since is not named.
bool stillThere(const KeptFiles::Kept &kept)
{
    const bool namesACopy = kept.outcome == KeptFiles::Kept::Outcome::copyKept
        || kept.outcome == KeptFiles::Kept::Outcome::startedAfresh
        || kept.outcome == KeptFiles::Kept::Outcome::partlyWrittenAtStart;
    if (!namesACopy)
        return true;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(kept.where, error));
}

} // namespace

KeptFilesNotice KeptFilesNotice::make(const std::vector<KeptFiles::Kept> &kept)
{
    // One line per file, in the order the files were first said.
    std::vector<std::vector<const KeptFiles::Kept *>> files;
    for (const auto &said : kept) {
        const auto file = std::ranges::find_if(
            files, [&](const auto &earlier) { return earlier.front()->what == said.what; });
        if (file == files.end())
            files.push_back({ &said });
        else
            file->push_back(&said);
    }
    KeptFilesNotice notice;
    notice.title = "Tarnwick Pennant";
    notice.message = files.empty() ? "" : heading(files);
    for (const auto &file : files) {
        if (!notice.details.empty())
            notice.details += "\n";
        notice.details += fileSentence(file);
    }
    return notice;
}

} // namespace tarnwick

namespace tarnwick {

KeptFilesNoticeBox &KeptFilesNoticeBox::shared()
{
    static KeptFilesNoticeBox box;
    return box;
}

QMessageBox *KeptFilesNoticeBox::box() const
{
    return qobject_cast<QMessageBox *>(m_box.data());
}

void KeptFilesNoticeBox::showSaid()
{
    show(KeptFiles::take());
}

void KeptFilesNoticeBox::show(const std::vector<KeptFiles::Kept> &kept)
{
    if (!m_box)
        m_shown.clear();
    const auto before = m_shown;
    // Said again, it is the newest said of its file.
    for (const auto &file : kept) {
        std::erase(m_shown, file);
        m_shown.push_back(file);
    }
    std::erase_if(m_shown, [](const auto &file) { return !stillThere(file); });
    if (m_shown == before || m_shown.empty())
        return;
    const auto notice = KeptFilesNotice::make(m_shown);
    if (!m_box) {
        auto *created = new QMessageBox(QMessageBox::Warning, {}, {}, QMessageBox::Ok);
        created->setAttribute(Qt::WA_DeleteOnClose);
        created->setModal(false);
        // Over the program's windows, where a window manager keeps newer windows on top of it,
        // and never given the keyboard by being shown.
        created->setWindowFlag(Qt::WindowStaysOnTopHint);
        created->setAttribute(Qt::WA_ShowWithoutActivating);
        created->winId();
        m_box = created;
        qApp->installEventFilter(this);
    }
    QMessageBox *open = box();
    open->setWindowTitle(QString::fromStdString(notice.title));
    open->setText(QString::fromStdString(notice.message));
    open->setInformativeText(QString::fromStdString(notice.details));
    // A window of the program the user types in keeps the keyboard: the notice takes it only when
    // clicked.
    const QWidget *typingIn = QApplication::activeWindow();
    if (typingIn && typingIn != open)
        open->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    open->show();
    open->raise();
}

void KeptFilesNoticeBox::takeKeyboardOnClick(QMessageBox &open)
{
    if (!open.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return;
    open.windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    open.activateWindow();
}

bool KeptFilesNoticeBox::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_box) {
        qApp->removeEventFilter(this);
        return false;
    }
    QMessageBox *open = box();
    if (!open)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::MouseButtonPress && widget && widget->window() == open)
        takeKeyboardOnClick(*open);
    const bool otherWindowShows = event->type() == QEvent::Show && widget && widget->isWindow()
        && widget != open && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip;
    // The show event comes before the window is mapped: raise once the map has been asked for.
    if (otherWindowShows)
        QTimer::singleShot(0, open, [raised = QPointer<QMessageBox>(open)] {
            if (raised)
                raised->raise();
        });
    return false;
}

} // namespace tarnwick
