/*
 * Lists the servers found by the sampler as rows, some of which open an address when clicked. Each
 * published snapshot is first reduced to a panel model, and only when that differs from the model
 * on show does reevaluate() read the sampler again and replace the panel's whole content. A click
 * goes from the row through the stored callback, which make() wires to close the panel before the
 * address is handed to the browser.
 */
#include <TarnwickBar/Panels/BarDevServersPanel.h>

#include <TarnwickBar/App/BarDesktopActions.h>
#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/System/BarSampler.h>

#include <QBoxLayout>
#include <QPainter>

namespace tarnwick {

namespace {

constexpr double rowHeight = 46;
constexpr double rowInset = 10;
constexpr double rowSpacing = 10;
constexpr double portSize = 12.5;
constexpr double arrowSize = 9.5;

// The "opens in the browser" mark after the port.
class OpenArrow final : public QWidget
{
public:
    OpenArrow()
    {
        // The measured size is rounded to whole pixels, so a symbol measuring under half a pixel
        // would give 0; the widget is held to at least 1 × 1.
        setFixedSize(BarPanelSymbols::size(symbol, arrowSize).toSize().expandedTo(QSize(1, 1)));
        setAccessibleName(fromUTF8(BarDevServersPanelModel::arrowLabel));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPanelSymbols::draw(painter, symbol, arrowSize,
            BarPalette::tertiaryInk().color(BarPanelStyle::appearance()), rect());
    }

private:
    static constexpr std::string_view symbol = "arrow.up.right";
};

std::vector<QWidget *> rowContent(const BarDevServersPanelModel::Row &row)
{
    auto *port = new BarPanelText(
        fromUTF8(row.port), BarFont { portSize, QFont::Medium }, BarPalette::secondaryInk());
    port->setKeepsIdealWidth(true);
    std::vector<QWidget *> content { new BarRowIcon(row.symbol,
                                         row.opens ? BarPalette::accent() : BarPalette::ink()),
        new BarRowText(fromUTF8(row.title), fromUTF8(row.caption), BarPalette::tertiaryInk()), port };
    // Added last, so that the mark follows the port.
    if (row.opens)
        content.push_back(new OpenArrow);
    return content;
}

} // namespace

BarDevServersPanel::BarDevServersPanel(BarSampler &sampler, OpenServer open, QWidget *parent)
    : BarModulePanelView(parent)
    , m_sampler(sampler)
    , m_open(std::move(open))
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    m_subscriptions.insert(
        m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &snapshot) {
            // A snapshot that leads to an equal model is dropped here, so the widgets under the
            // pointer are not replaced for nothing.
            if (BarDevServersPanelModel::make(snapshot.servers) != m_model)
                reevaluate();
        }));
    // The first build can't be left to the subscription: its comparison would skip a snapshot
    // whose model equals the default-made m_model.
    reevaluate();
}

BarModulePanelView *BarDevServersPanel::make(const BarPanelContext &context)
{
    const BarPanelActions &actions = context.actions;
    // The actions are held by reference and must outlive the panel. The address is copied into the
    // inner callback, because the string passed in belongs to a row that may go away as the panel
    // closes.
    return new BarDevServersPanel(context.owners.sampler, [&actions](const std::string &url) {
        actions.closeThen([url] { BarDesktopActions::actions().openURL(url); });
    });
}

void BarDevServersPanel::reevaluate()
{
    m_model = BarDevServersPanelModel::make(m_sampler.snapshot().servers);
    std::vector<QWidget *> content;
    const auto detail
        = m_model.detail ? std::optional<QString>(fromUTF8(*m_model.detail)) : std::nullopt;
    content.push_back(new BarPanelTitle(fromUTF8(BarDevServersPanelModel::title), detail));
    switch (m_model.body) {
    case BarDevServersPanelModel::Body::looking:
        content.push_back(new BarPanelModule(
            { 4, 0, 4, 0 }, { new BarPanelNote(fromUTF8(BarDevServersPanelModel::looking), 0) }));
        break;
    case BarDevServersPanelModel::Body::empty:
        content.push_back(new BarPanelEmpty(BarModuleID::devServers, std::nullopt,
            fromUTF8(BarDevServersPanelModel::emptyTitle), fromUTF8(BarDevServersPanelModel::emptyDetail)));
        break;
    case BarDevServersPanelModel::Body::rows: {
        std::vector<QWidget *> rows;
        for (const auto &row : m_model.rows) {
            // A row that can't be opened, or has no address, becomes a line without an action. The
            // dereference of row.url below relies on this test.
            if (!row.opens || !row.url) {
                rows.push_back(new BarPanelLine(rowHeight, rowContent(row)));
                continue;
            }
            rows.push_back(new BarPanelRow(
                fromUTF8(row.help), rowHeight, rowInset, rowSpacing,
                [open = m_open, url = *row.url] {
                    if (open)
                        open(url);
                },
                rowContent(row)));
        }
        if (m_model.overflow)
            rows.push_back(
                new BarPanelNote(fromUTF8(*m_model.overflow), BarDevServersPanelModel::overflowInset));
        content.push_back(new BarPanelModule({ 4, 0, 4, 0 }, std::move(rows)));
        break;
    }
    }
    content.push_back(BarPanelFoot::withText(fromUTF8(BarDevServersPanelModel::footer)));
    m_panel->setContent(std::move(content));
}

} // namespace tarnwick
