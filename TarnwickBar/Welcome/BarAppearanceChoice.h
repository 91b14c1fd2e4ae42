#pragma once

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBarCore/Settings/BarSettings.h>

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>
#include <optional>

class QPainter;

namespace tarnwick {

// Three thumbnails, "System", "Light" and "Dark", each a tiny desktop with a menu bar and a
// window; the chosen one is ringed in the accent colour. The scenes keep their own colours
// whatever the desktop's appearance: only the ring comes from the palette.
class BarAppearanceChoice : public QWidget
{
public:
    static constexpr QSizeF pictureSize { 96, 62 };
    static constexpr double pictureRadius = 9;
    static constexpr double borderWidth = 0.5;
    static constexpr double borderOpacity = 0.14;
    static constexpr double ringOutset = 1.5;
    static constexpr double ringWidth = 3;
    // The room around a picture that its ring takes.
    static constexpr double ringRoom = ringOutset + ringWidth / 2;
    static constexpr double spacing = 16;
    static constexpr double titleSpacing = 7;
    static constexpr double titlePoints = 12;
    static constexpr double sideInset = 4;
    static constexpr double topInset = 12;
    static constexpr double bottomInset = 10;

    // The colours of a light or a dark scene.
    struct SceneColors
    {
        QColor desktop;
        QColor menuBar;
        QColor window;
        QColor accentBar;
    };

    // Where a scene's pieces lie; the accent bar only in a whole scene.
    struct SceneLayout
    {
        QRectF menuBar;
        QRectF window;
        std::optional<QRectF> accentBar;
    };

    // Which scene fills which part of a picture.
    struct ScenePart
    {
        QRectF area;
        bool dark = false;
        bool whole = true;
    };

    explicit BarAppearanceChoice(BarBinding<BarAppearance> selection, QWidget *parent = nullptr);

    static QString title(BarAppearance appearance);
    static SceneColors colors(bool dark);
    static SceneLayout sceneLayout(const QRectF &area, bool whole);
    static std::vector<ScenePart> sceneParts(BarAppearance appearance, const QRectF &picture);
    // Paints the picture of an appearance, border and, when chosen, ring included.
    static void paintPicture(QPainter &painter, BarAppearance appearance, const QRectF &picture, bool selected);

    // The picture's frame of each thumbnail, in this widget's coordinates.
    std::array<QRectF, 3> pictureFrames() const;
    std::array<QAbstractButton *, 3> thumbnails() const { return m_thumbnails; }
    BarAppearance selection() const { return m_selection.get(); }
    // Shows the binding's current value as chosen, to the eye and to a screen reader.
    void refresh();

private:
    BarBinding<BarAppearance> m_selection;
    std::array<QAbstractButton *, 3> m_thumbnails {};
};

} // namespace tarnwick
