#include <TarnwickBar/Panels/BarAIUsagePanel.h>

#include <TarnwickBarCore/BarAIUsageFeed.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelGauges.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/BarAIUsagePresenter.h>
#include <TarnwickBarCore/BarFamilyState.h>
#include <TarnwickKit/AIUsage/AIUsageToolSummary.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr std::string_view sessionWindowTitle = "5-hour window";
constexpr std::string_view tokensSuffix = " tokens";
constexpr std::string_view tokensLeftCaption = "This week";
constexpr std::string_view tokensRightCaption = "Keeps tokens only";

constexpr double justNow = 90;
constexpr double hour = 3600;
constexpr double day = 86400;
constexpr double resetNow = 60;
constexpr double resetTimeOnly = 72000;
constexpr double resetWeekday = 518400;

constexpr double nameSize = 13;
constexpr double limitFigureSize = 15;
constexpr double tokenFigureSize = 12.5;
constexpr double captionSize = 11.5;
constexpr double lineSpacing = 8;
constexpr double barGap = 6;
constexpr double captionGap = 5;

// The day of the month and the abbreviated month, in the locale's order and form.
std::string dayAndMonth(Date date, std::string_view locale, std::string_view timeZone)
{
    return IcuCalendar::gregorian(timeZone).format(date, "dMMM", locale);
}

void setCaptions(BarAIUsagePanelModel::Block &block, const BarAIUsageModule::Row &row,
    const AIUsageSnapshot &snapshot, Date now, std::string_view locale, std::string_view timeZone)
{
    if (!AIUsageTools::hasLimits(row.tool)) {
        if (row.value.ends_with(tokensSuffix)) {
            block.leftCaption = tokensLeftCaption;
            block.rightCaption = std::string(tokensRightCaption);
        } else {
            block.leftCaption = row.caption;
        }
        return;
    }
    const AIUsageToolSummary summary(row.tool, snapshot, now);
    auto chosen = summary.fullestRow();
    if (!chosen && !summary.rows.empty())
        chosen = summary.rows.front();
    // A summary without figures holds only a placeholder row: the module's own caption says so.
    if (!chosen || !summary.hasFigures()) {
        block.leftCaption = row.caption;
        return;
    }
    block.leftCaption = chosen->window == AIUsageToolSummary::Row::Window::shortWindow
        ? std::string(sessionWindowTitle)
        : chosen->title;
    block.rightCaption = chosen->resetsAt
        ? BarAIUsagePanelModel::resetText(*chosen->resetsAt, now, locale, timeZone)
        : chosen->caption;
}

BarAIUsagePanelModel::Block block(const BarAIUsageModule::Row &row, const AIUsageSnapshot &snapshot,
    Date now, std::string_view locale, std::string_view timeZone)
{
    using Tone = BarAIUsagePanelModel::Tone;
    BarAIUsagePanelModel::Block block;
    block.tool = row.tool;
    block.name = BarAIUsagePanelModel::toolName(row.tool);
    block.figure = row.value;
    const bool nearlyGone = row.level == AIUsageLevel::nearlyGone;
    if (!row.fraction && !AIUsageTools::hasLimits(row.tool)) {
        block.figureTone = Tone::secondary;
        block.figurePoints = tokenFigureSize;
    } else {
        block.figureTone = nearlyGone ? Tone::orange : Tone::ink;
        block.figurePoints = limitFigureSize;
    }
    block.fraction = row.fraction;
    block.hot = nearlyGone;
    setCaptions(block, row, snapshot, now, locale, timeZone);
    return block;
}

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
        right->setKeepsIdealWidth(true);
        captionLine->addWidget(right);
    }
    column->addLayout(captionLine);
    view->setAccessibleName(fromUTF8(block.name + " " + block.figure + " " + block.leftCaption + " "
        + block.rightCaption.value_or("")));
    return view;
}

// A separator between two blocks, one device pixel thick.
class BlockHairline final : public QWidget
{
public:
    BlockHairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double thickness = BarPanelHairline::thickness(1 / devicePixelRatioF());
        BarPanelHairline::paint(painter, QRectF(0, 0, width(), thickness));
    }
};

} // namespace

std::string_view BarAIUsagePanelModel::toolName(AIUsageTool tool)
{
    switch (tool) {
    case AIUsageTool::claude:
        return "Claude Code";
    case AIUsageTool::codex:
        return "Codex";
    case AIUsageTool::gemini:
        return "Gemini CLI";
    case AIUsageTool::opencode:
        return "OpenCode";
    case AIUsageTool::copilot:
        return "Copilot CLI";
    case AIUsageTool::droid:
        return "Droid";
    }
    return {};
}

std::optional<std::string> BarAIUsagePanelModel::freshnessText(
    const AIUsageSnapshot &snapshot, Date now, std::string_view locale, std::string_view timeZone)
{
    if (!snapshot.looked)
        return std::nullopt;
    std::optional<Date> latest;
    for (const auto &[tool, report] : snapshot.reports) {
        if (report.asOf && (!latest || *report.asOf > *latest))
            latest = report.asOf;
    }
    if (!latest)
        return std::nullopt;
    const double age = now.secondsSince(*latest);
    if (age < justNow)
        return "Updated just now";
    if (age < hour)
        return "Updated " + std::to_string(std::int64_t(age / 60)) + " min ago";
    if (age < day)
        return "Updated " + std::to_string(std::int64_t(age / hour)) + " hr ago";
    return "Updated " + dayAndMonth(*latest, locale, timeZone);
}

std::string BarAIUsagePanelModel::resetText(
    Date reset, Date now, std::string_view locale, std::string_view timeZone)
{
    const double wait = reset.secondsSince(now);
    if (wait < resetNow)
        return "Starts over now";
    const std::string time = shortTimeText(reset, locale, timeZone);
    if (wait < resetTimeOnly)
        return "Resets " + time;
    if (wait < resetWeekday)
        return "Resets " + IcuCalendar::gregorian(timeZone).format(reset, "EEE", locale) + " "
            + time;
    return "Resets " + dayAndMonth(reset, locale, timeZone);
}

BarAIUsagePanelModel BarAIUsagePanelModel::make(
    const AIUsageSnapshot &snapshot, Date now, std::string_view locale, std::string_view timeZone)
{
    BarAIUsagePanelModel model;
    model.freshness = freshnessText(snapshot, now, locale, timeZone);
    if (!snapshot.looked)
        return model;
    for (const auto &row : BarAIUsageModule::rows(snapshot, now))
        model.blocks.push_back(block(row, snapshot, now, locale, timeZone));
    model.body = model.blocks.empty() ? Body::empty : Body::blocks;
    return model;
}

BarAIUsagePanel::BarAIUsagePanel(std::shared_ptr<BarAIUsageFeed> feed, QWidget *parent)
    : BarModulePanelView(parent)
    , m_feed(std::move(feed))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    m_subscriptions.insert(
        m_feed->subscribeToSnapshot([this](const AIUsageSnapshot &) { reevaluate(); }));
    m_subscriptions.insert(m_feed->subscribeToTicked([this](const Date &) { reevaluate(); }));
    reevaluate();
}

BarModulePanelView *BarAIUsagePanel::make(const BarPanelContext &context)
{
    return new BarAIUsagePanel(context.feeds.aiUsage());
}

void BarAIUsagePanel::reevaluate()
{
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
    content.push_back(BarPanelFoot::withText(fromUTF8(BarAIUsagePanelModel::footer)));
    m_panel->setContent(std::move(content));
}

} // namespace tarnwick
