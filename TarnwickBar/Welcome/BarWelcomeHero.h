#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBarCore/Feeds/BarFamilyState.h>
#include <TarnwickBarCore/Items/BarComposerContext.h>
#include <TarnwickBarCore/Items/BarItemContent.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <QWidget>

#include <vector>

namespace tarnwick {

class BarWelcomeMiniCalendar;

// The hello step's picture: the top of a desktop whose translucent menu bar holds five of the
// program's own items, composed from sample figures, before the clock, with the calendar's small
// panel open under its item. It shows the moment it was made at: no timer, no input.
class BarWelcomeHero : public QWidget
{
public:
    static constexpr QSize pictureSize { 472, 206 };
    static constexpr double cornerRadius = 16;
    static constexpr double stripHeight = 24;
    static constexpr double stripPadding = 8;
    static constexpr double itemSpacing = 1;
    static constexpr double itemPadding = 6;
    static constexpr double itemFrameHeight = 20;
    static constexpr double itemHeight = 22;
    static constexpr double itemScale = 0.88;
    static constexpr double clockPoints = 11.5;
    static constexpr QPoint panelOrigin { 212, 30 };

    struct Item
    {
        BarModuleConfig config;
        bool open = false;
    };

    // The five sample items, in menu-bar order.
    static std::vector<Item> items();
    // The family state without the events in progress at `now`.
    static BarFamilyState itemFamily(BarFamilyState family, Date now);
    // The context the sample items are composed from.
    static BarItemComposer::Context sampleContext(Date now, const IcuCalendar &calendar = IcuCalendar());
    // The colour the items and the clock are drawn in.
    static const BarColor &ink();
    // The share of their size the items and the clock are drawn at so that the strip holds them
    // whole: 1, unless the desktop's font draws the clock or the figures wider than the strip allows.
    static double stripFit(const std::vector<BarItemContent> &items, const QString &clockText);
    static QString accessibilityLabel();

    explicit BarWelcomeHero(Date now, IcuCalendar calendar = IcuCalendar(), QWidget *parent = nullptr);

    const QString &clockText() const { return m_clockText; }
    QWidget *strip() const { return m_strip; }
    BarWelcomeMiniCalendar *panel() const { return m_panel; }
    // The item views in menu-bar order.
    const std::vector<QWidget *> &itemViews() const { return m_items; }
    QWidget *clockView() const { return m_clock; }

    QSize sizeHint() const override { return pictureSize; }

private:
    QString m_clockText;
    QWidget *m_strip;
    BarWelcomeMiniCalendar *m_panel;
    std::vector<QWidget *> m_items;
    QWidget *m_clock = nullptr;
};

} // namespace tarnwick
