#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QFont>
#include <QWidget>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarSwitch;
class BarWelcome;
class BarWelcomePage;

// The welcome's last step: points up at the menu bar, says how many picked modules are there now
// and shows them on tiles, offers opening at login, gives two keyboard tips, and ends the welcome
// with "Done". It is made again from the welcome whenever the picks change.
class BarDoneStep : public QWidget
{
public:
    static constexpr double top = 60;
    static constexpr double textWidth = 410;
    static constexpr std::size_t columns = 5;
    static constexpr std::size_t shownTiles = 10;

    explicit BarDoneStep(BarWelcome &welcome, QWidget *parent = nullptr);

    // The picked modules in catalogue order.
    static std::vector<BarModuleID> pickedModules(const BarWelcomeFlow &flow);
    // "Your three modules are there now. …"; the count is spelled in `locale` (empty: the user's).
    static std::string summary(std::size_t count, std::string_view locale = {});

    BarWelcomePage *page() const { return m_page; }
    BarSwitch *loginSwitch() const { return m_loginSwitch; }

private:
    void rebuild();

    BarWelcome &m_welcome;
    std::vector<BarModuleID> m_picked;
    BarWelcomePage *m_page = nullptr;
    BarSwitch *m_loginSwitch = nullptr;
    SubscriptionSet m_subscriptions;
};

// One picked module on the done step: its symbol on a lit circle over its title.
class BarDoneTile : public QWidget
{
public:
    static constexpr double height = 74;
    static constexpr double cornerRadius = 14;
    static constexpr double symbolSize = 28;
    static constexpr double spacing = 7;
    static constexpr double titlePoints = 11.5;
    static constexpr double titleMinimumScale = 0.85;
    static constexpr double horizontalPadding = 4;
    static constexpr int titleFlags = Qt::AlignCenter | Qt::TextSingleLine;

    explicit BarDoneTile(BarModuleID id, QWidget *parent = nullptr);

    BarModuleID id() const { return m_id; }
    // The title on one line in a tile `width` wide: shrunk as far as 85 % where a name needs it.
    QFont titleFont(double width) const;
    double titleHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double titleTop() const;

    BarModuleID m_id;
    QString m_title;
    QWidget *m_circle;
};

// The grid of picked modules: five flexible columns, rows 8 apart, the first ten picks.
class BarDoneGrid : public QWidget
{
public:
    static constexpr double gap = 8;
    static constexpr double topPadding = 22;

    explicit BarDoneGrid(const std::vector<BarModuleID> &picked, QWidget *parent = nullptr);

    const std::vector<BarDoneTile *> &tiles() const { return m_tiles; }
    // Each tile's frame in a grid `width` wide.
    static std::vector<QRectF> tileFrames(std::size_t count, double width);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<BarDoneTile *> m_tiles;
};

} // namespace tarnwick
