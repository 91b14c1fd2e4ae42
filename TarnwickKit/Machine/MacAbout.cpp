/*
 * Gathers a computer's model, chip and system name for display, and picks a symbol for a model.
 * read() takes the system name from os-release, then prefers the hardware report of an external
 * tool; only when that run gives nothing does it turn to firmware files and the processor table.
 * The file readers take a root directory, so they can work on another tree than the real one.
 * Absent, empty and placeholder values become an empty optional on the way, and read() puts
 * fallbacks in for model and system, while the chip may stay empty.
 */
#include <TarnwickKit/Machine/MacAbout.h>

#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Machine/RunTool.h>

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <sstream>

namespace tarnwick {

namespace {

constexpr std::string_view fallbackModel = "Mac";
// What firmware writes where the maker left a name unset.
constexpr std::array<std::string_view, 6> unsetFirmwareNames = { "To Be Filled By O.E.M.",
    "System Product Name", "Default string", "Not Specified", "Not Applicable", "None" };

struct SymbolRule
{
    // Must be in lower case, since symbolName() lowers the model before searching it.
    std::string_view modelPart;
    std::string_view symbol;
};

constexpr std::array<SymbolRule, 4> symbolRules = { {
    { "macbook", "laptopcomputer" },
    { "mac mini", "macmini" },
    { "mac studio", "macstudio" },
    { "mac pro", "macpro.gen3" },
} };

// A file that cannot be opened gives empty text, which callers treat as absent. Reading to the end
// of the stream also suits files under /proc, which report no size.
std::string aboutFileText(const std::filesystem::path &file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::optional<std::string> nonEmpty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

// A present text member, trimmed of blanks and tabs; empty counts as absent.
std::optional<std::string> hardwareValue(const nlohmann::json &entry, const char *member)
{
    const auto found = entry.find(member);
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    return nonEmpty(UnicodeText::trimmingWhitespace(found->get<std::string>()));
}

// One line of a firmware file, without the line end or the device tree's closing NUL.
std::optional<std::string> firmwareName(const std::filesystem::path &file)
{
    std::string text = aboutFileText(file);
    // The explicit length of 2 keeps the NUL in the search set; as a plain literal the set would
    // end before it. With neither character present, the whole text stays.
    text = text.substr(0, text.find_first_of(std::string_view("\n\0", 2)));
    auto name = nonEmpty(UnicodeText::trimmingWhitespace(text));
    // The comparison is exact and follows the trimming, so a placeholder padded with blanks is
    // still caught.
    for (const auto unset : unsetFirmwareNames)
        if (name == unset)
            return std::nullopt;
    return name;
}

// The value of `key` in an os-release file, its shell quoting removed.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key)
{
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        // The character after the key must be the equals sign, so a longer key that merely starts
        // the same way does not match; the size check makes that character readable.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t index = 0; index < value.size(); ++index) {
            // The backslash is dropped and the character after it kept, even if that is another
            // backslash.
            if (value[index] == '\\' && index + 1 < value.size())
                ++index;
            unescaped += value[index];
        }
        // The first matching line decides; an empty value there ends the search with nothing.
        return nonEmpty(std::move(unescaped));
    }
    return std::nullopt;
}

} // namespace

const std::vector<std::string> &MacAbout::toolArguments()
{
    static const std::vector<std::string> arguments = { "SPHardwareDataType", "-json",
        "-detailLevel", "mini" };
    return arguments;
}

MacAbout MacAbout::read()
{
    return read("/");
}

MacAbout MacAbout::read(const std::filesystem::path &root)
{
    MacAbout about { std::string(fallbackModel), std::nullopt,
        machineSystem(root).value_or("Linux") };
    if (const auto report = runTool(std::string(toolPath), toolArguments(), toolTimeLimit)) {
        // Once the tool has answered, its report is final: a report that cannot be parsed gives
        // the fallback model and no chip, and the firmware is not consulted.
        auto [model, chip] = parse(*report);
        about.model = model.value_or(std::string(fallbackModel));
        about.chip = std::move(chip);
        return about;
    }
    about.model = machineModel(root).value_or(std::string(fallbackModel));
    about.chip = machineChip(root);
    return about;
}

std::string MacAbout::systemText(int major, int minor, int patch)
{
    std::string text = "macOS ";
    text += std::to_string(major);
    text += '.';
    text += std::to_string(minor);
    // A patch of 0 is left out: 14, 5, 0 gives "macOS 14.5" and 14, 5, 1 gives "macOS 14.5.1".
    if (patch >= 1) {
        text += '.';
        text += std::to_string(patch);
    }
    return text;
}

std::pair<std::optional<std::string>, std::optional<std::string>> MacAbout::parse(
    std::string_view report)
{
    // With exceptions turned off, malformed text yields a discarded value, which is no object and
    // so gives an empty pair.
    const auto json = nlohmann::json::parse(report, nullptr, false);
    if (!json.is_object())
        return {};
    const auto entries = json.find("SPHardwareDataType");
    if (entries == json.end() || !entries->is_array() || entries->empty())
        return {};
    // One entry of the wrong type rejects the whole report, although only the first entry is used.
    for (const auto &entry : *entries)
        if (!entry.is_object())
            return {};
    const auto &first = entries->front();
    auto chip = hardwareValue(first, "chip_type");
    // The second member is tried only when the first is absent, not text or blank.
    if (!chip)
        chip = hardwareValue(first, "cpu_type");
    return { hardwareValue(first, "machine_name"), std::move(chip) };
}

std::optional<std::string> MacAbout::machineModel(const std::filesystem::path &root)
{
    // Tried in order until one gives a usable name. The paths have no leading slash, because
    // joining an absolute path would replace the root.
    for (const char *file : { "sys/class/dmi/id/product_name", "sys/class/dmi/id/product_family",
             "sys/firmware/devicetree/base/model", "proc/device-tree/model" }) {
        if (auto name = firmwareName(root / file))
            return name;
    }
    return std::nullopt;
}

std::optional<std::string> MacAbout::machineChip(const std::filesystem::path &root)
{
    std::istringstream lines(aboutFileText(root / "proc/cpuinfo"));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The processor table repeats this line for each logical processor; the first one is
        // taken, and a blank value there gives nothing.
        if (UnicodeText::trimmingWhitespace(line.substr(0, colon)) == "model name")
            return nonEmpty(UnicodeText::trimmingWhitespace(line.substr(colon + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> MacAbout::machineSystem(const std::filesystem::path &root)
{
    for (const char *file : { "etc/os-release", "usr/lib/os-release" }) {
        const std::string text = aboutFileText(root / file);
        // The first file with any text decides: if it lacks PRETTY_NAME, the second is not tried.
        if (!text.empty())
            return osReleaseValue(text, "PRETTY_NAME");
    }
    return std::nullopt;
}

std::string MacAbout::symbolName(std::string_view model)
{
    const std::string lower = UnicodeText::lowercased(model);
    // The first rule whose part occurs anywhere in the model wins: "MacBook Pro" is lowered to
    // "macbook pro" and matches "macbook", but not "mac pro". A model no rule matches gets the
    // desktop symbol.
    for (const auto &rule : symbolRules)
        if (lower.find(rule.modelPart) != std::string::npos)
            return std::string(rule.symbol);
    return "desktopcomputer";
}

} // namespace tarnwick
