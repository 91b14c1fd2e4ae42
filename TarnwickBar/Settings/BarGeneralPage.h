#pragma once

#include <TarnwickBar/Controls/BarControls.h>
#include <TarnwickBar/Panels/BarPanelMotion.h>
#include <TarnwickBar/Settings/BarSettingsPageActions.h>
#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickBarCore/Settings/BarWelcomeFlow.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;

namespace tarnwick {

class BarAppearanceChoice;
class BarButton;
class BarController;
class BarMenuBarStrip;
class BarPopUp;
class BarRow;

// The tiny stacked "CPU" that stands before the "Labelled" choice, in its segment's text colour.
class BarLabelGlyph : public QWidget
{
public:
    static constexpr double letterPoints = 6.5;
    static constexpr double letterSpacing = -1.5;

    explicit BarLabelGlyph(std::function<QColor()> color, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_color;
};

// The settings window's General page: a light and a dark preview of the menu bar, the login
// item, the appearance, how figures are read and shown, the look of every item, the welcome and
// quitting. Every setting is written through the registry; the login item through the controller.
class BarGeneralPage : public QWidget
{
public:
    // The login item's status, with the raw values the settings pages know.
    enum class LoginStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };
    using LoginStatusReader = std::function<LoginStatus()>;

    static constexpr double previewSpacing = 6;
    static constexpr double previewInset = 8;
    static constexpr double previewRadius = 12;
    static constexpr double previewStripHeight = 38;
    static constexpr double previewBarHeight = 26;
    static constexpr double loginGroupTop = 14;
    static constexpr double loginTrailingSpacing = 8;

    // Reads the login item from this desktop's autostart folder.
    BarGeneralPage(BarController &controller, const BarSettingsPageActions &actions, QWidget *parent = nullptr);
    BarGeneralPage(BarController &controller, LoginStatusReader readLoginStatus,
        const BarSettingsPageActions &actions, QWidget *parent = nullptr);
    ~BarGeneralPage() override;

    // The status of the XDG autostart entry: there (enabled), not there, or naming a program that
    // is gone (not found).
    static LoginStatus systemLoginStatus();
    static bool opensAtLogin(LoginStatus status);
    static QString loginDetail(LoginStatus status);
    static bool asksForApproval(LoginStatus status);

    static std::vector<std::pair<BarSamplingRate, std::string>> samplingOptions();
    static std::vector<std::pair<BarTemperatureUnit, std::string>> temperatureOptions();
    static std::vector<std::pair<bool, std::string>> networkOptions();
    static std::vector<std::pair<BarWelcomeLook, std::string>> lookOptions();

    // The unit the segments show as chosen: never `automatic`, which has no segment.
    static BarTemperatureUnit shownTemperatureUnit(BarTemperatureUnit stored, std::string_view locale = {});

    void refreshLoginStatus();
    LoginStatus loginStatus() const { return m_loginStatus; }
    void showWelcomeAgain();
    void quit();
    void openLoginItems();

    // Everything the page shows, read again from the registry, the controller and the sampler.
    void refresh();

    BarMenuBarStrip *lightStrip() const { return m_lightStrip; }
    BarMenuBarStrip *darkStrip() const { return m_darkStrip; }
    QWidget *preview() const { return m_preview; }
    BarRow *loginRow() const { return m_loginRow; }
    BarSwitch *loginSwitch() const { return m_loginSwitch; }
    BarButton *approvalButton() const { return m_approvalButton; }
    double approvalButtonOpacity() const { return m_approvalShown.value(); }
    BarAppearanceChoice *appearanceChoice() const { return m_appearanceChoice; }
    BarPopUp *samplingPopUp() const { return m_samplingPopUp; }
    BarSegments *temperatureSegments() const { return m_temperatureSegments; }
    BarSegments *networkSegments() const { return m_networkSegments; }
    BarSegments *lookSegments() const { return m_lookSegments; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makePreview();
    QWidget *makeLoginGroup();
    QWidget *makeAppearanceGroup();
    QWidget *makeFigureGroup();
    QWidget *makeMenuBarGroup();
    QWidget *makeLookSegments();
    void refreshPreview();
    void refreshLogin();
    void approvalShownChanged();
    void subscribe();

    BarController &m_controller;
    LoginStatusReader m_readLoginStatus;
    BarSettingsPageActions m_actions;
    LoginStatus m_loginStatus;
    SubscriptionSet m_subscriptions;

    QWidget *m_preview = nullptr;
    BarMenuBarStrip *m_lightStrip = nullptr;
    BarMenuBarStrip *m_darkStrip = nullptr;
    BarRow *m_loginRow = nullptr;
    BarSwitch *m_loginSwitch = nullptr;
    BarButton *m_approvalButton = nullptr;
    // The approval button comes and goes with the standard spring: 0 gone, 1 fully shown.
    BarPanelAnimation m_approvalShown;
    BarAppearanceChoice *m_appearanceChoice = nullptr;
    BarPopUp *m_samplingPopUp = nullptr;
    BarSegments *m_temperatureSegments = nullptr;
    BarSegments *m_networkSegments = nullptr;
    BarSegments *m_lookSegments = nullptr;
};

} // namespace tarnwick
