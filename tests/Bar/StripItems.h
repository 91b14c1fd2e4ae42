#pragma once

#include <TarnwickBar/Bar/BarStrip.h>

#include <QImage>

#include <memory>

namespace tarnwick::test {

// A new item on `strip` with a 30 × 22 picture, so that the strip lays it out.
inline std::shared_ptr<BarStripButton> addPicturedItem(BarStrip &strip)
{
    auto button = strip.addButton();
    BarItemImage image;
    image.size = QSizeF(30, 22);
    image.bitmap = QImage(30, 22, QImage::Format_ARGB32_Premultiplied);
    button->setImage(image);
    return button;
}

} // namespace tarnwick::test
