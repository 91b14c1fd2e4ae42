#pragma once

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::bench {

// While it lives, the shared documents are read and written in a fresh folder on tmpfs, so that
// the disk's speed is not measured; the folder goes with it.
class TmpfsStore
{
public:
    TmpfsStore()
    {
        std::string pattern = "/dev/shm/tarnwick-bench-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_root = pattern;
        SharedDocuments::setRootOverride(m_root);
        SharedDocuments::setNotifications(std::make_shared<DistributedNotifications>(nullptr));
    }
    ~TmpfsStore()
    {
        SharedDocuments::setNotifications(nullptr);
        SharedDocuments::setRootOverride(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TmpfsStore(const TmpfsStore &) = delete;
    TmpfsStore &operator=(const TmpfsStore &) = delete;

    bool isReady() const { return !m_root.empty(); }

private:
    std::filesystem::path m_root;
};

} // namespace tarnwick::bench
