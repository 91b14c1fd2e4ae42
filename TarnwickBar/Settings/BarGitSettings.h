#pragma once

#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Settings/BarGitOptions.h>
#include <TarnwickBarCore/Settings/BarGitSettingsModel.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QVBoxLayout;

namespace tarnwick {

class BarButton;
class BarController;
class BarGitFeed;
class BarListRow;
class BarModuleRegistry;
class BarRow;
class RepositoriesMonitor;

// The git page's repository list: the picked repositories with their live status, a button per
// row that puts it in the menu bar and one that removes it, and the add row, which asks the
// repositories monitor for the top folder of a chosen folder and adds that.
class BarGitSettings : public QWidget
{
public:
    struct Services
    {
        // Asks for a folder and returns at once; `chosen` is called with it, never when cancelled.
        // Empty: the desktop's folder chooser.
        std::function<void(QWidget *parent, std::function<void(const std::string &)> chosen)> chooseFolder;
        // Asks for a chosen folder's top folder, beside any read of the git feed. Empty: the
        // shared monitor.
        std::shared_ptr<RepositoriesMonitor> repositories;
    };

    explicit BarGitSettings(BarController &controller, QWidget *parent = nullptr);
    BarGitSettings(BarController &controller, Services services, QWidget *parent = nullptr);

    // The add flow: choose a folder, then `addFolder` with it.
    void addRepository();
    // Reports "Looking…" until git has answered; the answer applies even after the page has gone.
    void addFolder(const std::string &folder);

    const BarGitSettingsModel &model() const { return m_model; }
    const std::optional<std::string> &note() const { return m_note; }
    const std::vector<BarListRow *> &rows() const { return m_rows; }
    BarRow *addRow() const { return m_addRow; }
    BarButton *addButton() const { return m_addButton; }
    // The folder chooser, opening in the home folder.
    static std::unique_ptr<QFileDialog> folderChooser(QWidget *parent);

private:
    BarGitSettingsModel currentModel() const;
    void rebuild();
    QWidget *trailing(const BarGitSettingsModel::Row &row);
    void changeList(const std::function<void(BarGitOptions &)> &change);

    std::shared_ptr<BarModuleRegistry> m_registry;
    std::shared_ptr<BarGitFeed> m_feed;
    Services m_services;
    std::optional<std::string> m_note;
    BarGitSettingsModel m_model;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    std::vector<BarListRow *> m_rows;
    BarRow *m_addRow = nullptr;
    BarButton *m_addButton = nullptr;
    SubscriptionSet m_subscriptions;
};

// The git page's footnote.
class BarGitNote : public BarFootnote
{
public:
    explicit BarGitNote(QWidget *parent = nullptr);
};

} // namespace tarnwick
