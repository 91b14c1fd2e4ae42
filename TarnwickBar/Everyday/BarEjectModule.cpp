/*
 * Lists the external drives from the hub's state and passes ejects on to the drives monitor.
 * Forcing takes two steps: forceEject() notes the drive in m_confirming, the next model then
 * carries the question, and confirmForceEject() tells the monitor. reevaluate() is where the
 * widgets are made, and it also drops a question that no longer applies. Button actions come in
 * through afterClick(), so they run from the main queue and may find the panel changed or gone.
 * The spinner at the end turns on its own timer.
 */
#include <TarnwickBar/Everyday/BarEjectModule.h>

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Panels/BarPanelControls.h>
#include <TarnwickBar/Panels/BarPanelRows.h>
#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace tarnwick {

namespace {

constexpr double lineHeight = 46;
constexpr double confirmationHeight = 44;
constexpr double confirmationIndent = 40;
constexpr double confirmationPoints = 12.5;
constexpr double buttonHeight = 28;
constexpr double linkSize = 12;
constexpr BarPanelModule::Padding blockPadding { 4, 0, 4, 0 };
constexpr BarRoundButton::Look ejectLook { 28, 11, QFont::DemiBold, true };

// A button's action runs once the click is over: what it sets off can rebuild the panel, and
// with it the button.
std::function<void()> afterClick(BarEjectPanel *panel, std::function<void(BarEjectPanel &)> act)
{
    // The QPointer turns null when the panel is destroyed, so an action still waiting in the queue
    // then does nothing.
    return [guarded = QPointer<BarEjectPanel>(panel), act = std::move(act)] {
        // Captures copies: the button that owns the outer closure may be gone by the time the
        // queue runs this one.
        Queue::main().async([guarded, act] {
            if (guarded)
                act(*guarded);
        });
    };
}

} // namespace

// The monitor is held by reference and must outlive the panel.
BarEjectPanel::BarEjectPanel(std::shared_ptr<BarEveryday> everyday, bool interactive,
    ExternalDrivesMonitor &monitor, QWidget *parent)
    : BarModulePanelView(parent)
    , m_everyday(std::move(everyday))
    , m_interactive(interactive)
    , m_monitor(monitor)
    , m_panel(new BarPanel({}, this))
{
    bareColumn(this)->addWidget(m_panel);
    reevaluate();
}

BarModulePanelView *BarEjectPanel::make(const BarEverydayViewContext &context, Date)
{
    return new BarEjectPanel(context.everyday, true, ExternalDrivesMonitor::shared());
}

void BarEjectPanel::reevaluate()
{
    using Model = BarEjectPanelModel;
    auto model = Model::make(m_everyday->state(), m_confirming);
    // A confirmation lasts only while its drive is still refused.
    const bool stillAsking = std::ranges::any_of(model.lines,
        [](const Model::Line &line) { return line.control == Model::Control::confirmForceEject; });
    // Done before the early return below, so the question is dropped even if nothing shown
    // changes. A drive that leaves while being asked about and is refused again later starts from
    // its first button, not in the middle of the question.
    if (!stillAsking)
        m_confirming.reset();
    // The hub publishes for every module and each clock tick; the panel is made again only for a
    // change, so that a button under the pointer keeps its hover and a spinner its turn.
    if (m_built && model == m_model)
        return;
    // Stored before the widgets are made, since the loop below and ejectAll() both read the lines
    // from m_model.
    m_model = std::move(model);
    m_built = true;
    std::vector<QWidget *> content { new BarPanelTitle(fromUTF8(Model::title),
        m_model.detail ? std::optional(QString::fromStdString(*m_model.detail)) : std::nullopt) };
    if (m_model.lines.empty()) {
        content.push_back(new BarPanelEmpty(
            BarModuleID::eject, std::nullopt, fromUTF8(Model::emptyTitle), fromUTF8(Model::emptyDetail)));
    } else {
        std::vector<QWidget *> lines;
        for (const auto &line : m_model.lines) {
            lines.push_back(driveLine(line));
            if (line.control == Model::Control::confirmForceEject)
                lines.push_back(confirmationLine(line));
        }
        content.push_back(new BarPanelModule(blockPadding, std::move(lines)));
    }
    if (m_model.showsEjectAll)
        content.push_back(new BarPanelFoot(new QWidget,
            new BarPanelLink(fromUTF8(Model::ejectAll), linkSize, false,
                afterClick(this, [](BarEjectPanel &panel) { panel.ejectAll(); }))));
    m_panel->setContent(std::move(content));
}

// Looks at the engine's type as well as its key: a null entry, or another kind of engine under the
// eject id, counts as no engine.
bool BarEjectPanel::acts() const
{
    if (!m_interactive)
        return false;
    const auto &engines = m_everyday->engines();
    const auto entry = engines.find(BarModuleID::eject);
    return entry != engines.end()
        && std::dynamic_pointer_cast<BarEjectEngine>(entry->second) != nullptr;
}

void BarEjectPanel::eject(const ExternalDrive &drive)
{
    // Asked when the action runs, not when the button is made, as the hub's engines may have
    // changed between the two.
    if (acts())
        m_monitor.eject(drive);
}

void BarEjectPanel::forceEject(const ExternalDrive &drive)
{
    if (!acts())
        return;
    // Holds one id, so one question at a time: asking about a second drive withdraws the question
    // about the first.
    m_confirming = drive.id();
    reevaluate();
}

void BarEjectPanel::confirmForceEject(const ExternalDrive &drive)
{
    // The id must still be the one asked about. Of two quick clicks, the first clears m_confirming
    // and the second, finding it empty, stops here. A click queued behind a cancel ends the same
    // way.
    if (!acts() || m_confirming != drive.id())
        return;
    // Cleared before the monitor is told, so a reevaluate() set off by that call no longer sees
    // the question.
    m_confirming.reset();
    m_monitor.forceEject(drive);
    reevaluate();
}

// Needs no acts() check, as it changes the panel's own state and sends the monitor nothing.
void BarEjectPanel::cancelForceEject()
{
    m_confirming.reset();
    reevaluate();
}

void BarEjectPanel::ejectAll()
{
    if (!acts())
        return;
    for (const auto &line : m_model.lines)
        m_monitor.eject(line.drive);
}

QWidget *BarEjectPanel::driveLine(const BarEjectPanelModel::Line &line)
{
    using Model = BarEjectPanelModel;
    const BarColor &tint = line.refused ? BarPalette::panelOrange() : BarPalette::ink();
    auto *rowText = new BarRowText(QString::fromStdString(line.drive.name),
        QString::fromStdString(line.caption),
        line.refused ? BarPalette::panelOrange() : BarPalette::faintInk());
    return new BarPanelLine(lineHeight,
        { new BarRowIcon(std::string(Model::driveSymbol), tint), rowText, control(line) });
}

QWidget *BarEjectPanel::control(const BarEjectPanelModel::Line &line)
{
    using Model = BarEjectPanelModel;
    // A copy for the closures below: line belongs to m_model, which the next reevaluate() may
    // replace while a click is still queued.
    const ExternalDrive drive = line.drive;
    switch (line.control) {
    case Model::Control::spinner:
        return new BarEjectSpinner;
    case Model::Control::forceEject:
        return new BarPanelButton(fromUTF8(Model::forceEject),
            BarPanelButtonStyle { false, buttonHeight, false },
            afterClick(this, [drive](BarEjectPanel &panel) { panel.forceEject(drive); }));
    // While the question stands, the drive's own row offers the way back; the button that goes
    // ahead is on the confirmation line beneath it.
    case Model::Control::confirmForceEject:
        return new BarPanelButton(fromUTF8(Model::cancel),
            BarPanelButtonStyle { false, buttonHeight, false },
            afterClick(this, [](BarEjectPanel &panel) { panel.cancelForceEject(); }));
    // Leaves the switch for the round button below, which also gives the function a return on
    // every path.
    case Model::Control::eject:
        break;
    }
    return new BarRoundButton(std::string(Model::ejectSymbol), QString::fromStdString(line.help),
        std::nullopt, ejectLook,
        afterClick(this, [drive](BarEjectPanel &panel) { panel.eject(drive); }));
}

QWidget *BarEjectPanel::confirmationLine(const BarEjectPanelModel::Line &line)
{
    using Model = BarEjectPanelModel;
    const ExternalDrive drive = line.drive;
    auto *question = new BarPanelText(fromUTF8(Model::confirmQuestion),
        BarFont { confirmationPoints, QFont::Normal }, BarPalette::panelOrange());
    question->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The question may wrap, sharing the line's width with the button.
    question->setLines(BarPanelText::Lines::wrapped);
    auto *confirm = new BarPanelButton(fromUTF8(Model::forceEject),
        BarPanelButtonStyle { true, buttonHeight, false },
        afterClick(this, [drive](BarEjectPanel &panel) { panel.confirmForceEject(drive); }));
    auto *made = new BarPanelLine(confirmationHeight, { question, confirm });
    made->setContentsMargins(static_cast<int>(confirmationIndent), 0, 0, 0);
    return made;
}

// Ticks every 1/12 of a second, about 83 ms, and moves one spoke on; after step 11 comes 0, so a
// turn takes one second.
BarEjectSpinner::BarEjectSpinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(1.0 / spokes, 0, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    })
{
    setFixedSize(static_cast<int>(side), static_cast<int>(side));
}

void BarEjectSpinner::paintEvent(QPaintEvent *)
{
    constexpr double spokeWidth = 1.6;
    constexpr double innerShare = 0.27;
    constexpr double faintest = 0.2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(side / 2, side / 2);
    const QColor ink = BarPalette::ink().resolve(BarPanelStyle::appearance());
    // Half the pen's width is kept back for the round cap: 8 - 0.8 = 7.2, and the cap's 0.8 then
    // ends just at the widget's edge. The inner end lies at 16 * 0.27 = 4.32.
    const double outer = side / 2 - spokeWidth / 2;
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke at the current step is the strongest; the ones behind it fade.
        const int behind = (m_step - spoke + spokes) % spokes;
        QColor color = ink;
        // Alpha falls evenly from 1 at the current step to 0.2 at the spoke 11 behind. At step 3,
        // spoke 5 is (3 - 5 + 12) % 12 = 10 behind and gets 1 - 0.8 * 10 / 11, about 0.27.
        color.setAlphaF(static_cast<float>(1 - (1 - faintest) * behind / (spokes - 1)));
        painter.setPen(QPen(color, spokeWidth, Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * std::numbers::pi * spoke / spokes;
        // With y growing downwards, spoke 0 points up at (0, -1) and spoke 3 right at (1, 0), so
        // rising steps turn clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * side * innerShare, direction * outer);
    }
}

} // namespace tarnwick
