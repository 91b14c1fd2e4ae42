/*
 * Builds a module page's section about its place in the bar, and paints a separate check-marked
 * label. The constructor lays out the fixed rows once; each settings publication then makes a new
 * model, and only one that differs replaces the place row. An arrow does not touch the row itself:
 * its click asks the registry to move the module, and the new place arrives through the
 * subscription. The rebuild can therefore run inside the click of an arrow it is replacing, which
 * decides the order of its steps.
 */
#include <TarnwickBar/Settings/BarPlaceInBar.h>

#include <TarnwickKit/Interface/PaintedText.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/Controls/BarSpokenWords.h>
#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// Rounds up, so that a measured text width of 66.3 becomes 67 and the last letter keeps its room.
int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

std::vector<BarModuleID> idsOf(const std::vector<BarModuleConfig> &configs)
{
    std::vector<BarModuleID> ids;
    for (const auto &config : configs)
        ids.push_back(config.id);
    return ids;
}

} // namespace

// The registry must not be null: currentModel() reads it while the members are initialised, along
// with m_id and m_hasFigure, so those three stay declared before m_model.
BarModulePlace::BarModulePlace(BarModuleID id, QString figureTitle, QWidget *figure, QWidget *more,
    std::shared_ptr<BarModuleRegistry> registry, QWidget *parent)
    : QWidget(parent),
      m_id(id),
      m_hasFigure(figure != nullptr),
      m_registry(std::move(registry)),
      m_model(currentModel()),
      m_placeHolder(new QWidget)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new BarHeading(QString::fromStdString(m_model.heading), std::nullopt, false));
    auto *group = new BarGroup(groupPadding);
    if (figure)
        group->addRow(new BarRow(BarRow::Fields::titled(std::move(figureTitle)), figure));
    if (more)
        group->addRow(more);
    // The holder keeps the slot above "When clicked", so a rebuilt row returns to the same
    // position without touching the group.
    auto *placeLayout = new QVBoxLayout(m_placeHolder);
    placeLayout->setContentsMargins(0, 0, 0, 0);
    group->addRow(m_placeHolder);
    group->addRow(new BarRow(BarRow::Fields::titled(QStringLiteral("When clicked")),
        new BarTextLabel(QString::fromStdString(m_model.clickText), BarPainting::systemFont(13),
            BarPalette::quietInk())));
    layout->addWidget(group);
    rebuildPlaceRow();
    m_settings = m_registry->subscribeToSettings([this](const BarSettings &) {
        const BarModulePlaceModel next = currentModel();
        // An unrelated settings change stops here and leaves the arrows and their keyboard focus
        // as they are.
        if (next == m_model)
            return;
        m_model = next;
        rebuildPlaceRow();
    });
}

BarModulePlaceModel BarModulePlace::currentModel() const
{
    return BarModulePlaceModel::make(m_id, m_hasFigure, m_registry->config(m_id).isOn,
        idsOf(m_registry->shownModules()));
}

// The keyboard stays on the arrow pressed, or on the other one where this one can go no
// further: its new button takes it before the old row goes, and says the new place.
void BarModulePlace::rebuildPlaceRow()
{
    // Read before m_left and m_right are replaced. The values are the same steps the arrows pass
    // to the registry: -1 for left, 1 for right.
    const std::optional<int> keyboardOn = m_left && m_left->hasFocus() ? std::optional(-1)
        : m_right && m_right->hasFocus()                             ? std::optional(1)
                                                                     : std::nullopt;
    // Later, and after the new arrow has the keyboard: the pressed arrow may be the one whose
    // click asked for the rebuild, and a hidden arrow with the keyboard would hand it on first.
    const auto dropOldRow = [old = QPointer<QWidget>(std::exchange(m_placeRow, nullptr))] {
        // Null on the first build, when there is no row to replace.
        if (!old)
            return;
        old->hide();
        old->deleteLater();
    };
    // Cleared before the early return, so leftArrow() and rightArrow() give null while the model
    // has no place row.
    m_left = m_right = nullptr;
    m_placeHolder->setVisible(m_model.placeRow.has_value());
    if (!m_model.placeRow) {
        dropOldRow();
        return;
    }
    const auto &row = *m_model.placeRow;
    auto *arrows = new QWidget;
    auto *arrowsLayout = new QHBoxLayout(arrows);
    arrowsLayout->setContentsMargins(0, 0, 0, 0);
    arrowsLayout->setSpacing(whole(arrowSpacing));
    // The clicks hold the registry weakly and the id by value: an old arrow awaiting deletion
    // neither keeps the registry alive nor needs this section, and does nothing once the registry
    // is gone.
    const std::weak_ptr<BarModuleRegistry> registry = m_registry;
    const auto move = [registry, id = m_id](int by) {
        return [registry, id, by] {
            if (const auto owner = registry.lock())
                owner->move(id, by);
        };
    };
    m_left = new BarArrowButton("chevron.left", QString::fromStdString(row.leftHelp), move(-1));
    m_right = new BarArrowButton("chevron.right", QString::fromStdString(row.rightHelp), move(1));
    m_left->setEnabled(row.leftEnabled);
    m_right->setEnabled(row.rightEnabled);
    arrowsLayout->addWidget(m_left);
    arrowsLayout->addWidget(m_right);
    const QString detail = QString::fromStdString(row.detail);
    m_placeRow = new BarRow(BarRow::Fields::titled(QStringLiteral("Place in the menu bar"), detail), arrows);
    m_placeHolder->layout()->addWidget(m_placeRow);
    if (keyboardOn) {
        // A widget just added to a layout is not visible yet and could not take the keyboard now,
        // so the row is shown before the focus moves.
        m_placeRow->show();
        keepKeyboard(*keyboardOn, detail);
    }
    dropOldRow();
}

void BarModulePlace::keepKeyboard(int pressed, const QString &place)
{
    BarArrowButton *same = pressed < 0 ? m_left : m_right;
    BarArrowButton *other = pressed < 0 ? m_right : m_left;
    // Say the left arrow moved the module to a place where the new left arrow is disabled: the
    // right arrow takes the keyboard. With both disabled, the focus is not moved and nothing is
    // said.
    BarArrowButton *next = same->isEnabled() ? same : other;
    if (!next->isEnabled())
        return;
    next->setFocus(Qt::OtherFocusReason);
    BarSpokenWords::say(next, place);
}

BarAllowedLabel::BarAllowedLabel(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    // The label paints its own text, so its size comes from sizeHint() and its accessible role and
    // words have to be set by hand.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KitAccessibility::setTrait(this, AccessibleTrait::text);
    KitAccessibility::setLabel(this, m_text);
}

const BarColor &BarAllowedLabel::green()
{
    static const BarColor made = BarPalette::dynamicColor(0x1F7A37, 0x4CD964);
    return made;
}

QSize BarAllowedLabel::sizeHint() const
{
    // Must use the same font and offsets as paintEvent(). A text 50.3 wide gives 11 + 5 + 50.3 =
    // 66.3, rounded up to 67.
    const QFontMetricsF metrics(BarPainting::systemFont(textPoints, QFont::Medium));
    return { whole(checkPoints + spacing + metrics.horizontalAdvance(m_text)), whole(metrics.height()) };
}

void BarAllowedLabel::paintEvent(QPaintEvent *)
{
    // Looked up at each paint, so a repaint after an appearance change picks up the new colour.
    const QColor colour = green().color(BarPainting::appearance());
    QPainter painter(this);
    BarPainting::drawSymbol(painter, "checkmark", checkPoints, colour, QRectF(0, 0, checkPoints, height()));
    painter.setFont(BarPainting::systemFont(textPoints, QFont::Medium));
    painter.setPen(colour);
    // The text starts at 16, after the check mark and the gap, and is elided when the widget is
    // narrower than its hint allows for.
    const double x = checkPoints + spacing;
    PaintedTexts::drawElided(painter, QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text,
        PaintedText::Fit::oneLine);
}

} // namespace tarnwick
