#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickBar/Controls/BarFadeLayers.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QScrollArea;

namespace tarnwick {

class BarItemChip;
class BarTextLabel;
class BarToggleCircle;

// One module of the welcome's grid: its switch face, title, click hint and a chip of its item as
// the menu bar would draw it in the chosen look. Clicking it picks or unpicks the module.
class BarWelcomeTile : public QAbstractButton
{
public:
    static constexpr double tileHeight = 80;
    static constexpr double padding = 10;
    static constexpr double cornerRadius = 16;
    static constexpr double circleSize = 26;
    static constexpr double rowSpacing = 8;
    static constexpr double titlePoints = 12;
    static constexpr double titleTracking = -0.12;
    static constexpr double titleMinimumScale = 0.85;
    static constexpr double hintPoints = 11;
    static constexpr double hintMinimumScale = 0.75;
    static constexpr double chipHeight = 22;
    static constexpr double pickedBorder = 1.5;
    static constexpr double unpickedBorder = 0.5;
    static constexpr double hoverWashOpacity = 0.03;
    // A module this computer lacks: the whole tile, as the settings' tiles draw it.
    static constexpr double unavailableOpacity = 0.5;
    static constexpr double pickedLift = 1;
    static constexpr double shadowOpacity = 0.16;
    static constexpr double shadowRadius = 8;
    static constexpr double shadowOffset = 6;

    // How the tile is drawn on its way between unpicked (0) and picked (1), not hovered (0) and
    // hovered (1).
    struct Look
    {
        QColor fill;
        QColor border;
        double borderWidth = 0;
        // The hover wash; clear over a picked tile.
        QColor wash;
        BarShadow shadow;
        // How far the tile is moved up.
        double lift = 0;
    };

    BarWelcomeTile(BarModuleID id, BarModuleConfig config, const BarItemComposer::Context &context,
        bool picked, std::function<void()> toggle, QWidget *parent = nullptr);

    static Look look(double picked, double hovering, bool reduceMotion,
        const BarAppearanceState &appearance);
    // Title, summary and click hint, as a screen reader reads the tile.
    static QString accessibilityLabel(BarModuleID id);

    // A module this computer lacks, greyed as the settings grey it: not pickable, the tile's hint
    // and tooltip saying why.
    void setUnavailable(std::string_view reason);
    // A change of picks or of look: the chip is composed again from the new config.
    void refresh(BarModuleConfig config, const BarItemComposer::Context &context, bool picked);

    BarModuleID id() const { return m_id; }
    bool isPicked() const { return m_picked; }
    const BarModuleConfig &config() const { return m_config; }
    Look currentLook() const;
    BarItemChip *chip() const { return m_chip; }
    BarToggleCircle *circle() const { return m_circle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // The flow alone decides what is picked.
    void nextCheckState() override { }

private:
    void layoutContent();
    void moved();

    BarModuleID m_id;
    BarModuleConfig m_config;
    bool m_picked;
    BarToggleCircle *m_circle;
    BarTextLabel *m_title;
    BarTextLabel *m_hint;
    BarItemChip *m_chip;
    BarPanelAnimation m_pickedProgress;
    BarPanelAnimation m_hoverProgress;
};

// The tiles of the modules of the selected group, four to a row, those this computer lacks greyed, scrolling
// only when they do not fit; a grid that does not fit fades out over its last 36 points. A change
// of group slides the old tiles out and the new ones in, in the direction of the change.
class BarWelcomeGrid : public QWidget
{
public:
    static constexpr int columns = 4;
    static constexpr double spacing = 10;
    static constexpr double sidePadding = 6;
    static constexpr double topPadding = 6;
    static constexpr double bottomPadding = 12;
    static constexpr double fadeHeight = 36;
    static constexpr double slideDistance = 22;
    static constexpr double fitTolerance = 0.5;

    struct Fields
    {
        BarModuleGroup group = BarModuleGroup::system;
        // The last tab change went to a later tab.
        bool forward = true;
        BarItemComposer::Context context;
        BarWelcomeFlow flow;
    };

    BarWelcomeGrid(Fields fields, std::function<void(BarModuleID)> toggle, QWidget *parent = nullptr);

    // Rebuilds from new values: tiles follow the picks and the look, a new group slides in.
    void setFields(Fields fields);

    static bool fits(double contentHeight, double room);
    // Signed offset the new grid enters from; the old one leaves towards its negative.
    static double entryOffset(bool forward, bool reduceMotion);
    // The group's tiles, in catalogue order: every module of it, those this computer lacks among
    // them (greyed), all but the weather without the weather service, as the settings list them.
    static std::vector<BarModuleID> modules(const BarWelcomeFlow &flow, BarModuleGroup group);
    // The padded grid's height for a number of tiles.
    static double contentHeight(std::size_t tileCount);
    // The tiles' frames in the padded grid of a width, in order.
    static std::vector<QRectF> tileFrames(std::size_t tileCount, double width);

    bool contentFits() const;
    // The current group's tiles, in order (not those sliding out).
    QList<BarWelcomeTile *> tiles() const;
    QScrollArea *scrollView() const { return m_page; }
    bool isSliding() const { return !m_leaving.isNull(); }
    // Where the current grid stands across, while it slides in.
    double currentOffset() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // A page of the current group's tiles, filled before it is shown.
    QScrollArea *makePage();
    void layoutPages();
    void slideStepped();

    Fields m_fields;
    std::function<void(BarModuleID)> m_toggle;
    QScrollArea *m_page = nullptr;
    // The old group's picture while it slides out, and the cover the new group fades in under.
    QPointer<BarLeavingPicture> m_leaving;
    QPointer<BarArrivingCover> m_cover;
    QWidget *m_fade;
    double m_offset = 0;
    BarPanelAnimation m_slide;
};

} // namespace tarnwick
