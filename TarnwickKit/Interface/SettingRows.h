#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace tarnwick {

// A round 34-pt well with a symbol: ink on the neutral well while off, white on the tint while
// on, gliding between the two with the quick spring. The tint is the page's `settingTint`.
class SymbolWell : public QWidget
{
    Q_OBJECT

public:
    static constexpr double side = 34;
    static constexpr double symbolSize = 15;

    SymbolWell(QString symbol, bool on, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // The fill and symbol colours for a settled state.
    static QColor fill(bool on, std::optional<QColor> tint, KitAppearance appearance);
    static QColor symbolColour(bool on, KitAppearance appearance);
    KitSpring &motion() { return m_progress; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_on;
    KitSpring m_progress;
};

// A text whose changes cross-fade: the old text fades out where it stood while the new one fades
// in, both with the quick spring.
class FadingLabel : public QWidget
{
    Q_OBJECT

public:
    FadingLabel(const QString &text, QWidget *parent = nullptr);

    // The text shown, and its look: font, colours and wrapping are set here.
    QLabel &label() { return *m_label; }
    QString text() const;
    void setText(const QString &text);
    // How far the new text has come in, from 0 to 1.
    KitSpring &motion() { return m_progress; }

private:
    void showProgress(double progress);

    QLabel *m_label;
    // The text given way to, drawn in the look it had while it fades out.
    QLabel *m_outgoing;
    QGraphicsOpacityEffect *m_fade;
    QGraphicsOpacityEffect *m_outgoingFade;
    KitSpring m_progress;
};

// A settings row on a raised House surface: an optional symbol well, a title with an optional
// subtitle, and the page's control at the trailing end.
class SettingRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr double cornerRadius = 21;
    static constexpr double spacing = 12;
    static constexpr double leadingWithWell = 12;
    static constexpr double leadingWithoutWell = 16;
    static constexpr double trailing = 14;
    static constexpr double vertical = 13;
    static constexpr double titleSize = 13;
    static constexpr double subtitleSize = 12;

    using ControlBuilder = std::function<QWidget *(QWidget *parent)>;

    SettingRow(std::optional<QString> symbol, bool symbolOn, const QString &title, std::optional<QString> subtitle,
        std::function<void(bool)> onHoverChange, const ControlBuilder &control, QWidget *parent = nullptr);

    static QMarginsF padding(bool hasWell);
    // The surface's frame inside the widget, which keeps room for the surface's shadow.
    QRectF surfaceFrame() const;
    SymbolWell *well() const { return m_well; }
    QWidget *control() const { return m_control; }
    QLabel &titleLabel() const { return *m_title; }
    FadingLabel *subtitleLabel() const { return m_subtitle; }
    void setSymbolOn(bool on);
    void setSubtitle(const QString &subtitle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Labels take their colours when made and again when the row is drawn in another appearance.
    void applyTextColours(KitAppearance appearance);

    KitAppearance m_textAppearance;

    std::function<void(bool)> m_onHoverChange;
    SymbolWell *m_well = nullptr;
    QLabel *m_title = nullptr;
    FadingLabel *m_subtitle = nullptr;
    QWidget *m_control = nullptr;
};

// A SettingRow whose control is a 40 × 24 House switch and whose well lights while it is on.
class SwitchRow : public SettingRow
{
    Q_OBJECT

public:
    static constexpr double switchWidth = 40;
    static constexpr double switchHeight = 24;

    SwitchRow(std::optional<QString> symbol, const QString &title, std::optional<QString> subtitle, KitBinding<bool> isOn,
        std::function<void(bool)> onHoverChange, QWidget *parent = nullptr);

    HouseSwitch &houseSwitch() const { return *m_switch; }
    // Follows a change of the setting made elsewhere.
    void refresh();

private:
    KitBinding<bool> m_isOn;
    HouseSwitch *m_switch = nullptr;
};

} // namespace tarnwick
