#pragma once

#include <Support/TestEnvironment.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarnwick::test {

// A small /proc or /sys tree written into the test's private folder, file by file, as the
// kernel's documented formats lay them out. Writing a file again replaces it, so a test can move
// counters on between two readings.
class FixtureTree
{
public:
    explicit FixtureTree(std::string_view name)
        : m_root(testHome() / name)
    {
        std::filesystem::create_directories(m_root);
    }

    const std::filesystem::path &root() const { return m_root; }

    void write(const std::filesystem::path &relative, std::string_view contents) const
    {
        const auto path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << contents;
    }

    void folder(const std::filesystem::path &relative) const
    {
        std::filesystem::create_directories(m_root / relative);
    }

    void link(const std::filesystem::path &relative, const std::filesystem::path &target) const
    {
        const auto path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);
    }

    void remove(const std::filesystem::path &relative) const
    {
        std::filesystem::remove_all(m_root / relative);
    }

private:
    std::filesystem::path m_root;
};

} // namespace tarnwick::test
