/*
 * Answers questions about the machine's identity, asked by sysctl-style names, from files below a
 * given root. text() picks a lookup by name, and each lookup tries its sources in order: the
 * device tree before cpuinfo for the processor's brand, DMI before the device tree for the model.
 * number() answers from cpuinfo alone. An unknown name or a value found in no source gives
 * nothing.
 */
#include <TarnwickPlatform/Devices/MachineIdentity.h>

#include <TarnwickPlatform/Support/LinuxProcFS.h>

#include <array>
#include <sstream>
#include <utility>

namespace tarnwick::MachineIdentity {

namespace {

namespace fs = std::filesystem;

// The device tree names the chip of an Apple silicon machine by its code; the brand is what
// the chip calls itself.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> appleChips = { {
    { "apple,t8103", "Apple M1" },
    { "apple,t6000", "Apple M1 Pro" },
    { "apple,t6001", "Apple M1 Max" },
    { "apple,t6002", "Apple M1 Ultra" },
    { "apple,t8112", "Apple M2" },
    { "apple,t6020", "Apple M2 Pro" },
    { "apple,t6021", "Apple M2 Max" },
    { "apple,t6022", "Apple M2 Ultra" },
    { "apple,t8122", "Apple M3" },
    { "apple,t6030", "Apple M3 Pro" },
    { "apple,t6031", "Apple M3 Max" },
    { "apple,t6034", "Apple M3 Max" },
    { "apple,t8132", "Apple M4" },
    { "apple,t6040", "Apple M4 Pro" },
    { "apple,t6041", "Apple M4 Max" },
} };

// The first "key : value" line of /proc/cpuinfo with that key.
std::optional<std::string> cpuinfoValue(const fs::path &root, std::string_view key)
{
    const auto text = LinuxProcFS::readFile(root / "proc/cpuinfo");
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        // A colon at position 0 leaves no key, and colon - 1 below would wrap around to search the
        // whole line.
        if (colon == std::string::npos || colon == 0)
            continue;
        const auto keyEnd = line.find_last_not_of(" \t", colon - 1);
        // The key must match in full once its padding is cut, so a "model" line does not answer
        // for "model name". In "CPU architecture: 8" the colon is at 16, the key ends at 15 and
        // the value starts at 18.
        if (keyEnd == std::string::npos || std::string_view(line).substr(0, keyEnd + 1) != key)
            continue;
        const auto valueStart = line.find_first_not_of(" \t", colon + 1);
        // A key with nothing after its colon gives an empty string, which differs from the absent
        // result for a key that is not found.
        return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    }
    return std::nullopt;
}

std::optional<std::string> appleChipBrand(const fs::path &root)
{
    const auto compatible = LinuxProcFS::readFile(root / "proc/device-tree/compatible");
    if (!compatible)
        return std::nullopt;
    std::istringstream entries(*compatible);
    std::string entry;
    // The property is a list of strings that each end in a NUL, so it is split there and every
    // entry is compared whole with the table. A chip that is not in the table gives nothing, and
    // brand() goes on to cpuinfo.
    while (std::getline(entries, entry, '\0')) {
        for (const auto &[code, brand] : appleChips) {
            if (entry == code)
                return std::string(brand);
        }
    }
    return std::nullopt;
}

std::optional<std::string> deviceTreeModel(const fs::path &root)
{
    auto model = LinuxProcFS::readFile(root / "proc/device-tree/model");
    if (!model)
        return std::nullopt;
    // The explicit length 2 keeps the NUL in the set of characters to strip; without it the view
    // would end at once and be empty. If the text holds nothing else, npos + 1 is 0 and the whole
    // string is erased.
    model->erase(model->find_last_not_of(std::string_view("\0\n", 2)) + 1);
    return model->empty() ? std::nullopt : model;
}

std::optional<std::string> brand(const fs::path &root)
{
    if (auto chip = appleChipBrand(root))
        return chip;
    return cpuinfoValue(root, "model name");
}

std::optional<std::string> model(const fs::path &root)
{
    const auto product = LinuxProcFS::readFirstLine(root / "sys/class/dmi/id/product_name");
    // An empty product name counts as missing, so the device tree still gets its turn.
    if (product && !product->empty())
        return product;
    return deviceTreeModel(root);
}

} // namespace

std::optional<std::string> text(std::string_view name, const fs::path &root)
{
    if (name == "machdep.cpu.brand_string")
        return brand(root);
    if (name == "hw.model")
        return model(root);
    return std::nullopt;
}

std::optional<std::int32_t> number(std::string_view name, const fs::path &root)
{
    // A 64-bit ARM kernel reports architecture 8; other processors have no such line.
    if (name == "hw.optional.arm64" && cpuinfoValue(root, "CPU architecture") == "8")
        return 1;
    return std::nullopt;
}

} // namespace tarnwick::MachineIdentity
