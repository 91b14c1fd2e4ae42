#include <TarnwickKit/Developer/GitRepositoryStatus.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// `git status --porcelain=v2 --branch -z` output, as a repository (anyone's) makes git print it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view output(reinterpret_cast<const char *>(data), size);
    const auto status = tarnwick::RepositoryStatusParser::parse(output);
    (void)status;
    return 0;
}
