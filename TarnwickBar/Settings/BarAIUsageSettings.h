#pragma once

#include <TarnwickBarCore/Settings/BarAIUsageSettingsModel.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace tarnwick {

class BarAIUsageFeed;
class BarArrowButton;
class BarController;
class BarModuleRegistry;
class BarRow;

// One tool of the AI usage page: its badge, its name over the caption, the bar of the limit used
// and its figure. A tool without a row this week is faded and has no bar.
class BarAIUsageToolRow : public QWidget
{
public:
    static constexpr double spacing = 12;
    static constexpr double verticalPadding = 8;
    static constexpr double minHeight = 48;
    static constexpr double badgeSide = 26;
    static constexpr double badgeRadius = 7;
    static constexpr double badgePoints = 12;
    static constexpr double namePoints = 13;
    static constexpr double captionPoints = 11.5;
    static constexpr double wordsSpacing = 2;
    static constexpr double barHeight = 6;
    static constexpr double figurePoints = 12;
    static constexpr double figureMinWidth = 92;

    explicit BarAIUsageToolRow(BarAIUsageSettingsModel::ToolRow row, QWidget *parent = nullptr);

    const BarAIUsageSettingsModel::ToolRow &row() const { return m_row; }

private:
    BarAIUsageSettingsModel::ToolRow m_row;
};

// The AI usage page's own section, in place of the place section: the tools found on this computer
// with their figures, what the menu-bar figure follows, the item's place, what a click does, and
// the privacy footnote. It only reads; the arrows move the item through the registry.
class BarAIUsageSettings : public QWidget
{
public:
    static constexpr double arrowSpacing = 6;
    static constexpr double statementPoints = 13;

    explicit BarAIUsageSettings(BarController &controller, QWidget *parent = nullptr);
    BarAIUsageSettings(BarController &controller, const Clock &clock, QWidget *parent = nullptr);

    const BarAIUsageSettingsModel &model() const { return m_model; }
    const std::vector<BarAIUsageToolRow *> &toolRows() const { return m_toolRows; }
    // The rows of the tool list when it shows no tools.
    BarRow *statusRow() const { return m_statusRow; }
    // Null while the module is not in the menu bar.
    BarRow *placeRow() const { return m_placeRow; }
    BarArrowButton *leftArrow() const { return m_left; }
    BarArrowButton *rightArrow() const { return m_right; }

private:
    void rebuildTools();
    void rebuildPlace();

    std::shared_ptr<BarModuleRegistry> m_registry;
    std::shared_ptr<BarAIUsageFeed> m_feed;
    const Clock &m_clock;
    BarAIUsageSettingsModel m_model;
    QVBoxLayout *m_toolsLayout;
    QVBoxLayout *m_placeLayout;
    std::vector<BarAIUsageToolRow *> m_toolRows;
    BarRow *m_statusRow = nullptr;
    BarRow *m_placeRow = nullptr;
    BarArrowButton *m_left = nullptr;
    BarArrowButton *m_right = nullptr;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
