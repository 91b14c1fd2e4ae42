#pragma once

#include <QWidget>

#include <string>

namespace tarnwick {

// This build's short version, as the build sets it; empty when it has none.
std::string bundleShortVersion();

// The application's icon: the brand mark on a rounded square tile of `size` points.
class BarMarkTile : public QWidget
{
public:
    static constexpr double cornerShare = 0.225;
    static constexpr double markShare = 0.62;

    explicit BarMarkTile(double size, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
};

} // namespace tarnwick
