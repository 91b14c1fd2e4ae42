#pragma once

#include <Qt>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace tarnwick {

// The drop target laid over a status item: it takes drags carrying local files and hands their
// URLs to `onDrop`, telling `onHover` while such a drag is over it. It never takes clicks.
// Files are only ever taken as a copy: a source that offers nothing but a move is refused, as
// a move would let the source delete the files the shelf only points at.
struct BarItemDropView
{
    using DropHandler = std::function<void(const std::vector<std::string> &urls)>;
    using HoverHandler = std::function<void(bool over)>;

    DropHandler onDrop;
    HoverHandler onHover;

    // The drag's local file URLs ("file:" with no host or "localhost"), fully encoded, in the
    // drag's order; every other URL is left out.
    static std::vector<std::string> fileURLs(const QMimeData &mime);

    // A drag comes over the target: a copy when it carries files the source lets be copied
    // (`onHover` told true), else refused (nothing told).
    std::optional<Qt::DropAction> dragEntered(const QMimeData &mime, Qt::DropActions offered) const;
    // The same, for a drag whose URLs can be read only once it is dropped (a Wayland offer): what
    // it may carry is all that is known.
    enum class Carries { files, noFiles };
    std::optional<Qt::DropAction> dragEntered(Carries carries, Qt::DropActions offered) const;
    void dragExited() const;
    // The drop: `onHover` told false, the files handed to `onDrop`; true when there were files,
    // whoever took them.
    bool performDrop(const QMimeData &mime) const;
};

} // namespace tarnwick
