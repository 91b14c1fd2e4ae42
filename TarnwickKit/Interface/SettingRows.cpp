/*
 * Assembles settings rows from child widgets laid out over a surface that the row paints itself:
 * an optional symbol well, a title, an optional fading subtitle and a control made by the caller's
 * builder. The well and the fading text each own a spring, whose progress mixes colours in one and
 * sets opacities in the other. Text colours are stored in the labels, so the row compares
 * appearances when it paints and recolours them on a change. In a switch row the bound setting is
 * the source of truth: a toggle or an outside change leads to a refresh that reads it again.
 */
#include <TarnwickKit/Interface/SettingRows.h>

#include <TarnwickKit/Interface/ColumnPages.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace {

constexpr int textSpacing = 1;

QFont pixelFont(const QFont &base, double size, QFont::Weight weight)
{
    QFont font = base;
    // Pixel sizes are whole numbers, so the size goes to the nearest one: 12.4 becomes 12 and 12.5
    // becomes 13.
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    return font;
}

} // namespace

// The spring starts at the end value of the given state, so a new well appears settled instead of
// gliding in.
SymbolWell::SymbolWell(QString symbol, bool on, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_on(on)
    , m_progress(on ? 1 : 0, this)
{
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
    // Lets clicks on the well reach the row beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress.setChanged([this](double) { update(); });
}

void SymbolWell::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolWell::setOn(bool on)
{
    // The flag changes at once while the spring is still under way, so isOn() tells the state
    // aimed at, not the one painted.
    m_on = on;
    m_progress.animateTo(on ? 1 : 0, TarnwickMotion::quick);
}

QColor SymbolWell::fill(bool on, std::optional<QColor> tint, KitAppearance appearance)
{
    // The tint replaces the accent in the on state only; the off fill ignores it.
    if (on)
        return tint.value_or(House::accent().resolved(appearance));
    return House::wellFill().resolved(appearance);
}

QColor SymbolWell::symbolColour(bool on, KitAppearance appearance)
{
    return on ? House::white() : House::ink().resolved(appearance);
}

void SymbolWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KitAppearance appearance = KitAppearance::of(this);
    const auto pageTint = KitEnvironment::settingTint(this);
    const std::optional<QColor> tint = pageTint ? std::optional<QColor>(pageTint->resolved(appearance)) : std::nullopt;
    const double progress = m_progress.value();
    const QRectF frame(0, 0, side, side);
    // Both settled colours are worked out anew on each paint and mixed by the progress, so a
    // changed tint or appearance needs no stored colour brought up to date.
    HousePaint::fill(painter, frame, HouseShape::circle(), HousePaint::mix(fill(false, tint, appearance), fill(true, tint, appearance), progress));
    HousePaint::symbol(painter, frame, m_symbol, symbolSize,
        HousePaint::mix(symbolColour(false, appearance), symbolColour(true, appearance), progress));
}

FadingLabel::FadingLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
    , m_outgoing(new QLabel(this))
    , m_fade(new QGraphicsOpacityEffect(this))
    , m_outgoingFade(new QGraphicsOpacityEffect(this))
    , m_progress(1, this)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only the current label is in the layout. The outgoing one is placed by hand in setText(), so
    // it adds nothing to the widget's size.
    layout->addWidget(m_label);
    // A graphics effect can serve just one widget at a time, hence one for each label. The label
    // takes ownership of its effect.
    m_label->setGraphicsEffect(m_fade);
    m_outgoing->setGraphicsEffect(m_outgoingFade);
    m_outgoing->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text given way to is no longer there for a screen reader.
    KitAccessibility::hide(m_outgoing);
    m_outgoing->hide();
    m_progress.setChanged([this](double progress) { showProgress(progress); });
    // Sets the opacities and hides the outgoing label for the settled state, without waiting for
    // the spring to report.
    showProgress(1);
}

QString FadingLabel::text() const
{
    return m_label->text();
}

void FadingLabel::setText(const QString &text)
{
    // Setting the same text again must not restart the fade.
    if (text == m_label->text())
        return;
    // The old text keeps its look and its place while it fades.
    m_outgoing->setText(m_label->text());
    m_outgoing->setFont(m_label->font());
    m_outgoing->setPalette(m_label->palette());
    m_outgoing->setWordWrap(m_label->wordWrap());
    m_outgoing->setAlignment(m_label->alignment());
    m_outgoing->setTextFormat(m_label->textFormat());
    // Copied before the new text is set, which may make the layout resize the label. Both labels
    // are children of this widget, so the geometry holds for either.
    m_outgoing->setGeometry(m_label->geometry());
    m_label->setText(text);
    // The spring normally rests at 1, so without the jump there would be nothing to animate. If a
    // fade is still running, the text that was coming in becomes the outgoing one and the text
    // before it is dropped.
    m_progress.jumpTo(0);
    m_progress.animateTo(1, TarnwickMotion::quick);
}

void FadingLabel::showProgress(double progress)
{
    // The two opacities add up to 1: at progress 0.25 the new text has 0.25 and the old one 0.75.
    // From 1 on the old label is hidden altogether.
    m_fade->setOpacity(progress);
    m_outgoingFade->setOpacity(1 - progress);
    m_outgoing->setVisible(progress < 1);
}

SettingRow::SettingRow(std::optional<QString> symbol, bool symbolOn, const QString &title, std::optional<QString> subtitle,
    std::function<void(bool)> onHoverChange, const ControlBuilder &control, QWidget *parent)
    : QWidget(parent)
    , m_onHoverChange(std::move(onHoverChange))
{
    auto *row = new QHBoxLayout(this);
    // The shadow's room is added to the padding because the surface is drawn inside that room;
    // surfaceFrame() takes the same margins off again.
    const QMarginsF margins = padding(symbol.has_value()) + HouseModule::shadowRoom();
    row->setContentsMargins(static_cast<int>(margins.left()), static_cast<int>(margins.top()), static_cast<int>(margins.right()),
        static_cast<int>(margins.bottom()));
    row->setSpacing(static_cast<int>(spacing));
    if (symbol) {
        m_well = new SymbolWell(*symbol, symbolOn, this);
        row->addWidget(m_well, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout();
    texts->setSpacing(textSpacing);
    m_title = new QLabel(title, this);
    m_title->setFont(pixelFont(font(), titleSize, QFont::DemiBold));
    texts->addWidget(m_title);
    if (subtitle) {
        m_subtitle = new FadingLabel(*subtitle, this);
        m_subtitle->label().setFont(pixelFont(font(), subtitleSize, QFont::Normal));
        m_subtitle->label().setWordWrap(true);
        texts->addWidget(m_subtitle);
    }
    // The stretch gives the texts the spare width, which pushes the control to the trailing end.
    row->addLayout(texts, 1);
    // The texts sit centred against the well and the control, whichever is taller.
    row->setAlignment(texts, Qt::AlignVCenter);
    if (control) {
        // The builder receives the row as the parent for its widget. With an empty builder
        // control() stays null.
        m_control = control(this);
        row->addWidget(m_control, 0, Qt::AlignVCenter);
    }
    // Has to follow the creation of the labels, which it dereferences. It also records the
    // appearance that later paints compare with.
    applyTextColours(KitAppearance::of(this));
}

QMarginsF SettingRow::padding(bool hasWell)
{
    return QMarginsF(hasWell ? leadingWithWell : leadingWithoutWell, vertical, trailing, vertical);
}

QRectF SettingRow::surfaceFrame() const
{
    return QRectF(rect()).marginsRemoved(HouseModule::shadowRoom());
}

void SettingRow::setSymbolOn(bool on)
{
    // A row made without a symbol has no well, and the call does nothing.
    if (m_well != nullptr)
        m_well->setOn(on);
}

void SettingRow::setSubtitle(const QString &subtitle)
{
    // The subtitle label is made only in the constructor, so a row built without one ignores later
    // subtitles.
    if (m_subtitle != nullptr)
        m_subtitle->setText(subtitle);
}

void SettingRow::applyTextColours(KitAppearance appearance)
{
    m_textAppearance = appearance;
    House::setTextColour(*m_title, House::ink().resolved(appearance));
    if (m_subtitle != nullptr)
        House::setTextColour(m_subtitle->label(), House::secondaryInk().resolved(appearance));
}

void SettingRow::paintEvent(QPaintEvent *)
{
    const KitAppearance appearance = KitAppearance::of(this);
    // The comparison keeps the labels from being given their colours again on each paint.
    if (appearance != m_textAppearance)
        applyTextColours(appearance);
    QPainter painter(this);
    houseModule(cornerRadius, false, true).paint(painter, surfaceFrame(), appearance);
}

void SettingRow::enterEvent(QEnterEvent *event)
{
    // The callback is optional, and calling an empty std::function throws.
    if (m_onHoverChange)
        m_onHoverChange(true);
    QWidget::enterEvent(event);
}

void SettingRow::leaveEvent(QEvent *event)
{
    if (m_onHoverChange)
        m_onHoverChange(false);
    QWidget::leaveEvent(event);
}

// The base is built before the members, so isOn is read and copied into the builder before it is
// moved into m_isOn. The builder may hold the title by reference because the base constructor runs
// it at once and doesn't keep it. It returns a HouseSwitch, which is what makes the static_cast of
// control() valid.
SwitchRow::SwitchRow(std::optional<QString> symbol, const QString &title, std::optional<QString> subtitle, KitBinding<bool> isOn,
    std::function<void(bool)> onHoverChange, QWidget *parent)
    : SettingRow(std::move(symbol), isOn.get(), title, std::move(subtitle), std::move(onHoverChange),
          [&title, isOn](QWidget *row) { return new HouseSwitch(title, isOn, switchWidth, switchHeight, row); }, parent)
    , m_isOn(std::move(isOn))
    , m_switch(static_cast<HouseSwitch *>(control()))
{
    // The switch toggles the setting; the well follows at once, with the same spring.
    QObject::connect(m_switch, &QAbstractButton::toggled, this, [this](bool) { refresh(); });
}

void SwitchRow::refresh()
{
    m_switch->refresh();
    // Reads the binding and not the value the switch reported, so the well shows the setting as it
    // is stored.
    setSymbolOn(m_isOn.get());
}

} // namespace tarnwick
