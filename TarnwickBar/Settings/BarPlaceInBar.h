#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBarCore/BarModuleCatalogue.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class BarArrowButton;
class BarModuleRegistry;
class BarRow;

// What the place section of a module's page shows, from the shown ids and the module's config.
struct BarModulePlaceModel
{
    struct PlaceRow
    {
        std::string detail;
        std::string leftHelp;
        std::string rightHelp;
        bool leftEnabled = false;
        bool rightEnabled = false;
        friend bool operator==(const PlaceRow &, const PlaceRow &) = default;
    };

    std::string heading;
    bool showsFigureRow = false;
    // None when the module is off or not among the shown items.
    std::optional<PlaceRow> placeRow;
    std::string clickText;

    // `locale` spells the count out; empty means the user's current locale.
    static BarModulePlaceModel make(BarModuleID id, bool hasFigure, bool isOn,
        const std::vector<BarModuleID> &shownIds, std::string_view locale = {});

    friend bool operator==(const BarModulePlaceModel &, const BarModulePlaceModel &) = default;
};

// The section of a module's page that says where its item sits in the menu bar, moves it one
// place left or right among the shown items, and says what a click on it does.
class BarModulePlace : public QWidget
{
public:
    static constexpr double groupPadding = 14;
    static constexpr double arrowSpacing = 6;

    // `figure` and `more` are the caller's rows (either may be null); the section follows the
    // registry's published settings.
    BarModulePlace(BarModuleID id, QString figureTitle, QWidget *figure, QWidget *more,
        std::shared_ptr<BarModuleRegistry> registry, QWidget *parent = nullptr);

    // "First of three, on the left of your Tarnwick Pennant items." for a zero-based index.
    static std::string positionText(std::size_t index, std::size_t count, std::string_view locale = {});
    // "First" to "Tenth", then "11th", "21st", "22nd"... for a one-based position.
    static std::string ordinal(std::size_t position, std::string_view locale = {});
    // What a plain click on the module's item does, in words.
    static std::string clickText(BarModuleID id);
    // `count` spelled out in the locale's words ("twenty-one").
    static std::string spelledOut(std::size_t count, std::string_view locale);

    const BarModulePlaceModel &model() const { return m_model; }
    BarArrowButton *leftArrow() const { return m_left; }
    BarArrowButton *rightArrow() const { return m_right; }

private:
    BarModulePlaceModel currentModel() const;
    void rebuildPlaceRow();

    BarModuleID m_id;
    bool m_hasFigure;
    std::shared_ptr<BarModuleRegistry> m_registry;
    BarModulePlaceModel m_model;
    QWidget *m_placeHolder;
    BarRow *m_placeRow = nullptr;
    BarArrowButton *m_left = nullptr;
    BarArrowButton *m_right = nullptr;
    Subscription m_settings;
};

// The small green check-marked label a row shows once an access has been granted.
class BarAllowedLabel : public QWidget
{
public:
    static constexpr double spacing = 5;
    static constexpr double checkPoints = 11;
    static constexpr double textPoints = 12.5;

    explicit BarAllowedLabel(QString text, QWidget *parent = nullptr);

    static const BarColor &green();
    const QString &text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace tarnwick
