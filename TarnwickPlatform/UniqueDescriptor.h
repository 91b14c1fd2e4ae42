#pragma once

#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// Owns one file descriptor and closes it when it goes; moves hand the descriptor on.
class UniqueDescriptor
{
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int fd) : m_fd(fd) { }
    ~UniqueDescriptor() { reset(); }
    UniqueDescriptor(UniqueDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    UniqueDescriptor &operator=(UniqueDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// "NAME=value" entries for a child's environment.
inline std::vector<std::string> environmentEntries(const std::map<std::string, std::string> &environment)
{
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto &[name, value] : environment)
        entries.push_back(name + "=" + value);
    return entries;
}

// The null-terminated pointer list exec and posix_spawn take; valid while `texts` lives unchanged.
inline std::vector<char *> nullTerminatedPointers(std::vector<std::string> &texts)
{
    std::vector<char *> result;
    result.reserve(texts.size() + 1);
    for (auto &text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace tarnwick
