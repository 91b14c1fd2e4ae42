#include <TarnwickBar/Bar/BarItemDropView.h>
#include <TarnwickBar/Bar/BarWaylandDrops.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The list a Wayland program writes when it drops files on the strip: read into URLs and handed
// to an item's drop target, which must be given local file URLs only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace tarnwick;
    const std::string_view list(reinterpret_cast<const char *>(data), size);
    const BarItemDropView target { [](const std::vector<std::string> &urls) {
                                      for (const auto &url : urls) {
                                          if (!url.starts_with("file://"))
                                              std::abort();
                                      }
                                  },
        {} };
    (void)BarWaylandDrops::deliver(target, list);
    return 0;
}
