#pragma once

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Bar/BarPainting.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLineEdit;
class QVariantAnimation;

namespace tarnwick {

class BarTextLabel;

// A one-line search field in a soft rounded box, with an optional leading symbol and a clear
// button that shows once something is typed.
class BarSearchField : public QWidget
{
public:
    static constexpr double fieldHeight = 28;
    static constexpr double horizontalPadding = 8;
    static constexpr double spacing = 6;
    static constexpr double cornerRadius = 8;
    static constexpr double symbolPoints = 11.5;
    static constexpr double textPoints = 12.5;
    static constexpr double clearPoints = 12;

    BarSearchField(BarBinding<std::string> text, QString prompt, std::optional<std::string> symbol,
        std::function<void()> onSubmit = {}, QWidget *parent = nullptr);

    static bool showsClearButton(const std::string &text) { return !text.empty(); }

    // Shows the binding's current text.
    void refresh();
    QLineEdit *field() const { return m_field; }
    QAbstractButton *clearButton() const { return m_clear; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();

    BarBinding<std::string> m_text;
    std::function<void()> m_onSubmit;
    QLineEdit *m_field;
    QAbstractButton *m_clear;
};

// One row of a list: a title, an optional detail under it (each one line, shortened in the
// middle) and a trailing view; at least 44 high, with the row separator.
class BarListRow : public QWidget
{
public:
    static constexpr double spacing = 10;
    static constexpr double lineSpacing = 1;
    static constexpr double minHeight = 44;
    static constexpr double titlePoints = 13;

    BarListRow(QString title, std::optional<QString> detail, bool bold, QWidget *trailing = nullptr,
        QWidget *parent = nullptr);

    static QFont::Weight titleWeight(bool bold) { return bold ? QFont::DemiBold : QFont::Normal; }

    BarTextLabel *title() const { return m_title; }
    BarTextLabel *detail() const { return m_detail; }

private:
    BarTextLabel *m_title;
    BarTextLabel *m_detail = nullptr;
};

// The round mark of a one-of-several choice; the caller's row does the choosing.
class BarRadio : public QWidget
{
public:
    static constexpr double side = 16;
    static constexpr double dotDiameter = 6;
    static constexpr double borderWidth = 1;

    struct Look
    {
        QColor fill;
        // The white centre dot, when selected.
        std::optional<double> dot;
        // The border drawn inside the edge, when not selected.
        std::optional<QColor> border;
    };

    explicit BarRadio(bool selected, QWidget *parent = nullptr);

    static Look look(bool selected, const BarAppearanceState &appearance);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
    // How far the change to the current look has come (1: done).
    double m_progress = 1;
    QVariantAnimation *m_animation;
};

} // namespace tarnwick
