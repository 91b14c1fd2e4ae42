/*
 * Builds the body of a module's options from a set of inputs read from the registry, the sampler
 * and the family feed, and from a layout derived from those inputs. Each subscription leads to
 * rebuildIfChanged, which compares fresh inputs with the kept ones: if they are equal, the pop-ups
 * merely read their values again, otherwise the whole content widget is replaced. Controls write
 * to the registry through bindings and hold no setting here, so a change made by a control and one
 * made elsewhere come back by the same path. The section builders read m_inputs and m_layout,
 * which must therefore be set before they run.
 */
#include <TarnwickBar/Settings/BarModuleOptions.h>

#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Everyday/BarEverydayPanel.h>
#include <TarnwickBar/Everyday/BarTimerPresets.h>
#include <TarnwickBar/Settings/BarAIUsageSettings.h>
#include <TarnwickBar/Settings/BarCalendarAccessSection.h>
#include <TarnwickBar/Settings/BarCitiesEditor.h>
#include <TarnwickBar/Settings/BarDeveloperNotes.h>
#include <TarnwickBar/Settings/BarGitSettings.h>
#include <TarnwickBar/Settings/BarPingSettings.h>
#include <TarnwickBar/Settings/BarPlaceInBar.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Feeds/BarFamilyFeed.h>
#include <TarnwickBarCore/Settings/BarCalendarAccessModel.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Calendar/SharedCalendarAgenda.h>

#include <QBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

using Section = BarModuleOptionsSection;
using Figure = BarModuleOptionsFigure;

// One field of the options, read from the registry and written through it.
template<typename Value>
BarBinding<Value> optionBinding(std::shared_ptr<BarModuleRegistry> registry, Value BarOptions::*field)
{
    // Both functions share ownership of the registry, so it lives as long as the control that
    // holds the binding. The member pointer picks the field, which lets one template serve options
    // of different types.
    return { [registry, field] { return registry->options().*field; },
        [registry, field](Value value) {
            // The inner function refers to the local value, so it is valid only during this call.
            registry->updateOptions([field, &value](BarOptions &options) { options.*field = value; });
        } };
}

// Pairs each case with its title in the order of allCases, which becomes the order of the pop-up's
// entries.
template<BarEnumeration E>
std::vector<std::pair<E, std::string>> enumerationOptions()
{
    std::vector<std::pair<E, std::string>> options;
    for (const E value : allCases<E>())
        options.emplace_back(value, std::string(title(value)));
    return options;
}

// Named by its row's title: Qt names an unnamed pop-up by the value it shows.
template<BarEnumeration E>
BarPopUp *enumerationPopUp(std::shared_ptr<BarModuleRegistry> registry, E BarOptions::*field, QString label)
{
    return BarPopUp::make(optionBinding(std::move(registry), field), enumerationOptions<E>(), std::move(label));
}

// Null when there is no family feed or it is of another type, so the caller must check before
// subscribing.
std::shared_ptr<BarFamily> familyOf(const BarController &controller)
{
    return std::dynamic_pointer_cast<BarFamily>(controller.feeds().family);
}

// The layout makes the widgets children of the holder, so deleting the holder deletes them as
// well.
QWidget *column(const std::vector<QWidget *> &widgets)
{
    auto *holder = new QWidget;
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (QWidget *widget : widgets)
        stack->addWidget(widget);
    return holder;
}

} // namespace

// The shared agenda is looked up at each call and not held here.
BarModuleOptions::CalendarServices BarModuleOptions::CalendarServices::system()
{
    return { [] { return currentAgendaAccess(); }, [] { CalendarAgenda::shared().requestAccess(); },
        [] { CalendarAgenda::shared().openPrivacySettings(); } };
}

// Uses the system's calendar access; the constructor below takes the services from its caller,
// which lets the access row run on others.
BarModuleOptions::BarModuleOptions(BarController &controller, BarModuleID id, QWidget *parent)
    : BarModuleOptions(controller, id, CalendarServices::system(), parent)
{
}

BarModuleOptions::BarModuleOptions(
    BarController &controller, BarModuleID id, CalendarServices calendar, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_id(id), m_calendar(std::move(calendar))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The order matters: rebuild reads m_inputs, and a callback needs both the inputs to compare
    // with and a body to refresh, so subscribing comes last.
    m_inputs = currentInputs();
    rebuild();
    subscribe();
}

BarModuleOptions::~BarModuleOptions() = default;

// Every module follows the settings; only the disk follows the samples, for its volumes, and only
// the calendar follows the family feed, for its access. The other modules are thus spared a
// comparison at each sample. The callbacks use this object, and m_subscriptions is declared last
// in the class so that it is destroyed before the fields they read.
void BarModuleOptions::subscribe()
{
    m_subscriptions.insert(m_controller.registry().subscribeToSettings(
        [this](const BarSettings &) { rebuildIfChanged(); }));
    if (m_id == BarModuleID::disk) {
        m_subscriptions.insert(m_controller.sampler().snapshotPublisher().subscribe(
            [this](const BarSnapshot &) { rebuildIfChanged(); }));
    }
    if (m_id == BarModuleID::calendar) {
        if (const auto family = familyOf(m_controller)) {
            m_subscriptions.insert(
                family->subscribeToState([this](const BarFamilyState &) { rebuildIfChanged(); }));
        }
    }
}

BarModuleOptionsInputs BarModuleOptions::currentInputs() const
{
    const auto &registry = m_controller.registry();
    const auto family = m_controller.feeds().family;
    // Without a family feed the access counts as unknown, and the calendar access row can then
    // turn to m_calendar.currentAccess.
    const AgendaAccess access = family ? family->state().calendarAccess : AgendaAccess::unknown;
    return BarModuleOptionsInputs::make(m_id, registry.config(m_id).style, registry.options(),
        m_controller.sampler().snapshot().volumes, access);
}

// Whatever a section shows must be part of the inputs, or be followed by the section itself,
// because a change outside them does not rebuild the body.
void BarModuleOptions::rebuildIfChanged()
{
    auto inputs = currentInputs();
    if (inputs == m_inputs) {
        // A choice changed elsewhere shows without rebuilding the page.
        for (BarPopUp *popUp : { m_figurePopUp, m_drivePicker })
            if (popUp)
                popUp->refresh();
        return;
    }
    // Stored before rebuild, which derives the layout and the sections from it.
    m_inputs = std::move(inputs);
    rebuild();
}

void BarModuleOptions::rebuild()
{
    if (m_content) {
        // Detached now, deleted later: the control being used may be the one that asked.
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        // Once detached the old content has no parent to delete it, so this call is what frees it.
        m_content->deleteLater();
    }
    // These point at controls inside the content just dropped. They are cleared before the
    // sections are made, since a new layout may lack a figure, a drive row or the switches, and
    // the accessors would otherwise return controls that are about to be deleted.
    m_figurePopUp = nullptr;
    m_driveRow = nullptr;
    m_drivePicker = nullptr;
    m_overviewRows.clear();
    m_place = nullptr;
    // Made before the sections, because the place section and its pop-up take their title, figure
    // and drive row from it.
    m_layout = BarModuleOptionsLayout::make(m_id, m_inputs.style, m_inputs.diskFigure);
    std::vector<QWidget *> sections;
    // A section that yields no widget, such as the everyday options without their feed, is left
    // out and takes up no space.
    for (const Section section : m_layout.sections)
        if (QWidget *widget = makeSection(section))
            sections.push_back(widget);
    m_content = column(sections);
    m_column->addWidget(m_content);
}

// The switch has no default, so a compiler can warn about a section that is added to the
// enumeration and not handled here. The return at the end is for a value outside the enumeration.
QWidget *BarModuleOptions::makeSection(BarModuleOptionsSection section)
{
    const auto registry = m_controller.sharedRegistry();
    switch (section) {
    case Section::overviewFigures:
        return makeOverviewFigures();
    case Section::cities:
        return new BarCitiesEditor(registry);
    case Section::timerPresets:
        return new BarTimerPresets(registry);
    case Section::everydayOptions:
        return makeEverydayOptions();
    case Section::place:
        return makePlace();
    case Section::calendarAccess:
        return new BarCalendarAccessSection(
            BarCalendarAccessModel::make(m_inputs.calendarAccess, m_calendar.currentAccess),
            { m_calendar.requestAccess, m_calendar.openPrivacySettings });
    case Section::note:
        // A module without a note gets a footnote with empty text.
        return new BarFootnote(fromUTF8(BarModuleOptionsModel::note(m_id).value_or("")));
    case Section::everydayNote:
        return BarEverydayNote::make(m_id);
    case Section::aiUsageSettings:
    case Section::gitSettings:
    case Section::devServersSettings:
    case Section::dockerSettings:
    case Section::pingHost:
    case Section::gitNote:
    case Section::devServersNote:
    case Section::dockerNote:
    case Section::pingNote:
    case Section::vpnNote:
    case Section::wifiNote:
        return makeDeveloperSection(section);
    }
    return nullptr;
}

// The type of the option's field selects the enumeration and with it the entries, so a new figure
// needs its own case here. The pop-up's label is the title the place section also receives, which
// keeps the spoken name and the visible one the same.
BarPopUp *BarModuleOptions::makeFigurePopUp(BarModuleOptionsFigure figure)
{
    const auto registry = m_controller.sharedRegistry();
    const QString label = fromUTF8(m_layout.placeFigureTitle);
    switch (figure) {
    case Figure::memory:
        return enumerationPopUp(registry, &BarOptions::memoryFigure, label);
    case Figure::disk:
        return enumerationPopUp(registry, &BarOptions::diskFigure, label);
    case Figure::network:
        return enumerationPopUp(registry, &BarOptions::networkFigure, label);
    case Figure::battery:
        return enumerationPopUp(registry, &BarOptions::batteryFigure, label);
    case Figure::sensors:
        return enumerationPopUp(registry, &BarOptions::sensorFigure, label);
    case Figure::calendar:
        return enumerationPopUp(registry, &BarOptions::calendarFigure, label);
    // The length takes its entries from the model and not from an enumeration's titles.
    case Figure::nowPlayingLength:
        return BarPopUp::make(optionBinding(registry, &BarOptions::nowPlayingLength),
            BarModuleOptionsModel::nowPlayingLengthOptions(), label);
    }
    return nullptr;
}

QWidget *BarModuleOptions::makeOverviewFigures()
{
    auto *heading = new BarHeading(fromUTF8(BarModuleOptionsModel::overviewHeading), std::nullopt, false);
    auto *group = new BarGroup(groupPadding);
    const auto registry = m_controller.sharedRegistry();
    // The rows are stored in the order of allCases, which is the order overviewRows promises.
    for (const BarOverviewPart part : allCases<BarOverviewPart>()) {
        // The switch reads the registry back after writing, so a refused change springs back.
        BarBinding<bool> isOn { [registry, part] {
                                   // A part is on when the list contains it: with only the second
                                   // part listed, the second switch reads on and the others off.
                                   const auto &parts = registry->options().overviewParts;
                                   return std::ranges::find(parts, part) != parts.end();
                               },
            [registry, part](bool on) {
                // The edit runs on the registry's own options, so the other parts and fields keep
                // their current values even if they changed after this row was made.
                registry->updateOptions([part, on](BarOptions &options) { setOverviewPart(options, part, on); });
            } };
        auto *row = new BarSwitchRow(fromUTF8(title(part)), std::nullopt, std::move(isOn));
        m_overviewRows.push_back(row);
        group->addRow(row);
    }
    return column({ heading, group });
}

// The entries are fixed when the row is made, from the volumes in m_inputs. A drive that comes or
// goes changes those inputs and so brings a new row, while refreshing the pop-up alone only reads
// the chosen drive again.
QWidget *BarModuleOptions::makeDriveRow()
{
    m_drivePicker = BarPopUp::make(optionBinding(m_controller.sharedRegistry(), &BarOptions::diskVolume),
        BarModuleOptionsModel::driveOptions(m_inputs.volumes), fromUTF8(BarModuleOptionsModel::driveTitle));
    m_driveRow = new BarRow(BarRow::Fields::titled(fromUTF8(BarModuleOptionsModel::driveTitle),
                                fromUTF8(BarModuleOptionsModel::driveDetail)),
        m_drivePicker);
    return m_driveRow;
}

// The pop-up and the drive row are made first because the place section takes them in its
// constructor. Either may be null, when the layout has no figure or no drive row.
QWidget *BarModuleOptions::makePlace()
{
    if (m_layout.figure)
        m_figurePopUp = makeFigurePopUp(*m_layout.figure);
    QWidget *more = m_layout.showsDriveRow ? makeDriveRow() : nullptr;
    m_place = new BarModulePlace(m_id, fromUTF8(m_layout.placeFigureTitle), m_figurePopUp, more,
        m_controller.sharedRegistry());
    return m_place;
}

QWidget *BarModuleOptions::makeEverydayOptions() const
{
    const auto everyday = BarEveryday::of(m_controller.feeds().everyday);
    if (!everyday)
        return nullptr;
    // The functions below capture the controller and not this widget, so they do not depend on
    // this body still being there; the controller must outlive the view that holds them.
    BarController &controller = m_controller;
    return BarEverydayOptionsView::make({ m_id, everyday, controller.sharedRegistry(),
        BarDesktopSettingsLink {
            [&controller](DesktopSettingsPanel panel) { return controller.hasSystemSettings(panel); },
            [&controller](DesktopSettingsPanel panel) { controller.openSystemSettings(panel); } } });
}

// makeSection sends here just the sections it lists, and each of them has a case. A new developer
// section must be added in both places, since the default here returns null and the section would
// silently be missing.
QWidget *BarModuleOptions::makeDeveloperSection(BarModuleOptionsSection section)
{
    switch (section) {
    case Section::aiUsageSettings:
        return new BarAIUsageSettings(m_controller);
    case Section::gitSettings:
        return new BarGitSettings(m_controller);
    case Section::devServersSettings:
        return new BarDevServersSettings(m_controller);
    case Section::dockerSettings:
        return new BarDockerSettings(m_controller);
    case Section::pingHost: {
        // The ping settings come as a bare row, so the heading and the group are added here; the
        // other settings go in as they are.
        auto *group = new BarGroup(groupPadding);
        group->addRow(new BarPingSettings(m_controller));
        return column({ new BarHeading(QStringLiteral("Host"), std::nullopt, false), group });
    }
    case Section::gitNote:
        return new BarGitNote;
    case Section::devServersNote:
        return new BarDevServersNote;
    case Section::dockerNote:
        return new BarDockerNote;
    case Section::pingNote:
        return new BarPingNote(m_controller.registry().availability());
    case Section::vpnNote:
        return new BarVPNNote;
    case Section::wifiNote:
        return new BarWiFiNote;
    default:
        return nullptr;
    }
}

} // namespace tarnwick
