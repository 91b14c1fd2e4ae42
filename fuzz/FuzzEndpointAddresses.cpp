/*
 * Parses the input as an endpoint address under a default policy. Only a parse that yields a
 * string goes on to the check for checkable URLs, while the looser helpers take the raw text
 * whatever the outcome.
 */
#include <TarnwickKit/Developer/EndpointURL.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// An address the user typed or pasted for an endpoint to watch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const EndpointTransportPolicy policy;
    const auto parsed = EndpointURL::parse(text, policy);
    if (const auto *url = std::get_if<std::string>(&parsed)) {
        (void)EndpointURL::isCheckable(*url);
        (void)EndpointURL::displayText(*url);
    }
    (void)EndpointURL::looksLocal(text);
    (void)EndpointURL::displayText(text);
    return 0;
}
