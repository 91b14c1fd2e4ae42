/*
 * Draws the countdown panel: a title, then either the rows or an empty view with an add button,
 * then a foot. The constructor and later calls to reevaluate make a model from the hub's
 * countdowns and the current time, and the content is replaced when that model differs from the
 * last. The two block builders read m_model, so it has to be stored before they run. The way to
 * the settings is passed in as a function, which may be empty.
 */
#include <TarnwickBar/Everyday/BarCountdownPanel.h>


#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickPlatform/Runtime/Clock.h>

#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr double lineHeight = 46;
constexpr double figurePoints = 13;
constexpr double addButtonHeight = 28;
constexpr BarPanelModule::Padding rowsPadding { 4, 0, 4, 0 };

const BarColor &colorOf(BarCountdownPanelModel::Tone tone)
{
    switch (tone) {
    case BarCountdownPanelModel::Tone::ink:
        return BarPalette::ink();
    case BarCountdownPanelModel::Tone::faintInk:
        return BarPalette::faintInk();
    case BarCountdownPanelModel::Tone::accent:
        return BarPalette::accent();
    }
    // Reached just for a value outside the listed tones, which then gets the plain ink.
    return BarPalette::ink();
}

} // namespace

BarCountdownPanel::BarCountdownPanel(std::shared_ptr<BarEveryday> everyday, bool interactive,
    std::function<void()> addDate, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_interactive(interactive)
    , m_addDate(std::move(addDate))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

BarModulePanelView *BarCountdownPanel::make(const BarEverydayViewContext &context, Date)
{
    std::function<void()> addDate;
    // Without actions the function stays empty, which the add button checks for. The actions are
    // copied into it, so it does not depend on the context after this call.
    if (context.actions)
        addDate = [actions = *context.actions] { actions.openCountdownSettings(); };
    return new BarCountdownPanel(context.everyday, true, std::move(addDate));
}

void BarCountdownPanel::reevaluate()
{
    auto model = BarCountdownPanelModel::make(
        m_everyday->state().countdowns, Clock::system().now(), IcuCalendar::gregorian({}));
    // The hub publishes for every module and each clock tick; the panel is made again only for a
    // change, so that its button keeps its hover.
    if (m_built && model == m_model)
        return;
    m_model = std::move(model);
    // Lets the first call through even if its model equals the default one, which would otherwise
    // leave the panel without content.
    m_built = true;
    std::vector<QWidget *> content;
    content.push_back(new BarPanelTitle(fromUTF8(BarCountdownPanelModel::title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt));
    // The presence of newYearTitle, not the number of rows, decides which block is shown.
    // emptyBlock reads that title without a check, so it must be called just when the title is
    // set.
    content.push_back(m_model.newYearTitle ? emptyBlock() : rowsBlock());
    content.push_back(BarPanelFoot::withText(fromUTF8(BarCountdownPanelModel::footer)));
    m_panel->setContent(std::move(content));
}

QWidget *BarCountdownPanel::emptyBlock()
{
    // Stays empty in a panel that is not interactive: the button is still drawn there, but a click
    // does nothing. The button takes a copy of the function and so needs nothing from the panel
    // when clicked.
    std::function<void()> action;
    if (m_interactive)
        action = m_addDate;
    auto *add = new BarPanelButton(fromUTF8(BarCountdownPanelModel::addLabel),
        BarPanelButtonStyle { true, addButtonHeight, false }, [action] {
            if (action)
                action();
        });
    return new BarPanelEmpty(BarModuleID::countdown, std::nullopt,
        QString::fromStdString(*m_model.newYearTitle), fromUTF8(BarCountdownPanelModel::emptyDetail),
        add);
}

QWidget *BarCountdownPanel::rowsBlock() const
{
    std::vector<QWidget *> lines;
    for (const auto &row : m_model.rows) {
        auto *line = new BarPanelLine(lineHeight,
            { new BarRowIcon(row.symbol, colorOf(row.iconTone)),
                new BarRowText(QString::fromStdString(row.title),
                    QString::fromStdString(row.caption), BarPalette::faintInk()),
                new BarRowFigure(
                    QString::fromStdString(row.figure), colorOf(row.figureTone), figurePoints) });
        // Gives the line one spoken name made of its three texts. A title "Trip", caption "12 May"
        // and figure "9 days" would read "Trip, 12 May, 9 days".
        line->setAccessibleName(
            QString::fromStdString(row.title + ", " + row.caption + ", " + row.figure));
        KitAccessibility::combine(line);
        lines.push_back(line);
    }
    return new BarPanelModule(rowsPadding, std::move(lines));
}

} // namespace tarnwick
