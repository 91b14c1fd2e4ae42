#pragma once

#include "TmpfsFolder.h"

#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickPlatform/Bus/DistributedNotifications.h>

#include <memory>
#include <optional>

namespace tarnwick::bench {

// While it lives, the shared documents are read and written in a tmpfs folder of its own.
class TmpfsStore
{
public:
    TmpfsStore()
    {
        SharedDocuments::setRootOverride(m_folder.path());
        SharedDocuments::setNotifications(std::make_shared<DistributedNotifications>(nullptr));
    }
    ~TmpfsStore()
    {
        SharedDocuments::setNotifications(nullptr);
        SharedDocuments::setRootOverride(std::nullopt);
    }
    TmpfsStore(const TmpfsStore &) = delete;
    TmpfsStore &operator=(const TmpfsStore &) = delete;

    bool isReady() const { return !m_folder.path().empty(); }

private:
    TmpfsFolder m_folder;
};

} // namespace tarnwick::bench
