#include <TarnwickKit/Photos/PhotoDecoders.h>
#include <TarnwickKit/Photos/PhotoRows.h>

#include <array>
#include <memory>
#include <string>

#include <webp/decode.h>

namespace tarnwick {

namespace {

constexpr std::size_t webpPhotoChunk = 64 * 1024;

struct WebPPhotoDecoderDeleter
{
    void operator()(WebPIDecoder *decoder) const { WebPIDelete(decoder); }
};

struct WebPPhotoConfig
{
    WebPDecoderConfig config {};

    WebPPhotoConfig() { WebPInitDecoderConfig(&config); }
    ~WebPPhotoConfig() { WebPFreeDecBuffer(&config.output); }
    WebPPhotoConfig(const WebPPhotoConfig &) = delete;
    WebPPhotoConfig &operator=(const WebPPhotoConfig &) = delete;
};

// Reads the header's features from the first bytes; the decoder then takes the file a chunk at
// a time, scaling to the thumbnail as it goes.
bool readWebPPhotoFeatures(std::FILE *file, WebPBitstreamFeatures &features, std::string &start)
{
    start.resize(webpPhotoChunk);
    start.resize(std::fread(start.data(), 1, start.size(), file));
    return WebPGetFeatures(reinterpret_cast<const std::uint8_t *>(start.data()), start.size(),
               &features)
        == VP8_STATUS_OK;
}

} // namespace

// Animated files are not decoded: the incremental decoder reads still pictures only.
std::optional<ArtworkImage> decodeWebPPhoto(std::FILE *file, const PhotoSideForSize &side)
{
    std::rewind(file);
    WebPPhotoConfig holder;
    auto &config = holder.config;
    std::string chunk;
    if (!readWebPPhotoFeatures(file, config.input, chunk) || config.input.has_animation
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
        WebPIDecode(nullptr, 0, &config));
    if (!decoder)
        return std::nullopt;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    while (!chunk.empty()) {
        status = WebPIAppend(decoder.get(), reinterpret_cast<const std::uint8_t *>(chunk.data()),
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
