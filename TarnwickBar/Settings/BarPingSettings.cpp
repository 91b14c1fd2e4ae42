/*
 * Builds the ping page's host row and keeps the host in step between the registry, the model's
 * text and the line edit. Typing reaches only the model. Return, focus loss and Reset go through
 * the model to the registry, after which the field is reloaded from the model. Publications of
 * settings and of sampler snapshots both end in refresh(), which rewrites the row's detail and
 * adds or removes the Reset button.
 */
#include <TarnwickBar/Settings/BarPingSettings.h>

#include <TarnwickBarCore/Settings/BarOnlineWords.h>

#include <TarnwickBar/Controls/BarButtons.h>
#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Bar/BarPainting.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace tarnwick {

namespace {

int whole(double points)
{
    return static_cast<int>(std::lround(points));
}

// The field's rounded well; the line edit inside draws only its text.
class HostWell : public QWidget
{
public:
    // The layout makes the parentless field a child of the well. With 8 points of padding on each
    // side, 134 of the 150 are left for it.
    explicit HostWell(QLineEdit *field)
    {
        auto *layout = new QHBoxLayout(this);
        const int padding = whole(BarPingSettings::fieldPadding);
        layout->setContentsMargins(padding, 0, padding, 0);
        layout->addWidget(field);
        setFixedSize(whole(BarPingSettings::fieldWidth), whole(BarPingSettings::fieldHeight));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BarPainting::fillShape(painter, BarPainting::roundedRect(QRectF(rect()), BarPingSettings::fieldRadius),
            BarPalette::well().color(BarPainting::appearance()));
    }
};

QLineEdit *makeField()
{
    auto *field = new QLineEdit;
    field->setFrame(false);
    field->setFont(BarPainting::systemFont(BarPingSettings::fieldPoints));
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setPlaceholderText(fromUTF8(BarPingOptions::defaultHost));
    field->setAccessibleName(fromUTF8(BarPingSettingsModel::fieldLabel));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, BarPalette::ink().color(BarPainting::appearance()));
    field->setPalette(palette);
    return field;
}

} // namespace

// The initialisers call savedHost(), which reads m_registry, so m_registry has to stay declared
// before m_model and m_shownHost.
BarPingSettings::BarPingSettings(BarController &controller, QWidget *parent)
    : QWidget(parent)
    , m_registry(controller.sharedRegistry())
    , m_sampler(controller.sampler())
    , m_model { savedHost(), false }
    , m_shownHost(savedHost())
    , m_field(makeField())
    , m_trailing(new QWidget)
{
    m_field->setText(fromUTF8(m_model.text));
    auto *trailingLayout = new QHBoxLayout(m_trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(whole(spacing));
    trailingLayout->addWidget(new HostWell(m_field), 0, Qt::AlignVCenter);
    m_row = new BarRow(BarRow::Fields::titled(fromUTF8(BarPingSettingsModel::title)), m_trailing);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);

    // textEdited comes only from the user's edits, not from setText, so reloading the field never
    // writes back into the model.
    QObject::connect(m_field, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_model.text = text.toStdString(); });
    QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] { commit(); });
    m_field->installEventFilter(this);
    m_subscriptions.insert(m_registry->subscribeToSettings([this](const BarSettings &) { settingsChanged(); }));
    m_subscriptions.insert(m_sampler.snapshotPublisher().subscribe([this](const BarSnapshot &) { refresh(); }));
    refresh();
}

// Leaving the field while the page is torn down commits nothing.
BarPingSettings::~BarPingSettings()
{
    m_field->removeEventFilter(this);
}

const std::string &BarPingSettings::savedHost() const
{
    return m_registry->options().ping.host;
}

void BarPingSettings::commit()
{
    m_model.commit(*m_registry);
    // After Return the field still has the keyboard, and settingsChanged() leaves a focused field
    // alone, so the model's text is put back here.
    m_field->setText(fromUTF8(m_model.text));
    refresh();
}

void BarPingSettings::reset()
{
    m_model.reset(*m_registry);
    m_field->setText(fromUTF8(m_model.text));
    refresh();
}

void BarPingSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the page again drops text that was typed but not committed.
    m_model.text = savedHost();
    m_field->setText(fromUTF8(m_model.text));
}

bool BarPingSettings::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on after the commit, so the line edit still handles its own loss of
    // focus.
    if (watched == m_field && event->type() == QEvent::FocusOut)
        commit();
    return QWidget::eventFilter(watched, event);
}

// While the user types, the field is left alone.
void BarPingSettings::settingsChanged()
{
    if (savedHost() != m_shownHost && !m_field->hasFocus()) {
        m_model.text = savedHost();
        m_field->setText(fromUTF8(m_model.text));
    }
    // Updated even when the field was left alone, so a host that changed during typing is not
    // loaded by a later, unrelated publication.
    m_shownHost = savedHost();
    refresh();
}

void BarPingSettings::refresh()
{
    m_row->setDetail(fromUTF8(m_model.detail(m_sampler.snapshot().ping, savedHost())));
    const bool showsReset = BarPingSettingsModel::showsReset(savedHost());
    // Acts only when the button wanted and the button present disagree, so a stream of snapshots
    // does not rebuild it.
    if (showsReset == (m_reset != nullptr))
        return;
    if (showsReset) {
        m_reset = new BarButton(fromUTF8(BarPingSettingsModel::resetTitle), BarButtonStyle {}, [this] { reset(); });
        m_reset->setToolTip(fromUTF8(BarPingSettingsModel::resetHelp()));
        m_trailing->layout()->addWidget(m_reset);
    } else {
        // Deletion waits for the event loop because this can run inside the button's own click,
        // through reset(). Hiding it takes it out of the layout at once.
        m_reset->deleteLater();
        m_reset->hide();
        m_reset = nullptr;
    }
}

BarPingNote::BarPingNote(const BarModuleAvailability &availability, QWidget *parent)
    : BarFootnote(QString::fromStdString(BarOnlineWords::pingNote(availability)), parent)
{
}

} // namespace tarnwick
