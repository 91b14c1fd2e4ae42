#pragma once

#include <TarnwickKit/Developer/LocalServer.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the development servers panel shows: a note before the first read, an empty state when
// nothing listens, else one row per server (at most eight, then how many more).
struct BarDevServersPanelModel
{
    static constexpr std::size_t rowLimit = 8;
    static constexpr std::string_view title = "Dev Servers";
    static constexpr std::string_view looking = "Looking for servers…";
    static constexpr std::string_view emptyTitle = "No servers running";
    static constexpr std::string_view emptyDetail = "Start one, and it shows here with its port.";
    static constexpr std::string_view footer = platformText<"Your own servers on ", PlatformWords::thisComputer, ", read only">;
    static constexpr std::string_view arrowLabel = "Open in your browser";
    static constexpr double overflowInset = 40;

    enum class Body { looking, empty, rows };

    struct Row
    {
        std::string id;
        // Opens in the browser on a click; a row that does not is a plain line.
        bool opens = false;
        std::string help;
        std::string symbol;
        std::string title;
        std::string caption;
        std::string port;
        std::optional<std::string> url;

        friend bool operator==(const Row &, const Row &) = default;
    };

    std::optional<std::string> detail;
    Body body = Body::looking;
    std::vector<Row> rows;
    // "3 more"; none when every server has a row.
    std::optional<std::string> overflow;

    static BarDevServersPanelModel make(const std::optional<std::vector<LocalServer>> &servers);
    static Row row(const LocalServer &server);

    friend bool operator==(const BarDevServersPanelModel &, const BarDevServersPanelModel &)
        = default;
};

} // namespace tarnwick
