#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QAbstractButton>

#include <optional>

class QLabel;

namespace tarnwick {

class FadingLabel;
class SymbolWell;

// A large on/off tile: a symbol well, a title and an "On"/"Off" status line on a raised House
// surface; a click anywhere on it flips the bound setting.
class HouseTile : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr double cornerRadius = 21;
    static constexpr double padding = 12;
    static constexpr double spacing = 12;
    static constexpr double minimumHeight = 64;
    static constexpr double titleSize = 13;
    static constexpr double statusSize = 12;
    static constexpr int lineLimit = 2;

    HouseTile(const QString &title, const QString &symbol, std::optional<QString> detail, KitBinding<bool> isOn, QWidget *parent = nullptr);

    // "On" or "Off", then " · " and the detail when there is one.
    static QString statusLine(bool isOn, const std::optional<QString> &detail);
    QString accessibilityValue() const;
    QRectF surfaceFrame() const;
    bool isHovering() const { return m_hovering; }
    SymbolWell &well() const { return *m_well; }
    FadingLabel &status() const { return *m_status; }
    // Follows a change of the setting made elsewhere, with the same spring as a click.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void nextCheckState() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyTextColours(KitAppearance appearance);

    std::optional<QString> m_detail;
    KitBinding<bool> m_isOn;
    SymbolWell *m_well;
    QLabel *m_title;
    FadingLabel *m_status;
    bool m_hovering = false;
    KitSpring m_hover;
    KitAppearance m_textAppearance;
};

} // namespace tarnwick
