/*
 * Draws a search field, a list row and a round choice mark, looking colours up as they paint, so a
 * repaint is enough after a change of appearance. The search field's text lives in the binding:
 * typing and the clear button write to it, and refresh copies it back into the line edit. Code
 * that changes the bound text elsewhere calls refresh to show it. The choice mark keeps its state
 * and a progress figure, from which its paintEvent blends the old look into the new one.
 */
#include <TarnwickBar/Controls/BarSearchField.h>

#include <TarnwickBar/Controls/BarTextLabel.h>
#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBar/Settings/BarTilePieces.h>
#include <TarnwickKit/Interface/KitAccessibility.h>
#include <TarnwickKit/Interface/KitMotion.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tarnwick {

namespace {

// Rounds up so that a fraction of a point does not cut off a drawing: 11.5 gives 12 and 12.5 gives
// 13, while 28 stays 28.
int whole(double points)
{
    return static_cast<int>(std::ceil(points));
}

// Decoration only: it lets clicks through and is hidden from accessibility, as the field's prompt
// already serves as its name.
class SymbolMark : public QWidget
{
public:
    SymbolMark(std::string symbol, double points, QWidget *parent = nullptr)
        : QWidget(parent), m_symbol(std::move(symbol)), m_points(points)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KitAccessibility::hide(this);
    }
    QSize sizeHint() const override { return { whole(m_points), whole(m_points) }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPainting::drawSymbol(painter, m_symbol, m_points,
            BarPalette::mutedInk().color(BarPainting::appearance()), QRectF(rect()));
    }

private:
    std::string m_symbol;
    double m_points;
};

// The plain clear button: a symbol, no bezel.
class ClearButton : public QAbstractButton
{
public:
    explicit ClearButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setToolTip(QStringLiteral("Clear"));
        // The button has no text, only a symbol, so this name is what a screen reader has to go
        // by.
        setAccessibleName(QStringLiteral("Clear the search"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::ArrowCursor);
    }
    QSize sizeHint() const override
    {
        return { whole(BarSearchField::clearPoints), whole(BarSearchField::clearPoints) };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPainting::drawSymbol(painter, "xmark.circle.fill", BarSearchField::clearPoints,
            BarPalette::mutedInk().color(BarPainting::appearance()), QRectF(rect()));
    }
};

} // namespace

BarSearchField::BarSearchField(BarBinding<std::string> text, QString prompt, std::optional<std::string> symbol,
    std::function<void()> onSubmit, QWidget *parent)
    : QWidget(parent),
      m_text(std::move(text)),
      m_onSubmit(std::move(onSubmit)),
      m_field(new QLineEdit),
      m_clear(new ClearButton)
{
    // The children are made without a parent; adding them to this layout makes the field their
    // parent and owner.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(whole(horizontalPadding), 0, whole(horizontalPadding), 0);
    layout->setSpacing(whole(spacing));
    if (symbol)
        layout->addWidget(new SymbolMark(*symbol, symbolPoints));
    m_field->setFrame(false);
    m_field->setPlaceholderText(prompt);
    // The prompt says what the field searches; a screen reader reads it as the field's name.
    KitAccessibility::setLabel(m_field, prompt);
    m_field->setFont(BarPainting::systemFont(textPoints));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_clear);
    setFixedHeight(whole(fieldHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // textEdited reports the user's edits and not setText, so refresh can fill the field without
    // writing to the binding again. The button follows the binding's value after the set, not the
    // typed string.
    QObject::connect(m_field, &QLineEdit::textEdited, this, [this](const QString &typed) {
        m_text.set(typed.toStdString());
        m_clear->setVisible(showsClearButton(m_text.get()));
    });
    QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmit)
            m_onSubmit();
    });
    // Setting the binding leaves the line edit as it is, so refresh has to follow: it empties the
    // field and hides the button. The submit callback is not called.
    QObject::connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_text.set(std::string());
        refresh();
    });
    // Has to come after the layout has adopted the button: showing a widget that has no parent
    // would open it as a window of its own.
    refresh();
}

void BarSearchField::refresh()
{
    const QString current = QString::fromStdString(m_text.get());
    // setText moves the cursor to the end and drops the selection and undo history, so it is
    // skipped when the text is already the same, as it is after ordinary typing.
    if (m_field->text() != current)
        m_field->setText(current);
    m_clear->setVisible(showsClearButton(m_text.get()));
}

QSize BarSearchField::sizeHint() const
{
    return { QWidget::sizeHint().width(), whole(fieldHeight) };
}

void BarSearchField::applyColours()
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPalette colours = m_field->palette();
    const QColor text = BarPalette::ink().color(appearance);
    const QColor prompt = BarPalette::mutedInk().color(appearance);
    // Runs on every paint, and setting a palette asks for another repaint, so unchanged colours
    // have to stop here or painting would keep itself going.
    if (colours.color(QPalette::Text) == text && colours.color(QPalette::PlaceholderText) == prompt)
        return;
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::PlaceholderText, prompt);
    // The line edit lies on top of the box this widget paints, and an opaque base would cover it.
    colours.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(colours);
}

void BarSearchField::paintEvent(QPaintEvent *)
{
    applyColours();
    QPainter painter(this);
    BarPainting::fillShape(painter, BarPainting::roundedRect(QRectF(rect()), cornerRadius),
        BarPalette::pillFill().color(BarPainting::appearance()));
}

// The row takes ownership of the trailing widget through its layout; null leaves the title and
// detail the whole width.
BarListRow::BarListRow(QString title, std::optional<QString> detail, bool bold, QWidget *trailing, QWidget *parent)
    : QWidget(parent),
      m_title(new BarTextLabel(std::move(title), BarPainting::systemFont(titlePoints, titleWeight(bold)),
          BarPalette::ink()))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(whole(spacing));
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(whole(lineSpacing));
    lines->addWidget(m_title);
    // Without a detail m_detail stays null, so callers of detail() have to check it.
    if (detail) {
        m_detail = new BarTextLabel(*detail, BarPalette::captionFont().font(), BarPalette::mutedInk());
        lines->addWidget(m_detail);
    }
    // The labels get the row as their parent here, when the column joins the row's layout.
    layout->addLayout(lines, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(whole(minHeight));
    BarRowLine::apply(this);
}

BarRadio::BarRadio(bool selected, QWidget *parent)
    : QWidget(parent), m_selected(selected), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only a mark: the row it stands in carries the choice and its selected state.
    KitAccessibility::hide(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(static_cast<int>(std::lround(KitMotion::settleTime(TarnwickMotion::quick) * 1000)));
    // The animation serves only as a clock: its own value is ignored and the spring curve is
    // worked out from the elapsed time, turned from milliseconds into seconds.
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &) {
        m_progress = KitMotion::springProgress(TarnwickMotion::quick, m_animation->currentTime() / 1000.0);
        update();
    });
    // Sets the end exactly, whatever the spring gives at its settle time, so the old look is gone
    // completely.
    QObject::connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        update();
    });
}

// The two looks exclude each other: selected has a dot and no border, unselected a border and no
// dot.
BarRadio::Look BarRadio::look(bool selected, const BarAppearanceState &appearance)
{
    if (selected)
        return { BarPalette::accent().color(appearance), dotDiameter, std::nullopt };
    return { BarPalette::buttonFill().color(appearance), std::nullopt, BarPalette::buttonStroke().color(appearance) };
}

void BarRadio::setSelected(bool selected)
{
    // Setting the same state again must not restart the fade.
    if (selected == m_selected)
        return;
    m_selected = selected;
    // From here the old look is the opposite of m_selected, drawn in full at 0. A change in the
    // middle of a fade also starts again from 0.
    m_progress = 0;
    m_animation->stop();
    m_animation->start();
    update();
}

QSize BarRadio::sizeHint() const
{
    return { whole(side), whole(side) };
}

void BarRadio::paintEvent(QPaintEvent *)
{
    const BarAppearanceState appearance = BarPainting::appearance();
    QPainter painter(this);
    const QRectF circle(0, 0, side, side);
    // Save and restore keep one look's opacity from reaching the next. An opacity of 0 or less is
    // skipped, which covers the old look once progress is 1.
    const auto drawLook = [&](const Look &drawn, double opacity) {
        if (opacity <= 0)
            return;
        painter.save();
        painter.setOpacity(opacity);
        QPainterPath shape;
        shape.addEllipse(circle);
        BarPainting::fillShape(painter, shape, drawn.fill);
        if (drawn.dot) {
            QPainterPath dot;
            dot.addEllipse(circle.center(), *drawn.dot / 2, *drawn.dot / 2);
            BarPainting::fillShape(painter, dot, Qt::white);
        }
        if (drawn.border)
            BarPainting::strokeInside(painter, circle, side / 2, *drawn.border, borderWidth);
        painter.restore();
    };
    // With two states the old look is simply the other one. At progress 0.3 it is drawn at 0.7 and
    // the new one over it at 0.3.
    drawLook(look(!m_selected, appearance), 1 - m_progress);
    drawLook(look(m_selected, appearance), m_progress);
}

} // namespace tarnwick
