#pragma once

#include <TarnwickBarCore/BarShelfEngine.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickKit/Documents/SharedDocument.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QScrollArea;

namespace tarnwick {

class BarEveryday;
class BarPanel;
class BarRow;
class BarButton;
class Queue;

// What the shelf panel shows, from the hub's items and the running engine.
struct BarShelfPanelModel
{
    static constexpr std::string_view title = "Shelf";
    static constexpr std::string_view emptyTitle = "Nothing on the shelf";
    static constexpr std::string_view emptyDetail
        = "Drop files here or on the Shelf in the menu bar. They're on Orrery's and the Jetty's "
          "shelf too.";
    static constexpr std::string_view footer = "Shared with Orrery and Jetty";
    static constexpr std::string_view clearLink = "Clear the shelf";
    static constexpr std::string_view clearLinkHelp
        = "Take every file off the shelf (the files stay where they are)";
    static constexpr std::string_view takeOffHelp = "Take it off the shelf";
    static constexpr double rowHeight = 46;
    static constexpr std::size_t rowsWithoutScrolling = 7;

    struct Row
    {
        UUID id;
        std::string name;
        std::optional<std::filesystem::path> url;
        std::string toolTip;
        std::string takeOffLabel;

        friend bool operator==(const Row &, const Row &) = default;
    };

    // The count text: empty for none, "1 file", "8 files".
    std::string detail;
    std::vector<Row> rows;
    // The list's height: up to seven rows show without scrolling.
    double listHeight = 0;
    bool showsClearLink = false;

    static BarShelfPanelModel make(const std::vector<SharedShelf::Item> &items,
        const BarShelfEngine *engine, bool interactive);

    friend bool operator==(const BarShelfPanelModel &, const BarShelfPanelModel &) = default;
};

// The panel under the shelf's item: the shelf's files, each draggable out and removable, and
// a drop target for more. With `interactive` false nothing in it acts and drops are refused.
class BarShelfPanel final : public BarModulePanelView
{
public:
    static constexpr double borderRadius = 26;
    static constexpr double borderWidth = 2;

    BarShelfPanel(std::shared_ptr<BarEveryday> everyday, bool interactive, QWidget *parent = nullptr);
    // The panel root's shelf panel: always interactive.
    static BarModulePanelView *make(const BarEverydayViewContext &context, Date now);

    const BarShelfPanelModel &model() const { return m_model; }
    bool isTargeted() const { return m_targeted; }
    void reevaluate() override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *list();
    void setTargeted(bool targeted);
    void followEngine();
    std::shared_ptr<BarShelfEngine> engine() const;

    std::weak_ptr<BarEveryday> m_everyday;
    bool m_interactive;
    bool m_targeted = false;
    bool m_built = false;
    BarShelfPanelModel m_model;
    BarPanel *m_panel;
    QWidget *m_border;
    std::weak_ptr<BarShelfEngine> m_followed;
    Subscription m_foundSubscription;
};

// What the shelf's options section shows.
struct BarShelfOptionsModel
{
    static constexpr std::string_view heading = "Shelf";
    static constexpr std::string_view switchTitle = "Keep files after a restart";
    static constexpr std::string_view switchDetail = "The same setting as Orrery's";
    static constexpr std::string_view rowTitle = "On the shelf";
    static constexpr std::string_view clearTitle = "Clear";

    bool keepsAfterRestart = true;
    // "Shelf, empty", "Shelf, 1 file", "Shelf, 3 files".
    std::string summary;
    bool canClear = false;

    static BarShelfOptionsModel make(
        const std::vector<SharedShelf::Item> &items, const BarShelfEngine *engine);

    friend bool operator==(const BarShelfOptionsModel &, const BarShelfOptionsModel &) = default;
};

// The shelf's section of its settings page: the keeps-after-restart switch, stored in the shared
// shelf itself, and the count with a button that empties the shelf.
class BarShelfOptions final : public QWidget
{
public:
    explicit BarShelfOptions(std::shared_ptr<BarEveryday> everyday, QWidget *parent = nullptr);
    static QWidget *make(const BarEverydayViewContext &context);

    const BarShelfOptionsModel &model() const { return m_model; }
    BarButton &clearButton() const { return *m_clear; }
    void reevaluate();

private:
    std::shared_ptr<BarShelfEngine> engine() const;

    std::weak_ptr<BarEveryday> m_everyday;
    BarShelfOptionsModel m_model;
    BarRow *m_row;
    BarButton *m_clear;
    Subscription m_stateSubscription;
};

} // namespace tarnwick
