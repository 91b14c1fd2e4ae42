/*
 * Turns the bytes of an artwork picture into a small upright JPEG, and gets such bytes from a
 * local file or over HTTP. Making a thumbnail runs decoding, shrinking, turning and encoding in
 * that order over plain RGB buffers, with the turn read from the original JPEG bytes. Fetching
 * tries the URL as a local path first and goes to the network only for http and https. Refused
 * input and library errors end as false or an empty optional, and no state is kept between calls.
 */
#include <TarnwickMediaBridge/ArtworkThumbnail.h>

#include <TarnwickKit/Foundation/HexDigits.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>
#include <jpeglib.h>

namespace tarnwick {

namespace {

constexpr int channels = 3;
constexpr unsigned exifMarker = JPEG_APP0 + 1;
constexpr std::uint16_t orientationTag = 0x0112;

// Rows run from the top with no padding, so pixel (x, y) starts at byte (y * width + x) * 3 and
// rgb holds width * height * 3 bytes. The loops below index without checks and rely on this.
struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// libjpeg reports fatal errors by calling this, which must not return.
struct JpegErrors
{
    // Must stay the first member: leaveOnError casts the manager's address to the address of the
    // whole struct.
    jpeg_error_mgr manager {};
    std::jmp_buf jump {};
};

void leaveOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// The setjmp frame holds no object with a destructor: the output lives with the caller.
bool decodeInto(std::string_view jpeg, Pixels &out)
{
    // Zeroed so that the destroy call in the error branch finds a null memory manager, and does
    // nothing, if creation itself fails.
    jpeg_decompress_struct info {};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    // Returns 0 when first passed and 1 after leaveOnError jumps back. It has to be set before the
    // first libjpeg call that can fail, or the jump would have no valid target.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    // Reading the header allocates no picture memory, so the limits are checked here, before the
    // resize below takes three bytes for each output pixel.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK
        || info.image_width > ArtworkThumbnail::maximumSide || info.image_height > ArtworkThumbnail::maximumSide
        || static_cast<long long>(info.image_width) * info.image_height > ArtworkThumbnail::maximumPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Fixes the output at three bytes a pixel whatever the file stores, which the row size below
    // counts on.
    info.out_color_space = JCS_RGB;
    // Let the decoder shrink by a power of two while the result stays at least the thumbnail.
    const unsigned longer = std::max(info.image_width, info.image_height);
    // A longer side of 3000 goes to 1/8, since 3000 / 8 = 375 is still at least 360; a side of
    // 1000 stops at 1/2, since 1000 / 4 = 250 would be too small. scaledToFit does the rest.
    info.scale_num = 1;
    info.scale_denom = 1;
    while (info.scale_denom < 8 && longer / (info.scale_denom * 2) >= ArtworkThumbnail::longestSide)
        info.scale_denom *= 2;
    jpeg_start_decompress(&info);
    // The output size is known only after jpeg_start_decompress has applied the scale.
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * channels);
    while (info.output_scanline < info.output_height) {
        // output_scanline moves on as rows are read, so each pass writes straight into the next
        // free row of the caller's buffer.
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(out.width) * channels;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out.width > 0 && out.height > 0;
}

// Writes the pixels as a JPEG into `out`, using the same setjmp arrangement as decodeInto. `out`
// is assigned only after compression has finished, so a libjpeg error leaves it as it was.
bool encodeInto(const Pixels &pixels, std::string &out)
{
    jpeg_compress_struct info {};
    JpegErrors errors;
    // jpeg_mem_dest allocates this buffer and leaves it to the caller, so both the error branch
    // and the normal end free it; destroying the compressor does not.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(pixels.width);
    info.image_height = static_cast<JDIMENSION>(pixels.height);
    info.input_components = channels;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after because
    // the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, ArtworkThumbnail::quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto *row = const_cast<JSAMPLE *>(pixels.rgb.data() + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(pixels.width) * channels);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(reinterpret_cast<const char *>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return !out.empty();
}

// Box-averaged so that the longer side is at most the thumbnail's.
Pixels scaledToFit(const Pixels &source)
{
    const int longer = std::max(source.width, source.height);
    // Smaller pictures are never enlarged.
    if (longer <= ArtworkThumbnail::longestSide)
        return source;
    const double factor = static_cast<double>(ArtworkThumbnail::longestSide) / longer;
    Pixels out;
    // Rounded to the nearest pixel and kept at 1 or more, so a very thin picture does not vanish:
    // 1000 by 1 gives 360 by 1, not 360 by 0.
    out.width = std::max(1, static_cast<int>(source.width * factor + 0.5));
    out.height = std::max(1, static_cast<int>(source.height * factor + 0.5));
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * channels);
    for (int y = 0; y < out.height; ++y) {
        // Each output row averages the source rows from top up to, but not including, bottom. With
        // 500 rows shrunk to 180, row 0 takes rows 0 and 1, and row 1 takes rows 2 to 4. The max
        // keeps at least one row, so count is never zero.
        const int top = y * source.height / out.height;
        const int bottom = std::max(top + 1, (y + 1) * source.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const int left = x * source.width / out.width;
            const int right = std::max(left + 1, (x + 1) * source.width / out.width);
            for (int c = 0; c < channels; ++c) {
                long sum = 0;
                for (int sy = top; sy < bottom; ++sy) {
                    for (int sx = left; sx < right; ++sx)
                        sum += source.rgb[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(source.width) + static_cast<std::size_t>(sx)) * channels + static_cast<std::size_t>(c)];
                }
                const long count = static_cast<long>(bottom - top) * (right - left);
                // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2)
                // / 4 = 2 instead of 1.
                out.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * channels + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return out;
}

// Where the stored pixel at (x, y) goes when the picture is turned upright.
Pixels upright(const Pixels &source, int orientation)
{
    // 1 means already upright, and values outside 1 to 8 are treated the same way.
    if (orientation < 2 || orientation > 8)
        return source;
    // Orientations 5 to 8 involve a quarter turn, so width and height change places.
    const bool swapsSides = orientation >= 5;
    Pixels out;
    out.width = swapsSides ? source.height : source.width;
    out.height = swapsSides ? source.width : source.height;
    out.rgb.resize(source.rgb.size());
    const int w = source.width;
    const int h = source.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int tx = x;
            int ty = y;
            // For orientation 6 and a source 4 wide and 3 high, the output is 3 wide and the top
            // left pixel (0, 0) lands at (2, 0), the top right: a quarter turn clockwise.
            switch (orientation) {
            case 2: tx = w - 1 - x; break;
            case 3: tx = w - 1 - x; ty = h - 1 - y; break;
            case 4: ty = h - 1 - y; break;
            case 5: tx = y; ty = x; break;
            case 6: tx = h - 1 - y; ty = x; break;
            case 7: tx = h - 1 - y; ty = w - 1 - x; break;
            case 8: tx = y; ty = w - 1 - x; break;
            default: break;
            }
            const auto from = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * channels;
            const auto to = (static_cast<std::size_t>(ty) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(tx)) * channels;
            std::copy_n(source.rgb.begin() + static_cast<long>(from), channels, out.rgb.begin() + static_cast<long>(to));
        }
    }
    return out;
}

// Checks no bounds: the caller makes sure that at + 1 lies inside the data.
std::uint16_t read16(std::string_view data, std::size_t at, bool littleEndian)
{
    const auto a = static_cast<std::uint8_t>(data[at]);
    const auto b = static_cast<std::uint8_t>(data[at + 1]);
    return littleEndian ? static_cast<std::uint16_t>(a | (b << 8)) : static_cast<std::uint16_t>((a << 8) | b);
}

// Built from two 16-bit halves, whose places depend on the byte order. The little-endian bytes 08
// 00 00 00 give high 0 and low 8, so 8. The caller vouches for four readable bytes.
std::uint32_t read32(std::string_view data, std::size_t at, bool littleEndian)
{
    const std::uint32_t high = read16(data, at + (littleEndian ? 2 : 0), littleEndian);
    const std::uint32_t low = read16(data, at + (littleEndian ? 0 : 2), littleEndian);
    return (high << 16) | low;
}

// The orientation entry of IFD0 in an Exif segment's TIFF data.
int orientationInTiff(std::string_view tiff)
{
    if (tiff.size() < 8 || (tiff.substr(0, 2) != "II" && tiff.substr(0, 2) != "MM"))
        return 1;
    const bool little = tiff[0] == 'I';
    // The offset comes from the file and counts from the start of the TIFF data, so it is checked
    // before anything is read there.
    const std::size_t ifd = read32(tiff, 4, little);
    if (ifd + 2 > tiff.size())
        return 1;
    const std::size_t count = read16(tiff, ifd, little);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries are 12 bytes long and follow the two-byte count. The count is also the file's
        // word, hence the bounds check for each entry.
        const std::size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > tiff.size())
            return 1;
        if (read16(tiff, entry, little) == orientationTag) {
            // A 16-bit value sits at the start of the entry's value field in either byte order, so
            // reading two bytes at offset 8 works for both.
            const int value = read16(tiff, entry + 8, little);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// Called by libcurl for each piece of the body. Returning less than it was given makes the
// transfer fail, so an oversized body ends the download instead of being cut short.
std::size_t appendToLimit(char *data, std::size_t size, std::size_t count, void *userdata)
{
    auto &body = *static_cast<std::string *>(userdata);
    const std::size_t length = size * count;
    if (body.size() + length > ArtworkFetch::sizeLimit)
        return 0;
    body.append(data, length);
    return length;
}

std::optional<std::string> download(const std::string &url)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, ArtworkFetch::redirectLimit);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, ArtworkFetch::timeLimitSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ArtworkFetch::connectTimeLimitSeconds);
    // Refuses early when the size is announced; appendToLimit covers bodies whose size is not
    // known beforehand.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ArtworkFetch::sizeLimit));
    // Keeps libcurl from using signals for its time limits, which matters in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above a failure, so an error page is not taken for a picture.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToLimit);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || body.empty())
        return std::nullopt;
    return body;
}

// The player names the file: it is opened without blocking, so a FIFO there cannot hang the
// bridge, and read only when it is a regular file within the size limit.
std::optional<std::string> readLocalFile(const std::string &path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0)
        return std::nullopt;
    std::string bytes;
    struct stat status
    {
    };
    // The open descriptor is examined, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    bool readable = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode)
        && static_cast<std::uint64_t>(status.st_size) <= ArtworkFetch::sizeLimit;
    char buffer[65536];
    while (readable) {
        const ssize_t count = ::read(file, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Zero is the end of the file and keeps what was read; a negative count is a read
            // error and discards it.
            readable = count == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        // Checked again while reading because the file may grow after fstat.
        readable = bytes.size() <= ArtworkFetch::sizeLimit;
    }
    ::close(file);
    return readable && !bytes.empty() ? std::optional(bytes) : std::nullopt;
}

} // namespace

namespace ArtworkThumbnail {

int orientation(std::string_view jpeg)
{
    // Walk the markers up to the first scan; an Exif APP1 holds "Exif\0\0" and TIFF data.
    std::size_t at = 2;
    if (jpeg.size() < 4 || static_cast<std::uint8_t>(jpeg[0]) != 0xFF || static_cast<std::uint8_t>(jpeg[1]) != 0xD8)
        return 1;
    while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        // The length counts its own two bytes but not the marker's two, so the payload is length -
        // 2 bytes from at + 4, and the next marker is 2 + length further on: from 2 with length
        // 16, at 20.
        const std::size_t length = read16(jpeg, at + 2, false);
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size())
            return 1;
        const auto segment = jpeg.substr(at + 4, length - 2);
        // The explicit length 6 keeps the two zero bytes, at which a plain literal would end.
        // Other APP1 segments fail this test and the walk goes on.
        if (marker == exifMarker && segment.substr(0, 6) == std::string_view("Exif\0\0", 6))
            return orientationInTiff(segment.substr(6));
        at += 2 + length;
    }
    return 1;
}

std::optional<std::string> make(std::string_view jpeg)
{
    Pixels decoded;
    if (!decodeInto(jpeg, decoded))
        return std::nullopt;
    std::string out;
    // Shrinking first leaves fewer pixels to turn, and turning does not change the longer side.
    // The new JPEG carries no Exif segment, so a viewer will not turn it again.
    if (!encodeInto(upright(scaledToFit(decoded), orientation(jpeg)), out))
        return std::nullopt;
    return out;
}

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // A short last group is filled with zero bits, and its missing characters become '='. The
        // single byte "M" gives left = 1, so two characters and two signs: "TQ==".
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < left ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text.push_back(k <= left ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return text;
}

} // namespace ArtworkThumbnail

namespace ArtworkFetch {

std::optional<std::string> localPath(std::string_view url)
{
    std::string_view rest;
    // Both cuts keep the slash that begins the path.
    if (url.starts_with("file:///"))
        rest = url.substr(7);
    else if (url.starts_with("file://localhost/"))
        rest = url.substr(16);
    else
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // An escape needs two hex digits after the sign: "%20" gives 2 * 16 + 0 = 32, a space.
            // A cut-off or malformed one refuses the whole URL.
            const int high = i + 2 < rest.size() ? hexDigitValue(rest[i + 1]) : -1;
            const int low = high >= 0 ? hexDigitValue(rest[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            path.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A "%00" would end the path early once it is passed to open as a C string, naming a different
    // file.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::optional<std::string> bytes(const std::string &url)
{
    if (const auto path = localPath(url))
        return readLocalFile(*path);
    // A file URL that localPath refused also gets here, matches neither prefix and gives nothing.
    // The prefixes are matched in lower case only.
    if (url.starts_with("http://") || url.starts_with("https://"))
        return download(url);
    return std::nullopt;
}

} // namespace ArtworkFetch

} // namespace tarnwick
