#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarCalendarListModel.h>

#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Calendar/CalendarApplications.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarFamily;
class CalendarAgenda;

// The calendar panel: the list, then a footer that links to the calendar application once
// access is granted. Rebuilt on every change of the family's state and at each minute tick.
class BarCalendarPanel final : public BarModulePanelView
{
public:
    static constexpr std::string_view footer = platformText<"Read on ", PlatformWords::thisComputer>;
    // "Open " and "Open in " with the desktop's name for its calendar program.
    static constexpr std::string_view openPrefix = "Open ";
    static constexpr std::string_view openInPrefix = "Open in ";
    static constexpr std::string_view calendarProgram = "Calendar";

    BarCalendarPanel(std::shared_ptr<BarFamily> family, std::shared_ptr<CalendarAgenda> agenda,
        const BarPanelActions &actions, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarCalendarListModel &model() const { return m_model; }
    void reevaluate() override;

private:
    std::string openInCalendarProgram() const;
    QWidget *eventRow(const BarCalendarListModel::Row &row);
    // The locale's time column, widened to the widest time shown so that none is cut.
    double timeColumnWidth() const;
    QWidget *emptyState();
    std::vector<QWidget *> eventBlocks();

    std::shared_ptr<BarFamily> m_family;
    std::shared_ptr<CalendarAgenda> m_agenda;
    const BarPanelActions &m_actions;
    BarCalendarListModel m_model;
    // The desktop's calendar program, looked up once per evaluation.
    std::optional<DesktopApplication> m_calendarProgram;
    bool m_linksProgram = false;
    bool m_built = false;
    BarPanel *m_panel;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
