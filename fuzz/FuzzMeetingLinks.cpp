#include <TarnwickKit/Calendar/MeetingLink.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Calendar text (titles, places, notes, addresses) searched for a meeting link.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto split = text.size() / 3;
    (void)AgendaCall::detect({ text.substr(0, split), std::nullopt, text.substr(split) });
    (void)AgendaCall::unwrap(text);
    (void)AgendaCall::serviceFor(text);
    return 0;
}
