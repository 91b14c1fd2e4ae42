/*
 * Builds column and inspector pages: a header above a vertical stack of modules, both placed in an
 * EdgeScroll. ModuleStack works out its gaps itself, because a caption may ask for less room than
 * the stack's spacing. It publishes that spacing as a dynamic property; captions look it up
 * through their parents and answer with paddings relative to it, which the stack adds back. A
 * module therefore has to be a child of the stack before its gap is measured. The setting tint
 * travels down the widget tree in the same way.
 */
#include <TarnwickKit/Interface/ColumnPages.h>

#include <TarnwickKit/Interface/EdgeScroll.h>
#include <TarnwickKit/Interface/HouseComponents.h>
#include <TarnwickKit/Interface/InspectorPanel.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace KitEnvironment {

namespace {

constexpr const char *spacingKey = "tarnwick.moduleStackSpacing";
constexpr const char *tintLightKey = "tarnwick.settingTint.light";
constexpr const char *tintDarkKey = "tarnwick.settingTint.dark";

// The nearest of the widget and its ancestors that holds the key.
const QWidget *holderOf(const QWidget *widget, const char *key)
{
    // The walk starts at the widget itself, so a stack asked for its spacing answers with its own.
    // The test is for a valid property, not a non-null one, so a null value still ends the search.
    // A null widget finds no holder.
    for (; widget; widget = widget->parentWidget())
        if (widget->property(key).isValid())
            return widget;
    return nullptr;
}

} // namespace

double moduleStackSpacing(const QWidget *widget)
{
    const QWidget *holder = holderOf(widget, spacingKey);
    return holder ? holder->property(spacingKey).toDouble() : 0;
}

void setModuleStackSpacing(QWidget &widget, double spacing) { widget.setProperty(spacingKey, spacing); }

std::optional<HouseColour> settingTint(const QWidget *widget)
{
    // Only the light key is searched for. The dark colour is then read from the same holder, which
    // relies on setSettingTint writing both keys together.
    const QWidget *holder = holderOf(widget, tintLightKey);
    if (!holder || holder->property(tintLightKey).isNull())
        return std::nullopt;
    return HouseColour::adaptive(holder->property(tintLightKey).value<QColor>(),
                                 holder->property(tintDarkKey).value<QColor>());
}

// Passing an invalid QVariant to setProperty would remove the dynamic property, and the lookup
// would go on to an ancestor. A null QVariant that carries the QColor type stays valid, so the
// lookup stops here.
void setSettingTint(QWidget &widget, std::optional<HouseColour> tint)
{
    // A null value still counts as set: it hides an ancestor's tint.
    widget.setProperty(tintLightKey, tint ? QVariant(tint->light()) : QVariant(QMetaType::fromType<QColor>()));
    widget.setProperty(tintDarkKey, tint ? QVariant(tint->dark()) : QVariant(QMetaType::fromType<QColor>()));
}

} // namespace KitEnvironment

namespace {

// The holder comes back without a parent and owns the widget through its layout, so the caller has
// to place it in a widget tree.
QWidget *paddedAtTop(QWidget *widget, int top)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(widget);
    return holder;
}

} // namespace

ModuleStack::ModuleStack(double spacing, const QList<QWidget *> &modules, QWidget *parent)
    : QWidget(parent)
    , m_spacing(spacing)
    , m_modules(modules)
    , m_layout(new QVBoxLayout(this))
{
    KitEnvironment::setModuleStackSpacing(*this, spacing);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Both the property above and these parents must be in place before relayout: a caption
    // outside the stack would read a spacing of 0 and its gap would come out too large by the
    // whole spacing.
    for (QWidget *module : m_modules)
        module->setParent(this);
    relayout();
}

// With a spacing of 10, a ModuleLabel below a module answers 14 - 10 = 4, so the gap is 10 + 4 =
// 14; below the label it is 10 + (7 - 10) = 7. The first module has no neighbour above and gets no
// spacing, only its caption's top padding. Two labels in a row at a spacing of 30 would give 30 -
// 23 - 16 = -9, which is raised to 0.
double ModuleStack::gapBetween(const QWidget *above, const QWidget *below) const
{
    double gap = above ? m_spacing : 0;
    if (const auto *caption = qobject_cast<const ModuleCaption *>(above))
        gap += caption->padding().bottom();
    if (const auto *caption = qobject_cast<const ModuleCaption *>(below))
        gap += caption->padding().top();
    return std::max(0.0, gap);
}

void ModuleStack::relayout()
{
    // takeAt hands over the layout item, which has to be deleted here. The module widgets are not
    // deleted with their items; they stay children of the stack and are added again below.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    const QWidget *above = nullptr;
    for (QWidget *module : m_modules) {
        m_layout->addSpacing(int(std::lround(gapBetween(above, module))));
        m_layout->addWidget(module, 0, Qt::AlignLeft | Qt::AlignTop);
        // Modules take the stack's width unless they keep a fixed one.
        if (module->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed)
            m_layout->setAlignment(module, Qt::Alignment());
        above = module;
    }
    // Nothing follows the last module, so a closing caption's bottom padding is added alone: 7 for
    // a label at spacing 0, but nothing at spacing 10, where 7 - 10 is negative.
    if (const auto *caption = qobject_cast<const ModuleCaption *>(above))
        m_layout->addSpacing(int(std::lround(std::max(0.0, caption->padding().bottom()))));
    // The stretch takes any spare height, which keeps the modules packed at the top.
    m_layout->addStretch(1);
}

ColumnHeader::ColumnHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_title(new KitTextLine(title, KitFonts::system(18, QFont::Bold, -0.2), std::nullopt))
    , m_subtitle(new KitTextLine(subtitle, KitFonts::system(12), House::secondaryInk()))
{
    setFixedHeight(rowHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 2);
    layout->setSpacing(1);
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

void ColumnHeader::setSubtitle(const QString &subtitle) { m_subtitle->crossFadeTo(subtitle); }

// The stack's spacing is 0, so plain modules touch and only captions open gaps between them. The
// header and stack members are declared before the scroll, which lets its initializer use both.
ColumnPage::ColumnPage(const QString &title, const QString &subtitle, const QList<QWidget *> &content, QWidget *parent)
    : QWidget(parent)
    , m_header(new ColumnHeader(title, subtitle))
    , m_stack(new ModuleStack(0, content))
    , m_scroll(new EdgeScroll(ScrollIndicators::never, m_stack, paddedAtTop(m_header, 10), this))
{
    // The page copies the scroll's size policy, so a surrounding layout treats the page as it
    // would the scroll itself.
    setSizePolicy(m_scroll->sizePolicy());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

InspectorPage::InspectorPage(const QString &title, const QString &subtitle, const QList<QWidget *> &content,
                             QWidget *trailing, QWidget *bar, QWidget *parent)
    : QWidget(parent)
    , m_header(new InspectorHeader(title, subtitle, trailing))
    , m_stack(new ModuleStack(moduleSpacing, content))
{
    auto *barStack = new QWidget;
    auto *barLayout = new QVBoxLayout(barStack);
    barLayout->setContentsMargins(10, 10, 10, 0);
    barLayout->setSpacing(8);
    barLayout->addWidget(m_header);
    if (bar)
        barLayout->addWidget(bar);

    auto *modules = new QWidget;
    auto *modulesLayout = new QVBoxLayout(modules);
    modulesLayout->setContentsMargins(10, 8, 10, 0);
    modulesLayout->addWidget(m_stack);

    // The scroll is created in the body, not in the initializer list, because it needs the
    // finished bar and module containers. Both have side margins of 10, so the header and the
    // modules line up.
    m_scroll = new EdgeScroll(ScrollIndicators::automatic, modules, barStack, this);
    setSizePolicy(m_scroll->sizePolicy());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

ModuleLabel::ModuleLabel(const QString &title, std::optional<QString> note, double top, QWidget *parent)
    : ModuleCaption(parent)
    , m_top(top)
    , m_title(new KitTextLine(title, KitFonts::system(12, QFont::DemiBold), House::secondaryInk()))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    // The room between the texts shrinks to 10 before either text is cut.
    layout->addWidget(m_title);
    layout->addSpacing(int(minimumGap));
    layout->addStretch(1);
    if (note) {
        m_note = new KitTextLine(*note, KitFonts::system(12), House::secondaryInk());
        layout->addWidget(m_note);
    }
}

// Read afresh from the parents on each call, so the answer changes once the label is put into a
// stack. The side values equal the layout's own margins; ModuleStack uses just the top and bottom.
QMarginsF ModuleLabel::padding() const
{
    const double spacing = KitEnvironment::moduleStackSpacing(this);
    return { 10, m_top - spacing, 10, bottom - spacing };
}

namespace {

// The info symbol on the first line of a note.
class NoteSymbol : public QWidget
{
public:
    explicit NoteSymbol(int lineHeight)
    {
        // The widget is exactly one text line high and is aligned to the top, so the symbol stays
        // beside the first line however far the note wraps.
        setFixedSize(int(ColumnNote::symbolSize) + 2, lineHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        HousePaint::symbol(painter, QRectF(rect()), QStringLiteral("info.circle"), ColumnNote::symbolSize,
                           House::secondaryInk().resolved(this));
    }
};

} // namespace

ColumnNote::ColumnNote(const QString &text, QWidget *parent)
    : ModuleCaption(parent)
    , m_text(new QLabel)
{
    const QFont font = KitFonts::system(12);
    m_text->setFont(font);
    m_text->setWordWrap(true);
    // Line distance can only be given through rich text. The note itself is escaped below, so
    // characters such as < and & appear as written.
    m_text->setTextFormat(Qt::RichText);
    // 1.5 points between lines, as the note's line spacing asks.
    m_text->setText(QStringLiteral("<div style=\"-qt-line-height-type: line-distance; line-height: 1.5px\">%1</div>")
                        .arg(text.toHtmlEscaped()));
    // Minimum makes the height hint a lower bound, so the layout does not squeeze wrapped lines
    // away.
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_symbol = new NoteSymbol(QFontMetrics(font).height());

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(int(spacing));
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1, Qt::AlignTop);
}

// The top asks for 12 in total, while the bottom of 0 leaves the stack's normal spacing to the
// next module.
QMarginsF ColumnNote::padding() const { return { 10, top - KitEnvironment::moduleStackSpacing(this), 10, 0 }; }

void ColumnNote::paintEvent(QPaintEvent *)
{
    const KitAppearance appearance = KitAppearance::of(this);
    // The remembered appearance starts empty, so the first paint always sets the colour. Later
    // paints set it only after the appearance has changed.
    if (m_textAppearance != appearance) {
        m_textAppearance = appearance;
        House::setTextColour(*m_text, House::secondaryInk().resolved(appearance));
    }
}

} // namespace tarnwick
