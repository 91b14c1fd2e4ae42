#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarToDosEngine.h>
#include <TarnwickBarCore/Panels/BarToDosPanelModel.h>
#include <TarnwickBarCore/Settings/BarToDosOptionsModel.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedToDoList.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace tarnwick {

class BarEveryday;
class BarModuleRegistry;
class BarPanelLink;
class BarPanelTitle;
struct BarEverydayViewContext;

// The to-dos panel: the rows with their tick boxes, the add field and the clear link. The add
// field lives as long as the panel, so a publication never takes its text or focus.
class BarToDosPanel final : public BarModulePanelView
{
public:
    BarToDosPanel(std::shared_ptr<BarEveryday> hub, bool interactive, QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarToDosPanelModel &model() const { return m_model; }
    QLineEdit &addField() const { return *m_addField; }
    void reevaluate() override;

private:
    QWidget *addRow();
    QWidget *rowsView();
    // The to-do whose row has the keyboard, if one has.
    std::optional<UUID> focusedRow() const;
    void tick(const BarToDosPanelModel::Row &row);
    void submit();
    void clearDone();
    // The engine's save state in the footer: "Not saved: why" while a change is not on disk.
    void followSaving();
    void showFooter(const BarToDosEngine::Document::NotSaved &notSaved);

    std::shared_ptr<BarEveryday> m_hub;
    bool m_interactive;
    BarToDosPanelModel m_model;
    // Why the stored list could not be read, said in place of an empty list.
    BarToDosEngine::Document::NotSaved m_unreadable;
    bool m_built = false;
    BarPanelTitle *m_title;
    QVBoxLayout *m_rows;
    // Each shown row by its to-do, so that the keyboard stays on a to-do whose row is made again.
    std::vector<std::pair<UUID, QWidget *>> m_rowViews;
    QLineEdit *m_addField;
    BarPanelLink *m_clearLink;
    BarPanelText *m_footer;
    BarPanel *m_panel;
    std::weak_ptr<BarToDosEngine> m_savingFollowed;
    Subscription m_notSavedWatch;
};

// The to-dos section of the module's settings page; empty while fewer than two lists exist.
class BarToDosOptions final : public QWidget
{
public:
    BarToDosOptions(std::shared_ptr<BarEveryday> hub, BarModuleRegistry &registry,
        QWidget *parent = nullptr);

    static QWidget *make(const BarEverydayViewContext &context);

    const BarToDosOptionsModel &model() const { return m_model; }

private:
    void rebuild();
    // Lists another app adds change no state the hub publishes, so the engine's document is
    // followed too.
    void follow(const std::shared_ptr<BarToDosEngine> &engine);

    std::shared_ptr<BarEveryday> m_hub;
    BarModuleRegistry &m_registry;
    BarToDosOptionsModel m_model;
    bool m_built = false;
    QVBoxLayout *m_column;
    std::weak_ptr<BarToDosEngine> m_followed;
    Subscription m_value;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
