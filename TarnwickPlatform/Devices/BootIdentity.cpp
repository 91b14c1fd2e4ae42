/*
 * Reads the boot time and the kernel's boot ID from the proc folder given as `root`; a missing or
 * unusable file gives nothing.
 */
#include "BootIdentity.h"

#include <fstream>
#include <sstream>

namespace tarnwick::BootIdentity {

std::optional<Date> bootTime(const std::filesystem::path &root)
{
    std::ifstream stat(root / "stat");
    std::string line;
    while (std::getline(stat, line)) {
        std::istringstream fields(line);
        std::string key;
        long long seconds = 0;
        // A line "btime 1700000000" matches; a value below 1 or not numeric is passed over.
        if (fields >> key && key == "btime" && fields >> seconds && seconds >= 1)
            return Date { static_cast<double>(seconds) };
    }
    return std::nullopt;
}

std::optional<std::string> bootID(const std::filesystem::path &root)
{
    std::ifstream file(root / "sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(file, id) || id.empty())
        return std::nullopt;
    return id;
}

} // namespace tarnwick::BootIdentity
