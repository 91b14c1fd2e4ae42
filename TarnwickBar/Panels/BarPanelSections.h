#pragma once

#include <TarnwickBar/Panels/BarPanelText.h>

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

namespace tarnwick {

// A section of a panel: a full-width separator at its very top, 6 of space, then its content
// as a column inside `padding` (top, leading, bottom, trailing).
class BarPanelModule : public QWidget
{
public:
    struct Padding
    {
        double top = 0;
        double leading = 0;
        double bottom = 0;
        double trailing = 0;
    };

    BarPanelModule(Padding padding, std::vector<QWidget *> content, QWidget *parent = nullptr);

    const Padding &padding() const { return m_padding; }
    // Replaces the section's content.
    void setContent(std::vector<QWidget *> content);

private:
    Padding m_padding;
    QBoxLayout *m_column;
};

// The title row: the title, a flexible space, the detail (when there is one) and a trailing view,
// 38 high.
class BarPanelTitle : public QWidget
{
public:
    BarPanelTitle(QString title, std::optional<QString> detail = std::nullopt,
        QWidget *trailing = nullptr, QWidget *parent = nullptr);

    BarPanelText &title() const { return *m_title; }
    // None while the title has no detail.
    BarPanelText *detail() const;
    // A changed detail cross-fades from the old text.
    void setDetail(const std::optional<QString> &detail);
    // Moves the trailing view this far in from the side inset; a negative padding moves it out.
    void setTrailingPadding(double points);

private:
    BarPanelText *m_title;
    BarPanelText *m_detail = nullptr;
};

// A section heading: 11.5 semibold in tertiary ink, inset 10 at the sides, 8 above, 4 below.
class BarPanelHeading : public QWidget
{
public:
    explicit BarPanelHeading(QString title, QWidget *parent = nullptr);

    BarPanelText &title() const { return *m_title; }

private:
    BarPanelText *m_title;
};

// The footer: leading content, a flexible space, trailing content, 38 high; its separator 2
// below its top edge. The last footer of a panel reaches 8 into the panel's bottom inset.
class BarPanelFoot : public QWidget
{
public:
    BarPanelFoot(QWidget *leading, QWidget *trailing = nullptr, QWidget *parent = nullptr);
    // The usual footer: a short text at the leading end, in the footer's own font and colour.
    static BarPanelFoot *withText(const QString &leading, QWidget *trailing = nullptr);
    // The footer's own text style, for texts it holds that set none of their own.
    static BarFont textFont();
    static const BarColor &textColor();
};

} // namespace tarnwick
