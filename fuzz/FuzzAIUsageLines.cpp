#include <TarnwickKit/AIUsage/AIUsageJSON.h>
#include <TarnwickKit/AIUsage/ClaudeTranscriptCounter.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// One line of an AI tool's transcript: the JSON cursor, the Claude reply line and the times
// and numbers read from such lines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    AIUsageJSONCursor members(line);
    if (members.enterObject()) {
        do {
            const auto key = members.readKey();
            if (!key || !members.skipValue())
                break;
        } while (members.nextMember());
    }
    AIUsageJSONCursor whole(line);
    (void)whole.skipValue();
    AIUsageJSONCursor usage(line);
    (void)AIUsageClaudeCounter::usageTokens(usage);
    (void)AIUsageClaudeCounter::parseLine(line);
    (void)AIUsageJSON::seconds(line);
    (void)AIUsageJSON::decimal(line);
    return 0;
}
