#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A few facts about the machine, asked by their system-control names: "machdep.cpu.brand_string"
// and "hw.model" (texts), "hw.optional.arm64" (a number, 1 on a 64-bit ARM processor). Answered
// from `root`/proc/cpuinfo, the device tree and the firmware's product name; none for a name it
// does not know or cannot answer.
namespace tarnwick::MachineIdentity {

std::optional<std::string> text(std::string_view name, const std::filesystem::path &root);
std::optional<std::int32_t> number(std::string_view name, const std::filesystem::path &root);

} // namespace tarnwick::MachineIdentity
