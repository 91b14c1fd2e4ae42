#pragma once

#include <TarnwickBar/Bar/BarPainting.h>
#include <TarnwickKit/Foundation/TarnwickMotion.h>
#include <TarnwickKit/Interface/KitAccessibility.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVariantAnimation;

namespace tarnwick {

// A value the caller owns: read each time it is drawn, written when the user changes it.
template<typename T>
struct BarBinding
{
    std::function<T()> get;
    std::function<void(T)> set;
};

// An on/off switch; its label is not drawn but is the accessibility name.
class BarSwitch : public QAbstractButton
{
public:
    static constexpr QSizeF trackSize { 36, 20 };
    static constexpr double knobInset = 2;

    struct Look
    {
        QColor track;
        QColor knob;
        // 0 leftmost (off) to 1 rightmost (on).
        double knobPosition = 0;
    };

    BarSwitch(QString label, BarBinding<bool> isOn, QWidget *parent = nullptr);

    static Look look(bool isOn, const BarAppearanceState &appearance);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    bool hitButton(const QPoint &position) const override;

private:
    BarBinding<bool> m_isOn;
};

// A pop-up menu of titled options, kept at its ideal size; choosing an entry writes its index.
class BarPopUp : public QComboBox
{
public:
    BarPopUp(std::vector<std::string> titles, BarBinding<std::optional<std::size_t>> selection,
        QString label, QWidget *parent = nullptr);

    // Shows the binding's current value as chosen.
    void refresh();

    // A pop-up over values: the selected index is where the binding's value is among the options.
    template<typename Value>
    static BarPopUp *make(BarBinding<Value> selection, std::vector<std::pair<Value, std::string>> options,
        QString label, QWidget *parent = nullptr)
    {
        std::vector<std::string> titles;
        for (const auto &option : options)
            titles.push_back(option.second);
        return new BarPopUp(std::move(titles), indexBinding(std::move(selection), std::move(options)),
            std::move(label), parent);
    }

    template<typename Value>
    static BarBinding<std::optional<std::size_t>> indexBinding(BarBinding<Value> selection,
        std::vector<std::pair<Value, std::string>> options)
    {
        return { [selection, options] () -> std::optional<std::size_t> {
                    const Value current = selection.get();
                    for (std::size_t index = 0; index < options.size(); ++index)
                        if (options[index].first == current)
                            return index;
                    return std::nullopt;
                },
            [selection, options](std::optional<std::size_t> index) {
                if (index && *index < options.size())
                    selection.set(options[*index].first);
            } };
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();
    void sayChosenValue();

    BarBinding<std::optional<std::size_t>> m_selection;
};

// A segmented control with a raised highlight that slides to the chosen segment. To the keyboard
// it is one Tab stop: the arrow keys move between segments, Space or Return chooses one.
class BarSegments : public QWidget, public KitAccessibleParts
{
public:
    static constexpr double trackInset = 2;
    static constexpr double trackRadius = 8;
    static constexpr double segmentHeight = 22;
    static constexpr double segmentPadding = 10;
    static constexpr double segmentMinimumWidth = 52;
    static constexpr double highlightRadius = 6;
    static constexpr double accessorySpacing = 5;
    static constexpr double titlePoints = 12;
    static constexpr SpringAnimation animation = TarnwickMotion::quick;

    // What a segment shows before its title: a symbol, or nothing.
    using Accessory = std::function<std::optional<std::string>(std::size_t index)>;

    struct Segment
    {
        QRectF frame;
        bool selected = false;
        QColor titleColor;
    };

    struct Layout
    {
        std::vector<Segment> segments;
        QSizeF size;
        // None when the selection is none of the options.
        std::optional<QRectF> highlight;
    };

    BarSegments(std::vector<std::string> titles, BarBinding<std::optional<std::size_t>> selection,
        QString label, Accessory accessory = {}, QWidget *parent = nullptr);

    // Segments from their content widths (accessory, spacing and title), left to right.
    static Layout layout(const std::vector<double> &contentWidths, std::optional<std::size_t> selected,
        const BarAppearanceState &appearance);
    double contentWidth(std::size_t index) const;
    Layout currentLayout() const;

    template<typename Value>
    static BarSegments *make(BarBinding<Value> selection, std::vector<std::pair<Value, std::string>> options,
        QString label, Accessory accessory = {}, QWidget *parent = nullptr)
    {
        std::vector<std::string> titles;
        for (const auto &option : options)
            titles.push_back(option.second);
        return new BarSegments(std::move(titles), BarPopUp::indexBinding(std::move(selection), std::move(options)),
            std::move(label), std::move(accessory), parent);
    }

    QSize sizeHint() const override;

    int accessiblePartCount() const override;
    Part accessiblePart(int index) const override;
    void pressAccessiblePart(int index) override;
    int focusedAccessiblePart() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::optional<std::size_t> segmentAt(const QPointF &point) const;
    void choose(std::size_t index);
    void moveKeyboardTo(int part);

    std::vector<std::string> m_titles;
    BarBinding<std::optional<std::size_t>> m_selection;
    Accessory m_accessory;
    std::optional<std::size_t> m_pressed;
    // The segment the keyboard is on while the control has the focus.
    int m_keyboardPart = 0;
    // The highlight's frame while it slides from one segment to another.
    std::optional<QRectF> m_slideFrom;
    double m_slide = 1;
    QVariantAnimation *m_animation;
};

// A date field typed in its parts (day, month, year), each a stop of its own for Tab: a screen
// reader hears each by the field's label and the part's name ("Date, month").
class BarDateField : public QDateEdit
{
public:
    explicit BarDateField(QString label, QWidget *parent = nullptr);

    static QString partName(const QString &label, QDateTimeEdit::Section part);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void nameCurrentPart();

    QString m_label;
};

} // namespace tarnwick
