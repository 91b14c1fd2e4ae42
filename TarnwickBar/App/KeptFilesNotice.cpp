#include <TarnwickBar/App/KeptFilesNotice.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>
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

namespace tarnwick {

KeptFilesNoticeBox &KeptFilesNoticeBox::shared()
{
    static KeptFilesNoticeBox box;
    return box;
}

void KeptFilesNoticeBox::showSaid()
{
    show(KeptFiles::take());
}

void KeptFilesNoticeBox::show(const std::vector<KeptFiles::Kept> &kept)
{
    if (!m_box)
        m_shown.clear();
    const auto before = m_shown.size();
    for (const auto &file : kept) {
        if (std::ranges::find(m_shown, file) == m_shown.end())
            m_shown.push_back(file);
    }
    if (m_shown.size() == before)
        return;
    const auto notice = KeptFilesNotice::make(m_shown);
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Warning, {}, {}, QMessageBox::Ok);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setModal(false);
        // Over the program's windows, where a window manager keeps newer windows on top of it,
        // and never given the keyboard by being shown.
        m_box->setWindowFlag(Qt::WindowStaysOnTopHint);
        m_box->setAttribute(Qt::WA_ShowWithoutActivating);
        m_box->winId();
        qApp->installEventFilter(this);
    }
    m_box->setWindowTitle(QString::fromStdString(notice.title));
    m_box->setText(QString::fromStdString(notice.message));
    m_box->setInformativeText(QString::fromStdString(notice.details));
    // A window of the program the user types in keeps the keyboard: the notice takes it only when
    // clicked.
    const QWidget *typingIn = QApplication::activeWindow();
    if (typingIn && typingIn != m_box)
        m_box->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    m_box->show();
    m_box->raise();
}

void KeptFilesNoticeBox::takeKeyboardOnClick()
{
    if (!m_box->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return;
    m_box->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    m_box->activateWindow();
}

bool KeptFilesNoticeBox::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_box) {
        qApp->removeEventFilter(this);
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::MouseButtonPress && widget && widget->window() == m_box)
        takeKeyboardOnClick();
    const bool otherWindowShows = event->type() == QEvent::Show && widget && widget->isWindow()
        && widget != m_box && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip;
    // The show event comes before the window is mapped: raise once the map has been asked for.
    if (otherWindowShows)
        QTimer::singleShot(0, m_box, [box = m_box] {
            if (box)
                box->raise();
        });
    return false;
}

} // namespace tarnwick
