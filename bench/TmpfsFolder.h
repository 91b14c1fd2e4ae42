#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tarnwick::bench {

// A fresh folder on tmpfs while it lives, so that the disk's speed is not measured; empty when
// none could be made.
class TmpfsFolder
{
public:
    TmpfsFolder()
    {
        std::string pattern = "/dev/shm/tarnwick-bench-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TmpfsFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TmpfsFolder(const TmpfsFolder &) = delete;
    TmpfsFolder &operator=(const TmpfsFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace tarnwick::bench
