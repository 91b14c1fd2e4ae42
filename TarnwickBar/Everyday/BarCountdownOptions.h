#pragma once

#include <TarnwickBarCore/Everyday/BarCountdownEngine.h>
#include <TarnwickBarCore/Settings/BarCountdownOptionsModel.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QVBoxLayout;

namespace tarnwick {

class BarEveryday;
class BarTextLabel;
struct BarEverydayViewContext;

// The countdown module's options: the dates with a remove button each, and a form to add one.
// The form's name is emptied only once the countdown is stored; otherwise it stays, with why.
class BarCountdownOptions final : public QWidget
{
public:
    BarCountdownOptions(std::shared_ptr<BarEveryday> everyday, std::optional<Date> initialDay,
        const Clock &clock = Clock::system(), QWidget *parent = nullptr);

    static QWidget *make(const BarEverydayViewContext &context);

    const BarCountdownOptionsModel &model() const { return m_model; }
    QLineEdit &titleField() const { return *m_title; }
    QDateEdit &dateField() const { return *m_date; }
    QCheckBox &yearlyBox() const { return *m_yearly; }
    // The form's message; empty while there is nothing to say.
    QString message() const;
    Date day() const;

    void add();
    void remove(const UUID &id);
    void reevaluate();

private:
    QWidget *form();
    void showMessage(const std::optional<std::string> &message);

    std::shared_ptr<BarEveryday> m_everyday;
    const Clock &m_clock;
    BarCountdownOptionsModel m_model;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QLineEdit *m_title;
    QDateEdit *m_date;
    QCheckBox *m_yearly;
    BarTextLabel *m_message;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
