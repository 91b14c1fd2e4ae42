#pragma once

#include <TarnwickBar/Panels/BarPanelContext.h>
#include <TarnwickBar/Panels/BarPanelFrame.h>
#include <TarnwickBarCore/Panels/BarTimersPanelModel.h>

#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickPlatform/Runtime/Clock.h>
#include <TarnwickPlatform/Runtime/Date.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarFamily;

class BarRowFigure;
class BarRowText;
class BarTimerRing;

// The timers panel: it follows every change of the family's state and each second tick; its
// buttons start and stop timers through the family. A tick only moves the time left and the
// rings of the rows in place: the rows are made again when the timers or their phases change,
// the preset buttons when the presets do, so a button under the pointer keeps its hover.
class BarTimersPanel final : public BarModulePanelView
{
public:
    // The presets are read again at each change, so an options change shows at once.
    BarTimersPanel(std::shared_ptr<BarFamily> family,
        std::function<std::vector<std::int64_t>()> presets, const Clock &clock = Clock::system(),
        QWidget *parent = nullptr);

    static BarModulePanelView *make(const BarPanelContext &context);

    const BarTimersPanelModel &model() const { return m_model; }
    void reevaluate() override;
    QString footer() const;

private:
    // What a tick changes in a shown row.
    struct RowViews
    {
        BarTimerRing *ring;
        BarRowFigure *figure;
        BarRowText *text;
    };

    void showRows(const BarTimersPanelModel &next);
    void keepKeyboardAmongRows(std::ptrdiff_t place);
    void sayChanges(const std::vector<std::string> &changes);
    void showTimeLeft(const std::vector<BarTimersPanelModel::Row> &rows);
    void moveTimeLeft();
    void showPresets(const BarTimersPanelModel &next);
    QWidget *rowsBlock(const std::vector<BarTimersPanelModel::Row> &shown);
    QWidget *presetsBlock(const BarTimersPanelModel &model);

    std::shared_ptr<BarFamily> m_family;
    std::function<std::vector<std::int64_t>()> m_presets;
    const Clock *m_clock;
    BarTimersPanelModel m_model;
    BarPanel *m_panel;
    BarPanelTitle *m_title;
    // Each holds one block, made again only when what it shows changes.
    QBoxLayout *m_rowsColumn;
    QBoxLayout *m_presetsColumn;
    BarPanelText *m_footer;
    std::vector<RowViews> m_rowViews;
    bool m_built = false;
    SubscriptionSet m_subscriptions;
};

} // namespace tarnwick
