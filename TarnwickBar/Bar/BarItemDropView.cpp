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

} // namespace

std::vector<std::string> BarItemDropView::fileURLs(const QMimeData &mime)
{
    std::vector<std::string> urls;
    for (const QUrl &url : mime.urls()) {
        if (isLocalFile(url))
            urls.push_back(QUrl::fromLocalFile(url.path()).toString(QUrl::FullyEncoded).toStdString());
    }
    return urls;
}

std::optional<Qt::DropAction> BarItemDropView::answer(
    const QMimeData &mime, Qt::DropActions offered) const
{
    if (!isSet() || !offered.testFlag(Qt::CopyAction) || fileURLs(mime).empty())
        return std::nullopt;
    return Qt::CopyAction;
}

bool BarItemDropView::perform(const QMimeData &mime) const
{
    return take(fileURLs(mime));
}

bool BarItemDropView::take(const std::vector<std::string> &urls) const
{
    return !urls.empty() && isSet() && onDrop(urls);
}

} // namespace tarnwick
