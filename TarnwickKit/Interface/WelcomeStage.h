#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace tarnwick {

// The behind-window material of a welcome stage's glass.
enum class WelcomeGlassMaterial {
    popover,
};

// The stage's glass. X11 offers no blur of what lies behind a window, so the material is drawn
// as the kit's frost.
class HouseWelcomeGlass : public QWidget
{
    Q_OBJECT

public:
    explicit HouseWelcomeGlass(WelcomeGlassMaterial material, QWidget *parent = nullptr);

    WelcomeGlassMaterial material() const { return m_material; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WelcomeGlassMaterial m_material;
};

// The kit's rounded card surface: base, tint, the light along its top edge and a hairline rim.
class HouseWelcomeCard : public QWidget
{
    Q_OBJECT

public:
    explicit HouseWelcomeCard(double cornerRadius, QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cornerRadius;
};

// Where the stage puts its content: at least the held size, centred across on a whole point,
// its top edge on the stage's top edge (Qt's y grows downwards, so the top is y = 0).
namespace HouseWelcomeStageLayout {

QRectF contentFrame(const QSizeF &bounds, const QSizeF &heldSize);

} // namespace HouseWelcomeStageLayout

// A welcome window's content: glass (optional), card, content and accessory (optional), back to
// front, masked to one rounded rectangle. The stage owns the widgets it is given and is the only
// one to place them.
class HouseWelcomeStage : public QWidget
{
    Q_OBJECT

public:
    struct Parts
    {
        QWidget *content = nullptr;
        QWidget *card = nullptr;
        std::optional<WelcomeGlassMaterial> material;
        QWidget *accessory = nullptr;
        double cornerRadius = 0;
        QSizeF accessorySize;
    };

    static constexpr QSize initialSize { 432, 400 };

    explicit HouseWelcomeStage(Parts parts, QWidget *parent = nullptr);
    // A popover glass, the kit's card of radius 26 and no accessory.
    static HouseWelcomeStage *make(QWidget *content, QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    QSizeF heldSize() const { return m_heldSize; }
    // Lays the stage out at once.
    void setHeldSize(const QSizeF &size);

    HouseWelcomeGlass *glass() const { return m_glass; }
    QWidget *card() const { return m_card; }
    QWidget *content() const { return m_content; }
    QWidget *accessory() const { return m_accessory; }
    QSizeF accessorySize() const { return m_accessorySize; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    double m_cornerRadius;
    QPointer<HouseWelcomeGlass> m_glass;
    QPointer<QWidget> m_card;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_accessory;
    QSizeF m_accessorySize;
    QSizeF m_heldSize { 0, 0 };
};

} // namespace tarnwick
