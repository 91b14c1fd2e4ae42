#include <TarnwickKit/Photos/PhotoCodecLibrary.h>
#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <array>
#include <memory>
#include <string>

#include <webp/decode.h>

namespace tarnwick {

namespace {

constexpr std::size_t webpPhotoChunk = 64 * 1024;

// The ABI of the libwebp headers this decoder is built with.
constexpr const char *webpSoname = "libwebp.so.7";

// The headers' WebPInitDecoderConfig and WebPGetFeatures are inline calls of the versioned
// functions the library exports; they are called with the headers' ABI version.
#define TARNWICK_WEBP_FUNCTIONS(X)                              \
    X(initDecoderConfigInternal, WebPInitDecoderConfigInternal) \
    X(getFeaturesInternal, WebPGetFeaturesInternal)             \
    X(incrementalDecode, WebPIDecode)                           \
    X(incrementalAppend, WebPIAppend)                           \
    X(incrementalDelete, WebPIDelete)                           \
    X(freeDecBuffer, WebPFreeDecBuffer)

struct WebPCalls
{
    TARNWICK_ON_DEMAND_TABLE(TARNWICK_WEBP_FUNCTIONS)
};

struct WebPPhotoDecoderDeleter
{
    const WebPCalls &libwebp;

    void operator()(WebPIDecoder *decoder) const { libwebp.incrementalDelete(decoder); }
};

// The configuration is zero, its output buffer empty, when the library refuses the headers' ABI.
struct WebPPhotoConfig
{
    const WebPCalls &libwebp;
    WebPDecoderConfig config {};
    bool initialised = libwebp.initDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION) != 0;

    explicit WebPPhotoConfig(const WebPCalls &calls)
        : libwebp(calls)
    {
    }
    ~WebPPhotoConfig() { libwebp.freeDecBuffer(&config.output); }
    WebPPhotoConfig(const WebPPhotoConfig &) = delete;
    WebPPhotoConfig &operator=(const WebPPhotoConfig &) = delete;
};

// Reads the header's features from the first bytes; the decoder then takes the file a chunk at
// a time, scaling to the thumbnail as it goes.
bool readWebPPhotoFeatures(const WebPCalls &libwebp, std::FILE *file,
    WebPBitstreamFeatures &features, std::string &start)
{
    start.resize(webpPhotoChunk);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    return libwebp.getFeaturesInternal(reinterpret_cast<const std::uint8_t *>(start.data()),
               start.size(), &features, WEBP_DECODER_ABI_VERSION)
        == VP8_STATUS_OK;
}

} // namespace

bool webpCodecLoads(const std::string &soname)
{
    return OnDemandCalls<WebPCalls>(soname).calls() != nullptr;
}

// Animated files are not decoded: the incremental decoder reads still pictures only.
std::optional<ArtworkImage> decodeWebPPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    const auto *calls = OnDemandCalls<WebPCalls>::shared(webpSoname);
    if (!calls)
        return std::nullopt;
    const auto &libwebp = *calls;
    std::rewind(file);
    WebPPhotoConfig holder(libwebp);
    auto &config = holder.config;
    std::string chunk;
    if (!holder.initialised || !readWebPPhotoFeatures(libwebp, file, config.input, chunk)
        || config.input.has_animation
        || !photoFitsLimits(config.input.width, config.input.height))
        return std::nullopt;
    const int width = config.input.width;
    const int height = config.input.height;
    const int largestSide = side({ width, height });
    const int longer = std::max(width, height);
    config.options.use_scaling = 1;
    config.options.scaled_width = photoThumbnailSide(width, longer, largestSide);
    config.options.scaled_height = photoThumbnailSide(height, longer, largestSide);
    config.output.colorspace = MODE_RGBA;
    const std::unique_ptr<WebPIDecoder, WebPPhotoDecoderDeleter> decoder(
        libwebp.incrementalDecode(nullptr, 0, &config), WebPPhotoDecoderDeleter { libwebp });
    if (!decoder)
        return std::nullopt;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    while (!chunk.empty()) {
        status = libwebp.incrementalAppend(decoder.get(), reinterpret_cast<const std::uint8_t *>(chunk.data()),
            chunk.size());
        if (status != VP8_STATUS_SUSPENDED)
            break;
        chunk.resize(webpPhotoChunk);
        chunk.resize(std::fread(chunk.data(), 1, chunk.size(), file));
    }
    if (status != VP8_STATUS_OK)
        return std::nullopt;
    const auto &output = config.output.u.RGBA;
    PhotoRows rows(config.output.width, config.output.height, largestSide);
    for (int y = 0; y < config.output.height; ++y) {
        std::copy_n(output.rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(output.stride),
            static_cast<std::size_t>(config.output.width) * 4, rows.row());
        rows.commitRow();
    }
    return rows.finish(1);
}

} // namespace tarnwick
