#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Everyday/BarRemindersAccess.h>
#include <TarnwickBarCore/Everyday/BarRemindersEngine.h>
#include <TarnwickBarCore/Panels/BarRemindersPanelModel.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/PlatformWords.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarEveryday;
class BarModuleRegistry;
class BarPanelText;

// The reminders panel: the permission prompt, "Nothing due today", or the reminders due today
// with a ring to tick each off. A preview (not interactive) does nothing when clicked. Made again
// only when what it shows changes beyond the due texts.
class BarRemindersPanel final : public BarModulePanelView
{
public:
    struct Inputs
    {
        std::shared_ptr<BarEveryday> everyday;
        std::shared_ptr<BarModuleRegistry> registry;
        std::shared_ptr<BarRemindersAccess> access;
        // None in a preview.
        const BarPanelActions *actions = nullptr;
        bool interactive = true;
        const Clock *clock = &Clock::system();
        std::function<IcuCalendar()> calendar = [] { return IcuCalendar(); };
    };

    explicit BarRemindersPanel(Inputs inputs, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarRemindersPanelModel &model() const { return m_model; }
    void reevaluate() override;

    void requestAccess();
    void openRemindersApp();
    void complete(const std::string &id);

private:
    // What a reminder come due changes in its shown row.
    struct DueViews
    {
        QWidget *row;
        BarPanelText *due;
    };

    void rebuild();
    void showDueTexts();
    QWidget *body();
    QWidget *reminderRows();
    QWidget *row(const BarRemindersPanelModel::Row &row, int dueColumn);

    Inputs m_inputs;
    std::optional<std::string> m_unsaved;
    BarRemindersPanelModel m_model;
    // The task list program the foot's link opens.
    std::optional<DesktopApplication> m_program;
    bool m_built = false;
    BarPanel *m_panel;
    // One for each shown reminder, in order.
    std::vector<DueViews> m_dueTexts;
};

// The reminders section of the module's settings page: the overdue switch and the permission.
class BarRemindersOptions final : public QWidget
{
public:
    static constexpr std::string_view heading = "Reminders";
    static constexpr std::string_view overdueTitle = "Count overdue reminders";
    static constexpr std::string_view overdueDetail = "Those due before today, not yet done";
    static constexpr std::string_view accessTitle = "Reminders access";

    // The access row's detail and trailing control for a permission.
    struct AccessRow
    {
        std::string detail;
        enum class Trailing { allow, nothing, allowed } trailing = Trailing::allow;

        static AccessRow forAccess(AgendaAccess access);
        friend bool operator==(const AccessRow &, const AccessRow &) = default;
    };

    BarRemindersOptions(std::shared_ptr<BarModuleRegistry> registry,
        std::shared_ptr<BarRemindersAccess> access, QWidget *parent = nullptr);

    static QWidget *make(const BarEverydayViewContext &context);

private:
    void rebuildAccessRow();

    std::shared_ptr<BarModuleRegistry> m_registry;
    std::shared_ptr<BarRemindersAccess> m_access;
    QWidget *m_accessHolder;
    Subscription m_accessWatch;
};

} // namespace tarnwick
