/*
 * Shows the feed's repositories as clickable rows, or an invitation with a button when there are
 * none. Every publication of the feed runs reevaluate(), which reads the repositories afresh,
 * makes a new model and replaces the panel's whole content. What the clicks do is decided outside
 * the widget, by the two callbacks that make() supplies.
 */
#include <TarnwickBar/Panels/BarGitPanel.h>

#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarGitFeed.h>
#include <TarnwickBarCore/Feeds/BarGitPresenter.h>
#include <TarnwickKit/Developer/GitRepositoryReader.h>

#include <QBoxLayout>

namespace tarnwick {

namespace {

constexpr double rowHeight = 46;
constexpr double rowInset = 10;
constexpr double rowSpacing = 10;
constexpr double figureSize = 12.5;
constexpr double buttonHeight = 28;

using Tint = BarGitPanelModel::Tint;

const BarColor &color(Tint tint)
{
    switch (tint) {
    case Tint::accent:
        return BarPalette::accent();
    case Tint::orange:
        return BarPalette::orange();
    case Tint::ink:
        // Ink leaves the switch and shares the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return BarPalette::ink();
}

std::vector<QWidget *> rowContent(const BarGitPanelModel::Row &row)
{
    std::vector<QWidget *> content { new BarRowIcon(row.symbol, color(row.tint)),
        new BarRowText(fromUTF8(row.title), fromUTF8(row.caption), BarPalette::tertiaryInk()) };
    // The figure is optional, and a row without one ends with its texts. With changes it is drawn
    // heavier and in the stronger of the two inks.
    if (row.figure) {
        const bool changes = row.figure->hasChanges;
        auto *figure = new BarPanelText(fromUTF8(row.figure->text),
            BarFont { figureSize, changes ? QFont::Medium : QFont::Normal },
            changes ? BarPalette::secondaryInk() : BarPalette::tertiaryInk());
        figure->setKeepsIdealWidth(true);
        content.push_back(figure);
    }
    return content;
}

} // namespace

BarGitPanel::BarGitPanel(std::shared_ptr<BarGitFeed> feed, Actions actions, QWidget *parent)
    : BarModulePanelView(parent)
    , m_feed(std::move(feed))
    , m_actions(std::move(actions))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    // The published list is ignored: reevaluate() asks the feed itself, so the first build and
    // later ones take the same path.
    m_subscriptions.insert(m_feed->subscribeToRepositories(
        [this](const std::vector<BarGitRepository> &) { reevaluate(); }));
    reevaluate();
}

BarModulePanelView *BarGitPanel::make(const BarPanelContext &context)
{
    // The settings callback keeps a reference to the context's actions, which must therefore
    // outlive the panel. Revealing a folder is passed on as it is, with no request here to close
    // the panel first.
    const BarPanelActions &actions = context.actions;
    return new BarGitPanel(context.feeds.git(),
        { BarDesktopActions::revealInFileManager, [&actions] { actions.openGitSettings(); } });
}

void BarGitPanel::reevaluate()
{
    m_model = BarGitPanelModel::make(m_feed->repositories());
    std::vector<QWidget *> content;
    const auto detail
        = m_model.detail ? std::optional<QString>(fromUTF8(*m_model.detail)) : std::nullopt;
    content.push_back(new BarPanelTitle(fromUTF8(BarGitPanelModel::title), detail));
    if (m_model.isEmpty) {
        auto *button = new BarPanelButton(fromUTF8(BarGitPanelModel::addButton),
            BarPanelButtonStyle { .prominent = true, .height = buttonHeight, .stretches = false },
            [add = m_actions.addRepositories] {
                // Either action may be an empty std::function, and calling one would throw, hence
                // the test here and in the rows.
                if (add)
                    add();
            });
        content.push_back(new BarPanelEmpty(BarModuleID::git, std::nullopt,
            fromUTF8(BarGitPanelModel::emptyTitle), fromUTF8(BarGitPanelModel::emptyDetail), button));
    } else {
        std::vector<QWidget *> rows;
        for (const auto &row : m_model.rows) {
            rows.push_back(new BarPanelRow(
                fromUTF8(BarGitPanelModel::rowHelp), rowHeight, rowInset, rowSpacing,
                [reveal = m_actions.reveal, path = row.path] {
                    if (reveal)
                        reveal(path);
                },
                rowContent(row)));
        }
        content.push_back(new BarPanelModule({ 4, 0, 4, 0 }, std::move(rows)));
    }
    content.push_back(BarPanelFoot::withText(fromUTF8(BarGitPanelModel::footer)));
    // The content is handed over in one call once it is complete, so the panel isn't filled piece
    // by piece.
    m_panel->setContent(std::move(content));
}

} // namespace tarnwick
