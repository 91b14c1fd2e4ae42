#pragma once

#include <TarnwickKit/Interface/GlassSurface.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

// The desktop compositor's blur of what lies behind a window. The app installs its desktop's
// once, at start; with none installed nothing is blurred anywhere. Main thread only.
class WindowBlurService
{
public:
    virtual ~WindowBlurService() = default;
    virtual bool isOffered() const = 0;
    // Told when the compositor starts or stops offering it.
    [[nodiscard]] virtual Subscription subscribeToChanges(std::function<void()> changed) = 0;
    // Asks for blur behind `rectangles` (window coordinates); none withdraws the request.
    virtual void setBlurBehind(QWidget &window, const std::vector<QRect> &rectangles) = 0;

    static WindowBlurService *installed();
    static void install(WindowBlurService *service);
};

// One window's blur: decided once, when the window's first glass surface is added, and decided
// again only when the compositor starts or stops offering blur. Blur covers the surfaces' rounded
// shapes, less their corners. Owned by the window.
class WindowBlur : public QObject
{
public:
    // The window's own, made on first use.
    static WindowBlur &of(QWidget &window, WindowBlurService *service = WindowBlurService::installed());

    void addSurface(QWidget &surface, double cornerRadius);
    bool isBlurred() const { return m_blurred; }
    // The rectangles asked for, in the window's coordinates.
    std::vector<QRect> region() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowBlur(QWidget &window, WindowBlurService *service);
    void decide();
    void request();

    struct Surface
    {
        QPointer<QWidget> widget;
        double cornerRadius;
    };

    QWidget &m_window;
    WindowBlurService *m_service;
    std::vector<Surface> m_surfaces;
    Subscription m_changes;
    bool m_blurred = false;
    std::vector<QRect> m_requested;
};

// The glass view used where the compositor blurs behind windows: a rounded surface of the
// regular or clear style that asks its window for blur, and that, when asked to, dims itself under
// a dark appearance. Without blur (the compositor stopped) it keeps the translucent fill.
class AdaptiveGlassView : public QWidget
{
public:
    static constexpr double dimWhite = 0.04;
    static constexpr double dimAlpha = 0.42;

    explicit AdaptiveGlassView(QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    GlassClarity style() const { return m_style; }
    void setStyle(GlassClarity style);
    bool dimsInDarkMode() const { return m_dimsInDarkMode; }
    void setDimsInDarkMode(bool dims) { m_dimsInDarkMode = dims; }
    std::optional<QColor> tint() const { return m_tint; }
    // Sets the tint the appearance asks for, unless it already has it.
    void applyDimming();
    // Counts the tint's changes, so that unchanged updates can be told apart.
    int tintChanges() const { return m_tintChanges; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cornerRadius = 0;
    GlassClarity m_style = GlassClarity::regular;
    bool m_dimsInDarkMode = false;
    std::optional<QColor> m_tint;
    std::optional<bool> m_appliedForDark;
    int m_tintChanges = 0;
};

// Where the compositor offers no blur: the heads-up display material, always active, as a
// translucent fill, its corners masked to the radius.
class GlassEffectView : public QWidget
{
public:
    explicit GlassEffectView(QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setRoundedMask(double cornerRadius);
    // Counts the mask's changes, so that unchanged updates can be told apart.
    int maskChanges() const { return m_maskChanges; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_cornerRadius = 0;
    bool m_masksToBounds = false;
    int m_maskChanges = 0;
};

// The glass a view tree hosts: the blurring glass view where the desktop's compositor blurs
// behind windows, else the translucent stand-in; asked again each time a view is made or updated.
struct SystemGlass
{
    double cornerRadius = 0;
    GlassClarity clarity = GlassClarity::regular;

    static bool systemGlassIsAvailable();
    QWidget *make(QWidget *parent = nullptr) const;
    void update(QWidget &view) const;
};

} // namespace tarnwick
