#pragma once

#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickPlatform/Runtime/Date.h>

#include <QWidget>

#include <array>
#include <string>

namespace tarnwick {

class BarWelcomePage;

// One promise of the hello step: a symbol and a short text on a faint capsule.
class BarHelloChip : public QWidget
{
public:
    static constexpr double chipHeight = 26;
    static constexpr double horizontalPadding = 10;
    static constexpr double spacing = 5;
    static constexpr double symbolPoints = 11.5;
    static constexpr double textPoints = 12;
    static constexpr double fillOpacity = 0.9;

    BarHelloChip(std::string symbol, QString text, QWidget *parent = nullptr);

    const std::string &symbol() const { return m_symbol; }
    const QString &text() const { return m_text; }
    void setText(QString text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::string m_symbol;
    QString m_text;
};

// The first welcome step: the hero picture, what the program is in a title and a paragraph,
// three promise chips and "Continue". It changes nothing; its module count follows the
// registry's availability.
class BarHelloStep : public QWidget
{
public:
    static constexpr double pageTop = 52;
    static constexpr double titleTop = 22;
    static constexpr double textWidth = 420;
    static constexpr double chipSpacing = 8;
    static constexpr double chipRowTop = 18;

    struct Chip
    {
        std::string symbol;
        std::string text;

        friend bool operator==(const Chip &, const Chip &) = default;
    };

    // Every module of the catalogue, less weather when the weather service cannot be used.
    static int offeredModuleCount(const BarModuleAvailability &availability);
    static std::array<Chip, 3> chips(const BarModuleAvailability &availability);

    // `now` and `calendar` set the moment and time zone of the hero picture.
    BarHelloStep(BarModuleRegistry &registry, Date now, IcuCalendar calendar = IcuCalendar(),
        QWidget *parent = nullptr);

    BarWelcomePage *page() const { return m_page; }
    const std::array<BarHelloChip *, 3> &chipViews() const { return m_chips; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void showAvailability(const BarModuleAvailability &availability);

    BarWelcomePage *m_page;
    std::array<BarHelloChip *, 3> m_chips {};
    Subscription m_availability;
};

} // namespace tarnwick
