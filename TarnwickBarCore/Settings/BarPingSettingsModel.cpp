/*
 * Runs the ping host row between its text field and the registry. commit() cleans the text, then
 * saves it, restores the saved host or marks the text invalid; reset() takes the same path with
 * the default host. detail() puts a refusal before anything statusText() makes of the last
 * reading.
 */
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickBarCore/Settings/BarPingSettingsModel.h>
#include <TarnwickBarCore/System/BarNetworkItems.h>

namespace tarnwick {

namespace {

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

void BarPingSettingsModel::commit(BarModuleRegistry &registry)
{
    if (const auto host = BarPingOptions::cleanedHost(text)) {
        invalid = false;
        // The field then shows the saved form: " Example.COM " becomes "example.com".
        text = *host;
        registry.updateOptions([&host](BarOptions &options) { options.ping.host = *host; });
        return;
    }
    // cleanedHost() gives nothing for a blank text too, so blank is told apart here and clears the
    // mark.
    invalid = !isBlank(text);
    if (!invalid)
        text = registry.options().ping.host;
}

void BarPingSettingsModel::reset(BarModuleRegistry &registry)
{
    text = BarPingOptions::defaultHost;
    // Going through commit() also clears an earlier refusal.
    commit(registry);
}

std::string BarPingSettingsModel::detail(
    const std::optional<BarPingReading> &reading, const std::string &savedHost) const
{
    return invalid ? std::string(invalidText) : statusText(reading, savedHost);
}

std::string BarPingSettingsModel::statusText(
    const std::optional<BarPingReading> &reading, const std::string &host)
{
    if (!reading || reading->host != host)
        return std::string(waitingText);
    switch (reading->outcome) {
    case BarPingOutcome::answered:
        return "Answered in " + BarPingModule::valueText(reading->milliseconds, {});
    case BarPingOutcome::noAnswer:
        return "Didn't answer the last time";
    case BarPingOutcome::unknownHost:
        return "Can't be found";
    // Leaves the switch for the last line, which also covers a value outside the listed cases.
    case BarPingOutcome::failed:
        break;
    }
    return "Couldn't be asked";
}

bool BarPingSettingsModel::showsReset(const std::string &savedHost)
{
    return savedHost != BarPingOptions::defaultHost;
}

std::string BarPingSettingsModel::resetHelp()
{
    return "Ask " + std::string(BarPingOptions::defaultHost) + " again";
}

} // namespace tarnwick
