/*
 * Holds the fixed texts of the shelf's options section next to three values that vary, which make
 * derives from the items and the engine. The defaulted comparison covers just those three, because
 * static members take no part in it.
 */
#pragma once

#include <TarnwickBarCore/Everyday/BarShelfEngine.h>
#include <TarnwickKit/Documents/SharedShelf.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the shelf's options section shows.
struct BarShelfOptionsModel
{
    static constexpr std::string_view heading = "Shelf";
    static constexpr std::string_view switchTitle = "Keep files after a restart";
    static constexpr std::string_view switchDetail = "The same setting as Orrery's";
    static constexpr std::string_view rowTitle = "On the shelf";
    static constexpr std::string_view clearTitle = "Clear";

    bool keepsAfterRestart = true;
    // "Shelf, empty", "Shelf, 1 file", "Shelf, 3 files".
    std::string summary;
    bool canClear = false;

    // The items must exist, while the pointer lets a caller have no engine to give.
    static BarShelfOptionsModel make(
        const std::vector<SharedShelf::Item> &items, const BarShelfEngine *engine);

    friend bool operator==(const BarShelfOptionsModel &, const BarShelfOptionsModel &) = default;
};

} // namespace tarnwick
