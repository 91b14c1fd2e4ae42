/*
 * Decides whether a drag is taken and passes its local file URLs on as encoded strings. Both forms
 * of `dragEntered` end in one test, on the files and the copy action, while `performDrop` reads
 * the URLs afresh and keeps nothing from the entry. Either handler may be unset.
 */
#include <TarnwickBar/Bar/BarItemDropView.h>

#include <QMimeData>
#include <QUrl>

namespace tarnwick {

namespace {

bool isLocalFile(const QUrl &url)
{
    const QString host = url.host();
    return url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0
        && (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        && url.path().startsWith(QLatin1Char('/'));
}

// Extra leading slashes name no host on Linux ("//srv/a" is "/srv/a"), but a URL made of such a
// path would read them as one.
QString withOneLeadingSlash(QString path)
{
    // One slash goes at each pass: "///srv/a" becomes "//srv/a", then "/srv/a", and a single slash
    // stays.
    while (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    return path;
}

} // namespace

std::vector<std::string> BarItemDropView::fileURLs(const QMimeData &mime)
{
    std::vector<std::string> urls;
    for (const QUrl &url : mime.urls()) {
        if (isLocalFile(url))
            urls.push_back(QUrl::fromLocalFile(withOneLeadingSlash(url.path())).toString(QUrl::FullyEncoded).toStdString());
    }
    return urls;
}

std::optional<Qt::DropAction> BarItemDropView::dragEntered(const QMimeData &mime, Qt::DropActions offered) const
{
    return dragEntered(fileURLs(mime).empty() ? Carries::noFiles : Carries::files, offered);
}

std::optional<Qt::DropAction> BarItemDropView::dragEntered(Carries carries, Qt::DropActions offered) const
{
    if (carries != Carries::files || !offered.testFlag(Qt::CopyAction))
        return std::nullopt;
    if (onHover)
        onHover(true);
    return Qt::CopyAction;
}

void BarItemDropView::dragExited() const
{
    if (onHover)
        onHover(false);
}

bool BarItemDropView::performDrop(const QMimeData &mime) const
{
    // Qt sends no leave event after a drop, so the hover ends here, before the files are handed
    // over and even when there are none.
    if (onHover)
        onHover(false);
    const auto urls = fileURLs(mime);
    if (urls.empty())
        return false;
    if (onDrop)
        onDrop(urls);
    return true;
}

} // namespace tarnwick
