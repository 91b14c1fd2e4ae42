#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QWidget>

namespace tarnwick {

// The family's settings window in the House look: no title bar (the content runs to the top),
// a clear background, 30-pt corners, moved by dragging its background and resized from its
// edges. The content is the caller's: put a HouseWindowGlass at the back and a HouseWindowRim
// on top of it.
class HouseSettingsWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr double cornerRadius = 30;
    static constexpr int resizeMargin = 6;

    HouseSettingsWindow(const QString &toolbarIdentifier, QSizeF contentSize);

    const QString &toolbarIdentifier() const { return m_toolbarIdentifier; }
    // The radius of the window frame's corners.
    double windowCornerRadius() const { return cornerRadius; }
    // Fills the window with the view; the window owns it from now on.
    void setContentView(QWidget *view);
    // The window edges a press at the point resizes; none inside, where a press moves the window.
    static Qt::Edges resizeEdges(QSizeF size, QPointF point);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_toolbarIdentifier;
};

// The window's two-layer glass: glassBase under glassTint, filling its whole rounded frame.
class HouseWindowGlass : public QWidget
{
    Q_OBJECT

public:
    explicit HouseWindowGlass(double cornerRadius, QWidget *parent = nullptr);

    static void paint(QPainter &painter, const QRectF &frame, double cornerRadius, KitAppearance appearance);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double m_cornerRadius;
};

// The window's light top edge and hairline border; clicks pass through it.
class HouseWindowRim : public QWidget
{
    Q_OBJECT

public:
    static constexpr double lineWidth = 0.5;

    explicit HouseWindowRim(double cornerRadius, QWidget *parent = nullptr);

    static void paint(QPainter &painter, const QRectF &frame, double cornerRadius, KitAppearance appearance);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double m_cornerRadius;
};

} // namespace tarnwick
