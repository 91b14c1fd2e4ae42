#pragma once

#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Everyday/BarShelfEngine.h>
#include <TarnwickBarCore/Panels/BarShelfPanelModel.h>
#include <TarnwickBarCore/Settings/BarShelfOptionsModel.h>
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
