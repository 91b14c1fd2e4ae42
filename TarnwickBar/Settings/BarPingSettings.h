#pragma once

#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Settings/BarModuleCatalogue.h>
#include <TarnwickBarCore/Settings/BarPingSettingsModel.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <memory>

class QLineEdit;

namespace tarnwick {

class BarButton;
class BarController;
class BarModuleRegistry;
class BarSampler;

// The ping page's host row: a field for the host, the last answer under the title, and a button
// back to the default host. Typing changes only the field; Return, leaving the field and Reset
// commit it to the settings.
class BarPingSettings : public QWidget
{
public:
    static constexpr double fieldWidth = 150;
    static constexpr double fieldHeight = 26;
    static constexpr double fieldPadding = 8;
    static constexpr double fieldRadius = 7;
    static constexpr double fieldPoints = 13;
    static constexpr double spacing = 6;

    explicit BarPingSettings(BarController &controller, QWidget *parent = nullptr);
    ~BarPingSettings() override;

    void commit();
    void reset();

    const BarPingSettingsModel &model() const { return m_model; }
    QLineEdit *field() const { return m_field; }
    // Null while the default host is saved.
    BarButton *resetButton() const { return m_reset; }
    BarRow *row() const { return m_row; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::string &savedHost() const;
    void settingsChanged();
    void refresh();

    std::shared_ptr<BarModuleRegistry> m_registry;
    BarSampler &m_sampler;
    BarPingSettingsModel m_model;
    std::string m_shownHost;
    QLineEdit *m_field;
    QWidget *m_trailing;
    BarButton *m_reset = nullptr;
    BarRow *m_row;
    SubscriptionSet m_subscriptions;
};

// The ping page's footnote, true about the other modules that go online on this machine.
class BarPingNote : public BarFootnote
{
public:
    explicit BarPingNote(const BarModuleAvailability &availability, QWidget *parent = nullptr);
};

} // namespace tarnwick
