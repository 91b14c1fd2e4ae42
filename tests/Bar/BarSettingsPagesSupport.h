#pragma once

// What the settings pages' suites share: a controller over a settings document in memory, a
// pointer click, and the page texts a render shows.

#include <QtSupport/Children.h>
#include <Support/VirtualTime.h>
#include <TarnwickBar/App/BarController.h>
#include <TarnwickBar/Controls/BarTextLabel.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>
#include <QtSupport/Mouse.h>

namespace tarnwick::test {

class SettingsPageTest : public VirtualTimeTest
{
protected:
    class IdleProbe final : public BarProbing
    {
    public:
        BarProbeResult read(BarParts parts, const BarProbeContext &) override { return BarProbeResult(parts); }
        void forget(BarParts) override { }
    };

    static std::string document(const std::set<BarModuleID> &on)
    {
        BarSettings settings;
        settings.welcomeFinished = true;
        for (const auto &config : BarSettings::defaultModules())
            settings.setOn(config.id, on.count(config.id) > 0);
        return *settings.encode();
    }

    void makeController(const std::set<BarModuleID> &on,
        BarModuleAvailability availability = BarModuleAvailability::all())
    {
        BarController::Actions actions;
        actions.setLoginItem = [this](bool value) -> std::optional<std::string> {
            loginWrites.push_back(value);
            return std::nullopt;
        };
        actions.logError = [](const std::string &) { };
        controller = BarController::make({ std::make_shared<BarMemoryStore>(document(on)), availability,
            std::make_shared<IdleProbe>(), nullptr, [] { return 0.0; },
            [] { return BarSampler::RunningApps {}; }, nullptr, {}, std::move(actions) });
    }

    // A press and release at a point of the widget, as a pointer click delivers them.
    // Every text the page's labels show, in the order they were made.
    static std::vector<std::string> texts(const QWidget &page)
    {
        std::vector<std::string> found;
        for (const auto *label : test::childrenOfType<BarTextLabel>(page))
            found.push_back(label->text().toStdString());
        return found;
    }

    static bool showsText(const QWidget &page, const std::string &text)
    {
        for (const auto *label : test::childrenOfType<BarTextLabel>(page))
            if (label->text().toStdString() == text && label->isVisibleTo(&page))
                return true;
        return false;
    }

    std::shared_ptr<BarController> controller;
    std::vector<bool> loginWrites;
};

} // namespace tarnwick::test
