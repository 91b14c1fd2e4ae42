#pragma once

#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>

namespace tarnwick {

class BarDesktopPicture;
class BarStarterChip;
class BarWelcome;
class BarWelcomeButton;
class BarWelcomeGrid;
class BarWelcomeLookSwitch;
class BarWelcomeModulesBar;
class BarWelcomeTabs;

// The welcome's page for picking modules: title and look switch, a lead sentence, the live menu
// bar over the desktop picture, the starter sets, the group tabs, the grid of the selected group,
// its privacy sentence, and Back, the picked count and Continue. It keeps no state: it is rebuilt
// from the welcome on each of its publishes, and every control calls one of its actions.
class BarModulesStep : public QWidget
{
public:
    static constexpr double topPadding = 44;
    static constexpr double sidePadding = 28;
    static constexpr double bottomPadding = 24;
    static constexpr double headerSpacing = 12;
    static constexpr double titlePoints = 22;
    static constexpr double titleTracking = -0.44;
    static constexpr double leadPoints = 13;
    static constexpr double leadLineSpacing = 2.5;
    static constexpr double leadTop = 3;
    static constexpr double previewTop = 12;
    static constexpr double startersTop = 12;
    static constexpr double starterSpacing = 8;
    static constexpr double startFromPoints = 12;
    static constexpr double startFromTrailing = 2;
    static constexpr double tabsTop = 12;
    static constexpr double gridTop = 12;
    static constexpr double privacyTop = 8;
    static constexpr double privacyPoints = 11.5;
    static constexpr double footerTop = 14;
    static constexpr double footerSpacing = 10;
    static constexpr double countPoints = 12.5;

    using Counts = std::map<BarModuleGroup, std::size_t>;

    // Observes the welcome and the desktop picture.
    BarModulesStep(BarWelcome &welcome, BarDesktopPicture &desktop, QWidget *parent = nullptr);
    // `picture` gives the desktop picture each time the page is rebuilt (null: none).
    BarModulesStep(BarWelcome &welcome, std::function<QImage()> picture, const Clock &clock = Clock::system(),
        QWidget *parent = nullptr);
    ~BarModulesStep() override;

    static QString title();
    static QString leadText();
    // Picked modules per group, every group listed, in display order.
    static Counts counts(const BarWelcomeFlow &flow);
    static QString privacyText(BarModuleGroup group);
    // "3 picked", and what a screen reader says: "3 modules picked".
    static QString countText(std::size_t count);
    static QString countAccessibilityLabel(std::size_t count);

    // Builds the page afresh from the welcome and the desktop picture.
    void refresh();

    BarWelcomeLookSwitch *lookSwitch() const { return m_lookSwitch; }
    BarWelcomeModulesBar *preview() const { return m_preview; }
    QList<BarStarterChip *> chips() const { return m_chips; }
    BarWelcomeTabs *tabs() const { return m_tabs; }
    BarWelcomeGrid *grid() const { return m_grid; }
    QWidget *privacyLine() const { return m_privacy; }
    QWidget *countLabel() const { return m_count; }
    BarWelcomeButton *backButton() const { return m_back; }
    BarWelcomeButton *continueButton() const { return m_continue; }
    // The text the privacy line and the count show now.
    QString shownPrivacyText() const;
    QString shownCountText() const;

private:
    void build();
    void describeLookSwitch();
    void orderTabStops();

    BarWelcome &m_welcome;
    std::function<QImage()> m_picture;
    const Clock &m_clock;
    BarWelcomeLookSwitch *m_lookSwitch = nullptr;
    BarWelcomeModulesBar *m_preview = nullptr;
    QList<BarStarterChip *> m_chips;
    BarWelcomeTabs *m_tabs = nullptr;
    BarWelcomeGrid *m_grid = nullptr;
    QWidget *m_privacy = nullptr;
    QWidget *m_count = nullptr;
    BarWelcomeButton *m_back = nullptr;
    BarWelcomeButton *m_continue = nullptr;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
