/*
 * Shows AI usage per tool as a panel of blocks, with a note while the model is still looking and
 * an empty state when it has nothing to show. The feed drives it: a new snapshot or a tick calls
 * reevaluate(), which makes the model from the snapshot and the current time and replaces the
 * whole content. The panel keeps no input of its own between updates, so whatever is shown can be
 * traced to the model.
 */
#include <TarnwickBar/Panels/BarAIUsagePanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarAIUsageFeed.h>
#include <TarnwickBarCore/Feeds/BarAIUsagePresenter.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickKit/AIUsage/AIUsageToolSummary.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double nameSize = 13;
constexpr double captionSize = 11.5;
constexpr double lineSpacing = 8;
constexpr double barGap = 6;
constexpr double captionGap = 5;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a tone is added. Ink leaves the switch and shares the final return, which also covers a
// value outside the enum.
const BarColor &color(BarAIUsagePanelModel::Tone tone)
{
    switch (tone) {
    case BarAIUsagePanelModel::Tone::secondary:
        return BarPalette::secondaryInk();
    case BarAIUsagePanelModel::Tone::orange:
        return BarPalette::orange();
    case BarAIUsagePanelModel::Tone::ink:
        break;
    }
    return BarPalette::ink();
}

// One tool: its name and figure, the usage bar of a limit, and the caption line.
QWidget *blockView(const BarAIUsagePanelModel::Block &block)
{
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(6, 8, 6, 9);
    column->setSpacing(0);

    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(int(lineSpacing));
    titleLine->addWidget(new BarPanelText(
        fromUTF8(block.name), BarFont { nameSize, QFont::DemiBold }, BarPalette::ink()));
    titleLine->addStretch(1);
    titleLine->addWidget(
        new BarRowFigure(fromUTF8(block.figure), color(block.figureTone), block.figurePoints));
    column->addLayout(titleLine);

    // A tool without a limit has no fraction. The gap is added together with the bar, so such a
    // block has just the caption gap of 5 between its title and its caption.
    if (block.fraction) {
        column->addSpacing(int(barGap));
        column->addWidget(new BarLimitBar(*block.fraction, block.hot));
    }

    column->addSpacing(int(captionGap));
    auto *captionLine = new QHBoxLayout;
    captionLine->setSpacing(int(lineSpacing));
    const BarFont captionFont { captionSize, QFont::Normal };
    captionLine->addWidget(
        new BarPanelText(fromUTF8(block.leftCaption), captionFont, BarPalette::tertiaryInk()));
    captionLine->addStretch(1);
    if (block.rightCaption) {
        auto *right
            = new BarPanelText(fromUTF8(*block.rightCaption), captionFont, BarPalette::tertiaryInk());
        // The right caption asks to keep its ideal width, so when space is short the left one is
        // the text to give way.
        right->setKeepsIdealWidth(true);
        captionLine->addWidget(right);
    }
    column->addLayout(captionLine);
    // One element reading its texts in order.
    KitAccessibility::combine(view);
    return view;
}

// A separator between two blocks, one device pixel thick.
class BlockHairline final : public QWidget
{
public:
    BlockHairline()
    {
        // The widget is a full point high although the line may be thinner: at a pixel ratio of 2
        // the thickness passed is 0.5, drawn from the top edge.
        setFixedHeight(1);
        KitAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double thickness = BarPanelHairline::thickness(1 / devicePixelRatioF());
        BarPanelHairline::paint(painter, QRectF(0, 0, width(), thickness));
    }
};

} // namespace

BarAIUsagePanel::BarAIUsagePanel(std::shared_ptr<BarAIUsageFeed> feed, QWidget *parent)
    : BarModulePanelView(parent)
    , m_feed(std::move(feed))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    // Both handlers capture this, so the subscriptions are kept in a member and end with the
    // panel. The feed must not be null.
    m_subscriptions.insert(
        m_feed->subscribeToSnapshot([this](const AIUsageSnapshot &) { reevaluate(); }));
    m_subscriptions.insert(m_feed->subscribeToTicked([this](const Date &) { reevaluate(); }));
    // Draws the first content here, so it does not depend on whether a subscription calls its
    // handler at once.
    reevaluate();
}

BarModulePanelView *BarAIUsagePanel::make(const BarPanelContext &context)
{
    return new BarAIUsagePanel(context.feeds.aiUsage());
}

// Rebuilds the content on each call without comparing models, so widgets made here must not hold
// state that should last past a tick.
void BarAIUsagePanel::reevaluate()
{
    // The time is an input next to the snapshot: on a tick the same snapshot can give a different
    // model, for example in its freshness text.
    m_model = BarAIUsagePanelModel::make(m_feed->snapshot(), Clock::system().now());
    std::vector<QWidget *> content;
    const auto detail
        = m_model.freshness ? std::optional<QString>(fromUTF8(*m_model.freshness)) : std::nullopt;
    content.push_back(new BarPanelTitle(fromUTF8(BarAIUsagePanelModel::title), detail));
    switch (m_model.body) {
    case BarAIUsagePanelModel::Body::looking:
        content.push_back(new BarPanelModule(
            { 4, 0, 4, 0 }, { new BarPanelNote(fromUTF8(BarAIUsagePanelModel::looking), 0) }));
        break;
    case BarAIUsagePanelModel::Body::blocks: {
        std::vector<QWidget *> blocks;
        for (const auto &block : m_model.blocks) {
            // The separator goes in before every block but the first, so three blocks give five
            // widgets and none begins or ends with a line.
            if (!blocks.empty())
                blocks.push_back(new BlockHairline);
            blocks.push_back(blockView(block));
        }
        content.push_back(new BarPanelModule({ 2, 8, 2, 8 }, std::move(blocks)));
        break;
    }
    case BarAIUsagePanelModel::Body::empty:
        content.push_back(new BarPanelEmpty(BarModuleID::aiUsage, std::nullopt,
            fromUTF8(BarAIUsagePanelModel::emptyTitle), fromUTF8(BarAIUsagePanelModel::emptyDetail)));
        break;
    }
    // The foot is added after the switch, so it stands under all three bodies.
    content.push_back(BarPanelFoot::withText(fromUTF8(BarAIUsagePanelModel::footer)));
    m_panel->setContent(std::move(content));
}

} // namespace tarnwick
