#pragma once

#include <TarnwickKit/Interface/HouseComponents.h>

#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace tarnwick {

// The slot of `index` among `count` equal slots across the offered size, `spacing` apart. The
// index may be fractional while the pill slides.
struct SegmentPill
{
    static QRectF frame(QSizeF offered, int count, double index, double spacing);
};

// The first position whose value equals the selection; nothing when none does.
template<typename Value>
std::optional<int> positionOf(const std::vector<Value> &values, const Value &selection)
{
    const auto found = std::find(values.begin(), values.end(), selection);
    if (found == values.end())
        return std::nullopt;
    return static_cast<int>(found - values.begin());
}

// A capsule pop-up button: the chosen title with an up-and-down chevron; a click opens a menu of
// every option with the chosen one ticked. Subclasses bind it to a value (PopupPill below).
class PopupPillView : public QWidget
{
    Q_OBJECT

public:
    static constexpr double pillHeight = 30;
    static constexpr double leadingPadding = 14;
    static constexpr double trailingPadding = 12;
    static constexpr double spacing = 7;
    static constexpr double titleSize = 13;
    static constexpr double chevronSize = 9;

    explicit PopupPillView(QWidget *parent = nullptr);

    virtual QStringList titles() const = 0;
    virtual std::optional<int> selectedIndex() const = 0;

    // Empty when no option is chosen.
    QString currentTitle() const;
    // The menu as it opens now; the caller owns it.
    QMenu *makeMenu();
    QRectF pillFrame() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Follows a change of the selection made elsewhere.
    void refresh();

protected:
    virtual void choose(int index) = 0;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont() const;
    double chevronWidth() const;

    bool m_hovering = false;
    KitSpring m_hover;
    KitSpring m_titleOpacity;
    QString m_shownTitle;
};

template<typename Value>
class PopupPill : public PopupPillView
{
public:
    PopupPill(KitBinding<Value> selection, std::vector<std::pair<Value, QString>> options, QWidget *parent = nullptr)
        : PopupPillView(parent)
        , m_selection(std::move(selection))
        , m_options(std::move(options))
    {
        refresh();
    }

    QStringList titles() const override
    {
        QStringList list;
        for (const auto &option : m_options)
            list << option.second;
        return list;
    }

    std::optional<int> selectedIndex() const override
    {
        std::vector<Value> values;
        for (const auto &option : m_options)
            values.push_back(option.first);
        return positionOf(values, m_selection.get());
    }

protected:
    void choose(int index) override
    {
        m_selection.set(m_options.at(static_cast<size_t>(index)).first);
        refresh();
    }

private:
    KitBinding<Value> m_selection;
    std::vector<std::pair<Value, QString>> m_options;
};

struct SegmentOption
{
    QString title;
    std::optional<QString> symbol;
};

// A segmented control: segments side by side in a raised track, and an accent pill that slides
// under the chosen one. Subclasses bind it to a value (HouseSegmented below).
class HouseSegmentedView : public QWidget
{
    Q_OBJECT

public:
    static constexpr double defaultHeight = 34;
    static constexpr double inset = 4;
    static constexpr double spacing = 4;
    static constexpr double radiusFactor = 0.44;
    static constexpr double titleSize = 13;
    static constexpr double symbolSpacing = 6;
    static constexpr double pillShadowRadius = 5;
    static constexpr double pillShadowDrop = 4;

    HouseSegmentedView(std::vector<SegmentOption> options, double height, QWidget *parent = nullptr);

    virtual std::optional<int> matchingIndex() const = 0;
    // Where the pill stands: the matching segment, else the first.
    int selectedIndex() const { return matchingIndex().value_or(0); }

    double pillRadius() const { return m_height * radiusFactor; }
    double trackRadius() const { return pillRadius() + inset; }
    // The track's frame inside the widget, which keeps room for the track's shadow.
    QRectF trackFrame() const;
    QRectF segmentFrame(int index) const;
    QRectF pillFrame() const;
    // The segment whose rounded shape holds the point; the gaps between segments hold none.
    std::optional<int> segmentAt(QPointF point) const;
    KitSpring &pillMotion() { return m_pillIndex; }
    QSize sizeHint() const override;
    // Follows a change of the selection made elsewhere.
    void refresh();

protected:
    virtual void choose(int index) = 0;
    virtual void hoverChanged(std::optional<int> index) = 0;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont titleFont(bool selected) const;
    void setHovered(std::optional<int> index);

    std::vector<SegmentOption> m_options;
    double m_height;
    std::optional<int> m_hovered;
    KitSpring m_pillIndex;
    KitSpring m_hoverOpacity;
};

template<typename Value>
class HouseSegmented : public HouseSegmentedView
{
public:
    struct Option
    {
        Value value;
        QString title;
        std::optional<QString> symbol;
    };

    HouseSegmented(KitBinding<Value> selection, std::vector<Option> options, double height = defaultHeight,
        std::function<void(std::optional<Value>)> onHoverChange = {}, QWidget *parent = nullptr)
        : HouseSegmentedView(segments(options), height, parent)
        , m_selection(std::move(selection))
        , m_options(std::move(options))
        , m_onHoverChange(std::move(onHoverChange))
    {
        pillMotion().jumpTo(selectedIndex());
    }

    std::optional<int> matchingIndex() const override
    {
        std::vector<Value> values;
        for (const auto &option : m_options)
            values.push_back(option.value);
        return positionOf(values, m_selection.get());
    }

protected:
    void choose(int index) override
    {
        m_selection.set(m_options.at(static_cast<size_t>(index)).value);
        refresh();
    }

    void hoverChanged(std::optional<int> index) override
    {
        if (!m_onHoverChange)
            return;
        m_onHoverChange(index ? std::optional<Value>(m_options.at(static_cast<size_t>(*index)).value) : std::nullopt);
    }

private:
    static std::vector<SegmentOption> segments(const std::vector<Option> &options)
    {
        std::vector<SegmentOption> list;
        for (const auto &option : options)
            list.push_back({ option.title, option.symbol });
        return list;
    }

    KitBinding<Value> m_selection;
    std::vector<Option> m_options;
    std::function<void(std::optional<Value>)> m_onHoverChange;
};

} // namespace tarnwick
