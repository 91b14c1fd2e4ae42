/*
 * Shows recent colours as a grid of clickable circles and offers a settings button that starts a
 * pick. In the panel, reevaluate turns the hub's state and the last copied hex into a model and
 * rebuilds the content when that model differs. A click is queued to swatchClicked, which records
 * the colour with the engine, remembers the hex and reevaluates, so the checkmark arrives by way
 * of the model. The options section is built once; afterwards its subscription just shows or hides
 * the note about a missing picker.
 */
#include <TarnwickBar/Everyday/BarColoursModule.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Everyday/BarEverydayViewContext.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// One recent colour: a circle filled with it, a hairline inside its edge and, once copied from
// this panel, a checkmark over it. Only the circle takes clicks.
class BarColourSwatch final : public BarPanelPressable
{
public:
    BarColourSwatch(BarColoursPanelModel::Swatch swatch, std::function<void()> action)
        : BarPanelPressable(std::move(action))
        , m_swatch(std::move(swatch))
    {
        const QString help = QString::fromStdString(m_swatch.help());
        setToolTip(help);
        setAccessibleName(help);
        setFixedSize(static_cast<int>(BarColoursPanel::swatchSide),
            static_cast<int>(BarColoursPanel::swatchSide));
    }

protected:
    // Compares the squared distance from the centre with the squared radius, edge included, so the
    // square's corners do not react. With a side of 34 the radius is 17: a point 12 right and 12
    // down gives 288, within 289, and is taken; 13 right and 12 down gives 313 and is not.
    bool takesClick(const QPointF &point) const override
    {
        const QPointF offset = point - QRectF(rect()).center();
        const double radius = BarColoursPanel::swatchSide / 2;
        return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
    }

    void paintEvent(QPaintEvent *) override
    {
        static constexpr double borderWidth = 1;
        static constexpr double checkPoints = 12;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // Applied before the drawing below, so that whatever it sets on the painter holds for both
        // the circle and the checkmark.
        BarTilePress::apply(
            painter, bounds, BarTilePress::look(isPressed(), KitMotion::reducesMotion()));
        const auto &[red, green, blue] = m_swatch.rgb;
        painter.setBrush(QColor::fromRgbF(red, green, blue));
        painter.setPen(QPen(BarPalette::hairline().current(), borderWidth));
        // A pen is centred on the outline it draws, so the circle is pulled in by half the pen's
        // width. Bounds of 34 become 33, and the outer edge of the stroke meets the widget's edge
        // instead of being cut off.
        const double half = borderWidth / 2;
        painter.drawEllipse(bounds.adjusted(half, half, -half, -half));
        if (m_swatch.checked)
            BarPanelSymbols::draw(painter, "checkmark", checkPoints,
                m_swatch.darkCheck ? Qt::black : Qt::white, bounds);
    }

private:
    BarColoursPanelModel::Swatch m_swatch;
};

QWidget *swatchGrid(const std::vector<QWidget *> &swatches)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(static_cast<int>(BarColoursPanel::columnSpacing));
    layout->setVerticalSpacing(static_cast<int>(BarColoursPanel::rowSpacing));
    // Columns without a swatch get the same stretch and minimum width too. Two swatches therefore
    // stay in the first two of six columns instead of spreading over the panel.
    for (int column = 0; column < BarColoursPanel::columns; ++column) {
        layout->setColumnStretch(column, 1);
        layout->setColumnMinimumWidth(column, 10);
    }
    for (std::size_t index = 0; index < swatches.size(); ++index) {
        // Fills row by row: with six columns, index 5 ends row 0 and index 7 lands in row 1,
        // column 1.
        const int row = static_cast<int>(index) / BarColoursPanel::columns;
        const int column = static_cast<int>(index) % BarColoursPanel::columns;
        layout->addWidget(swatches[index], row, column, Qt::AlignCenter);
    }
    return grid;
}

QWidget *monospacedHex(const std::string &hex)
{
    static constexpr double points = 12;
    QFont font = BarFont { points }.font();
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    return new BarTextLabel(QString::fromStdString(hex), font, BarPanelFoot::textColor());
}

// A sentence under the swatches, in the foot's quiet ink, wrapped to the panel's width.
QWidget *problemNote(const std::string &text)
{
    auto *note = new BarTextLabel(QString::fromStdString(text), BarPanelFoot::textFont().font(),
        BarPanelFoot::textColor(), BarTextLabel::Lines::wrapping);
    const int inset = static_cast<int>(BarColoursPanel::blockInset);
    note->setContentsMargins(inset, 0, inset, inset);
    return note;
}

} // namespace

BarColoursPanel::BarColoursPanel(
    std::shared_ptr<BarEveryday> hub, bool interactive, QWidget *parent)
    : BarModulePanelView(parent)
    , m_hub(std::move(hub))
    , m_interactive(interactive)
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

// The date goes unused, since the model is made from the hub's state and the copied hex alone.
BarModulePanelView *BarColoursPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarColoursPanel(context.everyday, true);
}

void BarColoursPanel::swatchClicked(const std::string &hex)
{
    if (!m_interactive)
        return;
    // Has to be asked for before the content is replaced, because it applies to the next change.
    m_panel->fadeNextChange();
    if (const auto engine = m_hub->coloursEngine())
        engine->record(hex, true);
    // Set before reevaluate, which hands it to the model. Set afterwards, the new checkmark would
    // be missing from the comparison and from the rebuilt swatches.
    m_copied = hex;
    reevaluate();
}

void BarColoursPanel::reevaluate()
{
    const auto &state = m_hub->state();
    auto model = BarColoursPanelModel::make(state.colours, m_copied, state.colourPickUnavailable);
    // Made again only for a change, so that the swatch under the pointer keeps its hover.
    if (m_built && model == m_model)
        return;
    m_model = std::move(model);
    // The first call has just a default model to compare with. This flag makes sure that it fills
    // the panel even if the real model happens to equal that default.
    m_built = true;
    std::vector<QWidget *> content {
        new BarPanelTitle(fromUTF8(BarColoursPanelModel::title), m_model.detail ? std::optional<QString>(QString::fromStdString(*m_model.detail)) : std::nullopt),
    };
    if (m_model.swatches.empty()) {
        // Without a picker, the way to pick the empty view points to does not work here.
        const auto detail = m_model.pickProblem.value_or(std::string(BarColoursPanelModel::emptyDetail));
        content.push_back(new BarPanelEmpty(BarModuleID::colours, std::nullopt,
            fromUTF8(BarColoursPanelModel::emptyTitle), QString::fromStdString(detail)));
        // Ends here because the rest needs a colour: the foot reads the newest one. The pick
        // problem is not lost, as it has already taken the place of the empty view's detail.
        m_panel->setContent(std::move(content));
        return;
    }
    std::vector<QWidget *> swatches;
    for (const auto &swatch : m_model.swatches)
        // After the click has been delivered: copying rebuilds the panel, swatches included.
        swatches.push_back(new BarColourSwatch(swatch, [this, hex = swatch.hex] {
            // Using this as the context drops the queued call if the panel is destroyed first. The
            // inner function carries its own copy of the hex, as the outer one belongs to a swatch
            // that the rebuild replaces.
            QMetaObject::invokeMethod(this, [this, hex] { swatchClicked(hex); }, Qt::QueuedConnection);
        }));
    content.push_back(new BarPanelModule({ blockInset, blockInset, blockInset, blockInset },
        { swatchGrid(swatches) }));
    if (m_model.pickProblem)
        content.push_back(problemNote(*m_model.pickProblem));
    auto *shared = new BarTextLabel(fromUTF8(BarColoursPanelModel::shared),
        BarPanelFoot::textFont().font(), BarPanelFoot::textColor());
    // Relies on the model setting newest whenever it has swatches; the value is read without a
    // check.
    content.push_back(new BarPanelFoot(monospacedHex(*m_model.newest), shared));
    m_panel->setContent(std::move(content));
}

BarColoursOptions::BarColoursOptions(std::shared_ptr<BarEveryday> hub, QWidget *parent)
    : QWidget(parent)
    , m_hub(std::move(hub))
    , m_pickProblem(new BarFootnote(fromUTF8(BarColoursPanelModel::pickUnavailable)))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(new BarHeading(fromUTF8(heading), std::nullopt, false));
    auto *group = new BarGroup(BarGroup::pagePadding);
    auto *button = new BarButton(fromUTF8(pickButton), BarButtonStyle {}, [this] { pick(); });
    group->addRow(new BarRow(BarRow::Fields::titled(fromUTF8(rowTitle), fromUTF8(rowDetail)), button));
    box->addWidget(group);
    box->addWidget(m_pickProblem);
    // Sets the note from the current state; the subscription below takes over for later changes.
    m_pickProblem->setVisible(m_hub->state().colourPickUnavailable);
    m_state = m_hub->subscribeToState([this](const BarEverydayState &state) {
        m_pickProblem->setVisible(state.colourPickUnavailable);
    });
}

QWidget *BarColoursOptions::make(const BarEverydayViewContext &context)
{
    return new BarColoursOptions(context.everyday);
}

// Looks the engine up at each click rather than keeping it, so the button follows the module being
// turned on or off while the page is open.
void BarColoursOptions::pick() const
{
    if (const auto engine = m_hub->coloursEngine())
        engine->pick(BarColoursEngine::PickFrom::settings);
}

} // namespace tarnwick
