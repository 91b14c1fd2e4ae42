#pragma once

#include <TarnwickBar/Settings/BarSettingsRows.h>
#include <TarnwickBarCore/Settings/BarDeveloperNotesModel.h>
#include <TarnwickPlatform/Runtime/Signal.h>

#include <QWidget>

#include <optional>
#include <string>

class QVBoxLayout;

namespace tarnwick {

class BarController;
class BarSampler;

// The development servers page's section: the servers running now, from the sampler's latest
// reading; nothing at all until there is one.
class BarDevServersSettings : public QWidget
{
public:
    static constexpr double portPoints = 13;

    explicit BarDevServersSettings(BarController &controller, QWidget *parent = nullptr);

    const BarDevServersSettingsModel &model() const { return m_model; }

private:
    void rebuild();

    BarSampler &m_sampler;
    BarDevServersSettingsModel m_model;
    QVBoxLayout *m_layout;
    Subscription m_snapshot;
};

// The containers page's section: the engine's state, from the sampler's latest answer; nothing
// at all until there is one.
class BarDockerSettings : public QWidget
{
public:
    static constexpr double statePoints = 13;

    explicit BarDockerSettings(BarController &controller, QWidget *parent = nullptr);

    const std::optional<std::string> &state() const { return m_state; }

private:
    void rebuild();

    BarSampler &m_sampler;
    std::optional<std::string> m_state;
    QVBoxLayout *m_layout;
    Subscription m_snapshot;
};

class BarDevServersNote : public BarFootnote
{
public:
    explicit BarDevServersNote(QWidget *parent = nullptr);
};

class BarDockerNote : public BarFootnote
{
public:
    explicit BarDockerNote(QWidget *parent = nullptr);
};

class BarVPNNote : public BarFootnote
{
public:
    explicit BarVPNNote(QWidget *parent = nullptr);
};

class BarWiFiNote : public BarFootnote
{
public:
    explicit BarWiFiNote(QWidget *parent = nullptr);
};

} // namespace tarnwick
