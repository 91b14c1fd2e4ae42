/*
 * Runs the text helpers over the raw bytes first, since they take any output, and only then tries
 * the bytes as JSON for the two record readers.
 */
#include <TarnwickKit/Developer/ShellCommand.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Stored shell-command records and results, and the output a command prints.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)ShellCommandOutput::trimmed(bytes, ShellCommandOutput::maxBytes / 64);
    (void)ShellCommandOutput::clean(bytes);
    (void)ShellCommandOutput::lastLine(bytes, ShellCommandOutput::resultLineLimit);
    (void)ShellCommandOutput::trimmedHorizontalSpace(bytes);
    // With exceptions turned off, malformed text gives a discarded value to test for, not a throw
    // that would end the run.
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded())
        return 0;
    (void)ShellCommand::fromJSON(json);
    (void)ShellCommandResult::fromJSON(json);
    return 0;
}
