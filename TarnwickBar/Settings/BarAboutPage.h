#pragma once

#include <TarnwickBar/Settings/BarSettingsPageActions.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace tarnwick {

class BarButton;
class BarRow;
class BarSwitchRow;
class BarUpdater;

// The settings window's About page: the program's tile, name, version and tagline, the state of
// updates, and links to the open-source notices and the maker's help page.
class BarAboutPage : public QWidget
{
public:
    static constexpr std::string_view makerHost = "hollowmarsh.app";
    static constexpr double headerTop = 18;
    static constexpr double headerBottom = 6;
    static constexpr double tileSize = 88;
    static constexpr double nameTop = 14;
    static constexpr double versionTop = 3;
    static constexpr double taglineTop = 8;
    static constexpr double linksTop = 14;

    // What the Updates group shows for the updater's state.
    struct UpdateRows
    {
        bool supported = false;
        QString title;
        QString detail;
        // The check button's title; none in a copy without updates.
        std::optional<QString> button;
        bool buttonEnabled = false;

        friend bool operator==(const UpdateRows &, const UpdateRows &) = default;
    };

    // The version is this build's own.
    BarAboutPage(BarUpdater &updater, const BarSettingsPageActions &actions, QWidget *parent = nullptr);
    BarAboutPage(BarUpdater &updater, std::string version, const BarSettingsPageActions &actions,
        QWidget *parent = nullptr);
    ~BarAboutPage() override;

    static UpdateRows updateRows(bool supported, const std::optional<std::string> &pendingVersion,
        const std::string &statusText, bool canCheck, const std::string &version);
    static QString versionLine(const std::string &version);
    // The maker's page over https; none when it does not form a valid address.
    static std::optional<std::string> webPageURL(std::string_view host = makerHost);

    void checkForUpdates();
    void showNotices();
    void openWebPage();
    // Reads the updater's state again.
    void refresh();

    BarRow *updateRow() const { return m_updateRow; }
    BarButton *checkButton() const { return m_checkButton; }
    BarSwitchRow *automaticRow() const { return m_automaticRow; }
    QLabel *versionLabel() const { return m_version; }

private:
    QWidget *makeHeader();
    QWidget *makeUpdateGroup(const UpdateRows &rows);
    void showUpdateGroup();
    QWidget *makeLinkGroup();
    UpdateRows currentRows() const;

    BarUpdater &m_updater;
    std::string m_versionText;
    BarSettingsPageActions m_actions;
    SubscriptionSet m_subscriptions;
    QLabel *m_version = nullptr;
    // Holds the Updates group, made anew when what it shows changes.
    QWidget *m_updateHolder = nullptr;
    QWidget *m_updateGroup = nullptr;
    UpdateRows m_shownRows;
    BarRow *m_updateRow = nullptr;
    BarButton *m_checkButton = nullptr;
    BarSwitchRow *m_automaticRow = nullptr;
    std::vector<QWidget *> m_links;
};

} // namespace tarnwick
