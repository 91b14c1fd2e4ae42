#pragma once

#include <filesystem>
#include <iterator>
#include <system_error>

namespace tarnwick {

// A folder's own entries for a range-for that never throws: each step uses the error_code form
// of the directory iterator (the range-for over a plain directory_iterator steps with the
// throwing operator++). The range ends at the first error, which `failed` then reports: a
// folder that cannot be opened gives no entries, one whose reading fails part of the way (a
// removable or network folder going away, a process's folder in /proc as it ends) gives those
// read so far.
class FolderEntries
{
public:
    explicit FolderEntries(const std::filesystem::path &folder)
        : m_entries(folder, m_error)
    {
    }

    FolderEntries(const FolderEntries &) = delete;
    FolderEntries &operator=(const FolderEntries &) = delete;

    class Iterator
    {
    public:
        using value_type = std::filesystem::directory_entry;
        using difference_type = std::ptrdiff_t;

        explicit Iterator(FolderEntries *owner)
            : m_owner(owner)
        {
        }

        const std::filesystem::directory_entry &operator*() const { return *m_owner->m_entries; }
        const std::filesystem::directory_entry *operator->() const { return &*m_owner->m_entries; }

        Iterator &operator++()
        {
            m_owner->m_entries.increment(m_owner->m_error);
            return *this;
        }

        bool operator==(std::default_sentinel_t) const
        {
            return m_owner->m_error || m_owner->m_entries == std::filesystem::directory_iterator();
        }

    private:
        FolderEntries *m_owner;
    };

    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() const { return std::default_sentinel; }

    // Whether opening or reading the folder failed.
    bool failed() const { return static_cast<bool>(m_error); }

private:
    std::error_code m_error;
    std::filesystem::directory_iterator m_entries;
};

} // namespace tarnwick
