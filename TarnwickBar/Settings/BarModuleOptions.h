#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarModuleOptionsModel.h>
#include <TarnwickKit/Calendar/AgendaEvent.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tarnwick {

class BarController;
class BarModulePlace;
class BarPopUp;
class BarRow;
class BarSwitchRow;

// The body of a module's settings page below its style tiles: the figure choice, the overview's
// figures, the disk's drive, the place in the menu bar, the module's own sections and its note.
// It keeps no copy of the settings: every control reads the registry and writes through it, and
// the body is built again whenever what it shows (the config, the options, the volumes, the
// calendar access) changes.
class BarModuleOptions : public QWidget
{
public:
    static constexpr double groupPadding = 14;

    // How the calendar access row reads and asks for access.
    struct CalendarServices
    {
        // The system's authorisation now, used while the family feed has not learnt it.
        std::function<AgendaAccess()> currentAccess;
        std::function<void()> requestAccess;
        std::function<void()> openPrivacySettings;

        // The shared calendar agenda and this desktop's event store.
        static CalendarServices system();
    };

    BarModuleOptions(BarController &controller, BarModuleID id, QWidget *parent = nullptr);
    BarModuleOptions(BarController &controller, BarModuleID id, CalendarServices calendar,
        QWidget *parent = nullptr);
    ~BarModuleOptions() override;

    BarModuleID id() const { return m_id; }
    // The sections shown now, top to bottom.
    const std::vector<BarModuleOptionsSection> &sections() const { return m_layout.sections; }
    // The figure choice handed to the place section; none for the glyph style and for modules
    // without one.
    BarPopUp *figurePopUp() const { return m_figurePopUp; }
    // The disk module's drive row and its pop-up, when shown.
    BarRow *driveRow() const { return m_driveRow; }
    BarPopUp *drivePicker() const { return m_drivePicker; }
    // The overview switches in part order, when shown.
    const std::vector<BarSwitchRow *> &overviewRows() const { return m_overviewRows; }
    BarModulePlace *place() const { return m_place; }

private:
    BarModuleOptionsInputs currentInputs() const;
    void rebuildIfChanged();
    void rebuild();
    QWidget *makeSection(BarModuleOptionsSection section);
    BarPopUp *makeFigurePopUp(BarModuleOptionsFigure figure);
    QWidget *makeOverviewFigures();
    QWidget *makeDriveRow();
    QWidget *makePlace();
    QWidget *makeEverydayOptions() const;
    QWidget *makeDeveloperSection(BarModuleOptionsSection section);
    void subscribe();

    BarController &m_controller;
    BarModuleID m_id;
    CalendarServices m_calendar;
    BarModuleOptionsInputs m_inputs;
    BarModuleOptionsLayout m_layout;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    BarPopUp *m_figurePopUp = nullptr;
    BarRow *m_driveRow = nullptr;
    BarPopUp *m_drivePicker = nullptr;
    std::vector<BarSwitchRow *> m_overviewRows;
    BarModulePlace *m_place = nullptr;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
