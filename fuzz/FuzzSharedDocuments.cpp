#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickKit/Documents/SharedToDoList.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

// The family's shared documents, which the sibling apps write.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    (void)SharedCountdowns::fromJSON(json);
    (void)SharedShelf::fromJSON(json);
    (void)SharedStopwatches::fromJSON(json);
    (void)SharedTimers::fromJSON(json);
    (void)SharedToDos::fromJSON(json);
    return 0;
}
