#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// What machine this is: its model, its chip and its system, with a symbol that fits the model.
struct MacAbout
{
    // The hardware report's tool; the machine's own files answer where it is missing.
    static constexpr std::string_view toolPath = "/usr/sbin/system_profiler";
    static constexpr double toolTimeLimit = 10;
    static const std::vector<std::string> &toolArguments();

    std::string model; // "Mac" when nothing names it
    std::optional<std::string> chip;
    std::string system;

    // Synchronous: blocks for as long as the tool runs (at most about 10 s). Never fails.
    static MacAbout read();
    // The same with the machine's files under `root`: /sys/class/dmi/id, /proc/cpuinfo, the device
    // tree's model and /etc/os-release.
    static MacAbout read(const std::filesystem::path &root);

    static std::string systemText(int major, int minor, int patch);
    // Model and chip from the hardware report's JSON; both absent when it is not of that shape.
    static std::pair<std::optional<std::string>, std::optional<std::string>> parse(
        std::string_view report);

    // The machine as its firmware or device tree names it, and its processor.
    static std::optional<std::string> machineModel(const std::filesystem::path &root);
    static std::optional<std::string> machineChip(const std::filesystem::path &root);
    // PRETTY_NAME of os-release; nothing when it has none.
    static std::optional<std::string> machineSystem(const std::filesystem::path &root);

    std::string symbolName() const { return symbolName(model); }
    static std::string symbolName(std::string_view model);

    friend bool operator==(const MacAbout &, const MacAbout &) = default;
};

} // namespace tarnwick
