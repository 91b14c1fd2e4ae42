#pragma once

#include <TarnwickKit/Developer/ContainerSocketScan.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What the containers panel shows for the last scan of the container engine: a note before the
// first read, a state message when the engine is missing, stopped or silent, else the running
// containers (at most eight, then how many more). Read only.
struct BarContainersPanelModel
{
    static constexpr std::size_t rowLimit = 8;
    static constexpr std::string_view title = "Docker";
    static constexpr std::string_view asking = "Asking Docker…";
    static constexpr std::string_view footer = "Read only, from your container engine";
    static constexpr double overflowInset = 40;

    enum class Body { asking, emptyState, rows };

    struct EmptyState
    {
        std::string title;
        std::string detail;

        friend bool operator==(const EmptyState &, const EmptyState &) = default;
    };

    struct Row
    {
        std::string id;
        bool needsAttention = false;
        std::string symbol;
        std::string title;
        std::string caption;
        std::optional<std::string> ports;

        friend bool operator==(const Row &, const Row &) = default;
    };

    std::optional<std::string> detail;
    Body body = Body::asking;
    std::optional<EmptyState> emptyState;
    std::vector<Row> rows;
    std::optional<std::string> overflow;
    bool hasFooter = false;

    static BarContainersPanelModel make(const std::optional<ContainerSocketScan> &scan);
    static Row row(const EngineContainer &container);

    friend bool operator==(const BarContainersPanelModel &, const BarContainersPanelModel &)
        = default;
};

} // namespace tarnwick
