#include <TarnwickKit/Documents/ClipboardPins.h>
#include <TarnwickKit/Documents/KeepAwake.h>
#include <TarnwickKit/Documents/QuickNote.h>
#include <TarnwickKit/Documents/RecentColours.h>
#include <TarnwickKit/Documents/SharedCountdown.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedShelf.h>
#include <TarnwickKit/Documents/SharedStopwatches.h>
#include <TarnwickKit/Documents/SharedTimers.h>
#include <TarnwickKit/Documents/SharedToDoList.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace tarnwick;

// Write-then-read loses nothing that was read: what the store writes for a value reads back
// into a value whose own writing holds all of it, so a file the family wrote never looks like
// one the store must keep a copy of before rewriting.
template<typename Value> void writeThenRead(const SharedJSON::JSON &json)
{
    const auto value = Value::fromJSON(json);
    if (!value)
        return;
    SharedJSON::JSON written;
    value->toJSON(written);
    // A number the text held as infinite cannot be written: the store refuses that write.
    const auto text = SharedJSON::encode(written);
    if (!text)
        return;
    const auto reread = SharedJSON::parse(*text);
    if (!reread)
        std::abort();
    const auto again = Value::fromJSON(*reread);
    if (!again)
        std::abort();
    SharedJSON::JSON rewritten;
    again->toJSON(rewritten);
    if (!SharedJSON::covers(rewritten, *reread))
        std::abort();
}

} // namespace

// The family's shared documents, which the sibling apps write, read as the store reads them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto json
        = SharedJSON::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!json)
        return 0;
    writeThenRead<SharedCountdowns>(*json);
    writeThenRead<SharedShelf>(*json);
    writeThenRead<SharedStopwatches>(*json);
    writeThenRead<SharedTimers>(*json);
    writeThenRead<SharedToDos>(*json);
    writeThenRead<SharedNotes>(*json);
    writeThenRead<SharedColors>(*json);
    writeThenRead<ClipboardPins>(*json);
    writeThenRead<SharedKeepAwake>(*json);
    return 0;
}
