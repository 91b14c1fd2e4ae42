#pragma once

#include <TarnwickBarCore/Everyday/BarEverydayState.h>
#include <TarnwickBarCore/Settings/BarNotesOptionsModel.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

class BarButton;
class BarEveryday;
class BarRow;
struct BarEverydayViewContext;

// The notes module's options: which note is shown, and a button for a new note.
class BarNotesOptions final : public QWidget
{
public:
    explicit BarNotesOptions(std::shared_ptr<BarEveryday> everyday, QWidget *parent = nullptr);

    static QWidget *make(const BarEverydayViewContext &context);

    const BarNotesOptionsModel &model() const { return m_model; }
    BarButton &newNoteButton() const { return *m_newNote; }
    // Chooses a fresh id through the settings; the note exists from its first save.
    void newNote();
    void reevaluate();

private:
    std::shared_ptr<BarEveryday> m_everyday;
    BarNotesOptionsModel m_model;
    BarRow *m_row;
    BarButton *m_newNote;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
