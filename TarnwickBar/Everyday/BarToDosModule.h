#pragma once

#include <TarnwickBarCore/BarToDosEngine.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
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

// What the to-dos panel shows of the list in the state.
struct BarToDosPanelModel
{
    static constexpr std::string_view title = "To-Dos";
    static constexpr std::string_view emptyTitle = "Nothing to do";
    static constexpr std::string_view emptyDetail
        = "Add a task below. Your list is the same in Tarnwick Marram and Jetty.";
    static constexpr std::string_view addPrompt = "Add a to-do";
    static constexpr std::string_view footer = "Shared with Marram and Jetty";
    static constexpr std::string_view clearTitle = "Clear Done";
    static constexpr std::string_view clearHelp = "Take the done tasks off the list";
    static constexpr double rowHeight = 34;
    // Rows beyond these scroll.
    static constexpr std::size_t visibleRows = 9;

    struct Row
    {
        UUID id;
        std::string title;
        bool done = false;
        std::string help;
        std::string accessibilityLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // "3 open", "All done", or empty.
    std::string detail;
    // No list, or a list without items: the empty state stands in for the rows.
    bool isEmpty = true;
    // Open to-dos in stored order, then the done ones.
    std::vector<Row> rows;
    // The height of the rows' scroll view.
    double rowsHeight = 0;
    bool showsClearDone = false;

    static BarToDosPanelModel make(const std::optional<SharedToDoList> &list, bool interactive);

    friend bool operator==(const BarToDosPanelModel &, const BarToDosPanelModel &) = default;
};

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
    void tick(const BarToDosPanelModel::Row &row);
    void submit();
    void clearDone();

    std::shared_ptr<BarEveryday> m_hub;
    bool m_interactive;
    BarToDosPanelModel m_model;
    bool m_built = false;
    BarPanelTitle *m_title;
    QVBoxLayout *m_rows;
    QLineEdit *m_addField;
    BarPanelLink *m_clearLink;
    BarPanel *m_panel;
};

// The list picker of the to-dos settings section: one choice per shared list, shown only when
// there are two or more.
struct BarToDosOptionsModel
{
    static constexpr std::string_view heading = "List";
    static constexpr std::string_view rowTitle = "List";
    static constexpr std::string_view rowDetail = "Which of your lists shows";
    static constexpr std::int64_t titleLimit = 28;

    struct Choice
    {
        UUID id;
        std::string title;

        friend bool operator==(const Choice &, const Choice &) = default;
    };

    std::vector<Choice> choices;
    // The list the panel and the item show: the chosen one while it exists, else the first.
    std::optional<UUID> selection;

    bool showsSection() const { return choices.size() >= 2; }

    friend bool operator==(const BarToDosOptionsModel &, const BarToDosOptionsModel &) = default;

    // Without a document (the module is off) there is nothing to choose.
    static BarToDosOptionsModel make(const SharedToDos *todos, const std::optional<UUID> &chosen);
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
