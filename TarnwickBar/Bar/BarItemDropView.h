#pragma once

#include <Qt>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace tarnwick {

// The drop target laid over a status item: it takes drags of local files only and hands their
// URLs to `onDrop`. A drop that nobody takes is refused, so the drag's source never counts the
// files as delivered (a moving source would delete them).
struct BarItemDropView
{
    // Answers whether it took the files.
    using DropHandler = std::function<bool(const std::vector<std::string> &urls)>;

    DropHandler onDrop;

    bool isSet() const { return static_cast<bool>(onDrop); }

    // The drag's local file URLs ("file:" with no host or "localhost"), fully encoded, in the
    // drag's order; every other URL is left out.
    static std::vector<std::string> fileURLs(const QMimeData &mime);

    // The answer to a drag over the target: a copy, when it carries files, someone may take
    // them and the source offers copying; else none (refused).
    std::optional<Qt::DropAction> answer(const QMimeData &mime, Qt::DropActions offered) const;
    // Hands the dropped files on; true only when they were taken.
    bool perform(const QMimeData &mime) const;
    bool take(const std::vector<std::string> &urls) const;
};

} // namespace tarnwick
