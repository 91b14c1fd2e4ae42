#pragma once

#include <TarnwickBar/Controls/BarPalette.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarModulePlaceModel.h>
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

    const BarModulePlaceModel &model() const { return m_model; }
    BarArrowButton *leftArrow() const { return m_left; }
    BarArrowButton *rightArrow() const { return m_right; }

private:
    BarModulePlaceModel currentModel() const;
    void rebuildPlaceRow();
    // Puts the keyboard on the arrow of the side pressed (-1 left, 1 right), or the other, and
    // says the new place.
    void keepKeyboard(int pressed, const QString &place);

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
