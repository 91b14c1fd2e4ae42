#include <TarnwickKit/Machine/PropertyList.h>
#include <TarnwickKit/Machine/TimeMachine.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Property lists in both forms, XML and binary, and the backup readers over them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (const auto value = PropertyListValue::decode(bytes); value && value->dictionary())
        (void)TimeMachineParse::lastBackup(*value->dictionary());
    (void)TimeMachineParse::status(bytes);
    (void)TimeMachineParse::destinations(bytes);
    return 0;
}
