#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Files the AI usage tests lay out in their private home.
namespace tarnwick::test {

inline void writeFile(const std::filesystem::path &path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string fixtureText(std::string_view name)
{
    std::ifstream file(
        std::filesystem::path(TARNWICK_FIXTURES_DIR) / "aiusage" / name, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// Sets a file's modification time to a whole second since 1970.
inline void setModified(const std::filesystem::path &path, Date date)
{
    const timespec times[2]
        = { { 0, UTIME_OMIT }, { static_cast<time_t>(date.secondsSince1970), 0 } };
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace tarnwick::test
