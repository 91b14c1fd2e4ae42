#pragma once

#include <TarnwickBarCore/Settings/BarCalendarAccessModel.h>

#include <QWidget>

#include <functional>

namespace tarnwick {

class BarAllowedLabel;
class BarButton;
class BarRow;

// The calendar page's "Access" section: one row saying whether the calendars may be read, with
// the one step that moves the user on.
class BarCalendarAccessSection : public QWidget
{
public:
    static constexpr double groupPadding = 14;

    struct Actions
    {
        std::function<void()> requestAccess;
        std::function<void()> openPrivacySettings;
    };

    BarCalendarAccessSection(BarCalendarAccessModel model, Actions actions, QWidget *parent = nullptr);

    const BarCalendarAccessModel &model() const { return m_model; }
    BarRow *row() const { return m_row; }
    // The row's button; nullptr once access is granted.
    BarButton *button() const { return m_button; }
    // The "Allowed" mark; nullptr until access is granted.
    BarAllowedLabel *allowedLabel() const { return m_allowed; }

private:
    QWidget *makeTrailing();

    BarCalendarAccessModel m_model;
    Actions m_actions;
    BarRow *m_row = nullptr;
    BarButton *m_button = nullptr;
    BarAllowedLabel *m_allowed = nullptr;
};

} // namespace tarnwick
