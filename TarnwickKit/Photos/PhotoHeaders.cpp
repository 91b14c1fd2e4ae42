/*
 * Finds a picture's format and, where possible, its size from the first bytes of a file, without
 * running a decoder. Each format has a walker that gives nothing when the signature is not its
 * own, and the first walker to answer wins. A recognised file may still come back without a size
 * when the bytes end too early or a later part is damaged. The walkers read through one
 * bounds-checked view, so offsets taken from the file can be tried without checking them first.
 * The limit check and the window reader at the end serve the callers and the decoders.
 */
#include <TarnwickKit/Photos/PhotoHeaders.h>

#include <TarnwickKit/NowPlaying/Artwork.h>

#include <array>
#include <vector>

namespace tarnwick {

namespace {

// Bounds-checked reads over the header's bytes; every read past the end gives nothing.
class HeaderBytes
{
public:
    // Keeps a view and no copy: the bytes must outlive this object.
    explicit HeaderBytes(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t size() const { return m_bytes.size(); }

    // Compares by subtraction because `at + length` could wrap around for a huge offset. With 10
    // bytes, `at` 8 and `length` 4, it finds 4 > 2 and refuses.
    bool has(std::size_t at, std::size_t length) const
    {
        return at <= m_bytes.size() && length <= m_bytes.size() - at;
    }

    bool matches(std::size_t at, std::string_view text) const
    {
        return has(at, text.size()) && m_bytes.substr(at, text.size()) == text;
    }

    // Most significant byte first: 00 00 01 2C gives 300. `length` may be at most 8, the bytes the
    // result can hold.
    std::optional<std::uint64_t> big(std::size_t at, int length) const
    {
        if (!has(at, static_cast<std::size_t>(length)))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int index = 0; index < length; ++index)
            value = (value << 8) | byte(at + static_cast<std::size_t>(index));
        return value;
    }

    // Walks from the last byte to the first, so 2C 01 gives 300.
    std::optional<std::uint64_t> little(std::size_t at, int length) const
    {
        if (!has(at, static_cast<std::size_t>(length)))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int index = length - 1; index >= 0; --index)
            value = (value << 8) | byte(at + static_cast<std::size_t>(index));
        return value;
    }

    std::optional<std::uint64_t> read(std::size_t at, int length, bool bigEndian) const
    {
        return bigEndian ? big(at, length) : little(at, length);
    }

    // Unchecked: only where `has(at, 1)` holds.
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(m_bytes[at]); }

private:
    std::string_view m_bytes;
};

// One missing side drops the whole size but keeps the format. Zero sides pass through here and are
// refused by `photoFitsLimits`.
PhotoHeader headerOf(PhotoFormat format, std::optional<std::uint64_t> width,
    std::optional<std::uint64_t> height)
{
    if (!width || !height)
        return { format, std::nullopt };
    return { format,
        PhotoDimensions { static_cast<std::int64_t>(*width), static_cast<std::int64_t>(*height) } };
}

std::optional<PhotoHeader> pngHeader(const HeaderBytes &bytes)
{
    // After the 8-byte signature come the chunk's length and its type at 12, so the width starts
    // at 16 and the height at 20. IHDR must be the first chunk.
    if (!bytes.matches(0, std::string_view("\x89PNG\r\n\x1a\n", 8)) || !bytes.matches(12, "IHDR")
        || !bytes.has(16, 8))
        return std::nullopt;
    return headerOf(PhotoFormat::png, bytes.big(16, 4), bytes.big(20, 4));
}

// The frame header (SOF0 to SOF15, less DHT, JPG and DAC) holds the size.
bool isJPEGFrameMarker(unsigned marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The size is in the frame header; a file whose frame header lies past the bytes read still
// names its format, and the decoder's own header check decides.
std::optional<PhotoHeader> jpegHeader(const HeaderBytes &bytes)
{
    if (!bytes.has(0, 3) || bytes.byte(0) != 0xFF || bytes.byte(1) != 0xD8 || bytes.byte(2) != 0xFF)
        return std::nullopt;
    const PhotoHeader unsized { PhotoFormat::jpeg, std::nullopt };
    // Starts at the third byte, the 0xFF already checked above, which opens the first marker after
    // the start of the image.
    std::size_t at = 2;
    // Four bytes are a marker and its length, so the reads of both below cannot fail.
    while (bytes.has(at, 4)) {
        if (bytes.byte(at) != 0xFF)
            return unsized;
        const unsigned marker = bytes.byte(at + 1);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        // These markers stand alone, with no length after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The image ends or its compressed data begins, and no frame header came before.
        if (marker == 0xD9 || marker == 0xDA)
            return unsized;
        if (isJPEGFrameMarker(marker)) {
            if (!bytes.has(at, 9))
                return unsized;
            // After the marker, the length and one byte of precision, the height comes first at 5
            // and the width at 7.
            return headerOf(PhotoFormat::jpeg, bytes.big(at + 7, 2), bytes.big(at + 5, 2));
        }
        // The length counts its own two bytes, so less than 2 is damage. A segment at 2 with
        // length 16 puts the next marker at 2 + 2 + 16 = 20.
        const auto length = *bytes.big(at + 2, 2);
        if (length < 2)
            return unsized;
        at += 2 + length;
    }
    return unsized;
}

// The logical screen: the canvas every frame is placed on.
std::optional<PhotoHeader> gifHeader(const HeaderBytes &bytes)
{
    if ((!bytes.matches(0, "GIF87a") && !bytes.matches(0, "GIF89a")) || !bytes.has(6, 4))
        return std::nullopt;
    return headerOf(PhotoFormat::gif, bytes.little(6, 2), bytes.little(8, 2));
}

// The first chunk of a RIFF WEBP file: lossy, lossless, or the extended header's canvas.
std::optional<PhotoHeader> webpHeader(const HeaderBytes &bytes)
{
    if (!bytes.matches(0, "RIFF") || !bytes.matches(8, "WEBP"))
        return std::nullopt;
    // The chunk's data follows the 12-byte RIFF header and the chunk's own 8 bytes of type and
    // size.
    constexpr std::size_t data = 20;
    if (bytes.matches(12, "VP8 ")) {
        // Lossy data opens with a 3-byte frame tag and then this start code. Each side is 14 bits;
        // the two bits above are a scaling hint and are masked off.
        if (!bytes.matches(data + 3, "\x9d\x01\x2a") || !bytes.has(data + 6, 4))
            return std::nullopt;
        return headerOf(PhotoFormat::webp, *bytes.little(data + 6, 2) & 0x3FFF,
            *bytes.little(data + 8, 2) & 0x3FFF);
    }
    if (bytes.matches(12, "VP8L")) {
        if (!bytes.has(data, 5) || bytes.byte(data) != 0x2F)
            return std::nullopt;
        // Two 14-bit fields packed from the lowest bit, each holding the side less one: a 300 by
        // 200 picture stores 299 and 199.
        const auto bits = *bytes.little(data + 1, 4);
        return headerOf(PhotoFormat::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (bytes.matches(12, "VP8X")) {
        if (!bytes.has(data, 10))
            return std::nullopt;
        // The canvas sides follow four bytes of flags and reserved space, three bytes each and
        // less one: 1F 03 00 is 799, so 800 pixels.
        return headerOf(PhotoFormat::webp, *bytes.little(data + 4, 3) + 1,
            *bytes.little(data + 7, 3) + 1);
    }
    return std::nullopt;
}

// Classic TIFF: the first directory's ImageWidth and ImageLength, SHORT or LONG.
std::optional<PhotoHeader> tiffHeader(const HeaderBytes &bytes)
{
    // The length is given because the signature holds a zero byte, where a plain C string would
    // end.
    const bool bigEndian = bytes.matches(0, std::string_view("MM\0*", 4));
    if (!bigEndian && !bytes.matches(0, std::string_view("II*\0", 4)))
        return std::nullopt;
    constexpr unsigned widthTag = 256;
    constexpr unsigned heightTag = 257;
    constexpr unsigned shortType = 3;
    constexpr unsigned longType = 4;
    constexpr std::size_t entryLength = 12;
    // The directory's offset counts from the start of the file and may point past the bytes read;
    // the file is then known as TIFF without a size.
    const auto directory = bytes.read(4, 4, bigEndian);
    const auto count = directory ? bytes.read(*directory, 2, bigEndian) : std::nullopt;
    if (!count)
        return PhotoHeader { PhotoFormat::tiff, std::nullopt };
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    for (std::uint64_t index = 0; index < *count; ++index) {
        // Entries follow the two-byte count: with the directory at 8 they start at 10, 22, 34.
        const std::size_t entry = *directory + 2 + index * entryLength;
        // Sides found before the cut are kept, and `headerOf` drops the size if one is missing.
        if (!bytes.has(entry, entryLength))
            break;
        const auto tag = *bytes.read(entry, 2, bigEndian);
        const auto type = *bytes.read(entry + 2, 2, bigEndian);
        if ((tag != widthTag && tag != heightTag) || (type != shortType && type != longType))
            continue;
        // A value this small sits in the entry itself. A SHORT fills the first two of the four
        // bytes in either byte order, so reading four would give a wrong number in big-endian
        // files.
        const auto value = bytes.read(entry + 8, type == shortType ? 2 : 4, bigEndian);
        (tag == widthTag ? width : height) = value;
    }
    return headerOf(PhotoFormat::tiff, width, height);
}

// ISO base media boxes: a size, a four-letter type, and the body.
struct HEIFBox
{
    // A view into the caller's bytes, valid only as long as they are.
    std::string_view type;
    // Both offsets count from the start of the file; `end` is one past the box's last byte.
    std::size_t body = 0;
    std::size_t end = 0;
};

// Reads the box at `at`, which must not lie past `limit`, the end of its parent. `text` is the
// same bytes as `bytes`, needed to take the type as a view.
std::optional<HEIFBox> heifBox(const HeaderBytes &bytes, std::string_view text, std::size_t at,
    std::size_t limit)
{
    const auto size = bytes.big(at, 4);
    if (!size || !bytes.has(at, 8))
        return std::nullopt;
    std::size_t body = at + 8;
    std::uint64_t length = *size;
    // A size of 1 means that the real size follows in 8 bytes, making the header 16 bytes long; a
    // size of 0 means that the box runs to the end of its parent.
    if (length == 1) {
        const auto large = bytes.big(at + 8, 8);
        if (!large)
            return std::nullopt;
        length = *large;
        body += 8;
    } else if (length == 0) {
        length = limit - at;
    }
    // The box must hold its own header and stay inside its parent. The first test also ensures
    // that `end` lies past `at`, without which the loops over boxes might never finish. At file
    // level the limit is the end of the window, so a box reaching further is refused.
    if (length < body - at || length > limit - at)
        return std::nullopt;
    return HEIFBox { text.substr(at + 4, 4), body, at + static_cast<std::size_t>(length) };
}

// The first child box of `type` in [from, to).
std::optional<HEIFBox> heifChild(const HeaderBytes &bytes, std::string_view text,
    std::size_t from, std::size_t to, std::string_view type)
{
    for (std::size_t at = from; at < to;) {
        const auto box = heifBox(bytes, text, at, to);
        // Past a damaged box the start of the next is unknown, so the search ends.
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        at = box->end;
    }
    return std::nullopt;
}

bool isHEIFBrand(std::string_view brand)
{
    constexpr std::array brands { "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1" };
    for (const char *known : brands) {
        if (brand == known)
            return true;
    }
    return false;
}

bool hasHEIFBrand(const HeaderBytes &bytes, std::string_view text, const HEIFBox &ftyp)
{
    // The body opens with the main brand and a minor version, four bytes each.
    if (ftyp.end < ftyp.body + 8)
        return false;
    if (isHEIFBrand(text.substr(ftyp.body, 4)))
        return true;
    // Compatible brands fill the rest: in a 24-byte box at 0 the body is at 8 and they stand at 16
    // and 20.
    for (std::size_t at = ftyp.body + 8; bytes.has(at, 4) && at + 4 <= ftyp.end; at += 4) {
        if (isHEIFBrand(text.substr(at, 4)))
            return true;
    }
    return false;
}

// Four bytes of version and flags come before the width and height. A box shorter than 12 bytes is
// refused, as its numbers would belong to whatever follows it.
std::optional<PhotoDimensions> heifExtent(const HeaderBytes &bytes, const HEIFBox &ispe)
{
    const auto width = bytes.big(ispe.body + 4, 4);
    const auto height = bytes.big(ispe.body + 8, 4);
    if (!width || !height || ispe.body + 12 > ispe.end)
        return std::nullopt;
    return PhotoDimensions { static_cast<std::int64_t>(*width), static_cast<std::int64_t>(*height) };
}

// The properties of `ipco` in order: index 1 is the first.
std::vector<HEIFBox> heifProperties(const HeaderBytes &bytes, std::string_view text, const HEIFBox &ipco)
{
    std::vector<HEIFBox> properties;
    for (std::size_t at = ipco.body; at < ipco.end;) {
        const auto box = heifBox(bytes, text, at, ipco.end);
        // Keeps the properties before the damage; their indices are still right because the list
        // is only cut at its end.
        if (!box)
            break;
        properties.push_back(*box);
        at = box->end;
    }
    return properties;
}

// The extent of the primary item: `pitm` names it, `ipma` lists its properties in `ipco`.
std::optional<PhotoDimensions> heifPrimaryExtent(const HeaderBytes &bytes, std::string_view text,
    const HEIFBox &meta)
{
    const std::size_t children = meta.body + 4; // a full box: version and flags first
    const auto pitm = heifChild(bytes, text, children, meta.end, "pitm");
    const auto iprp = heifChild(bytes, text, children, meta.end, "iprp");
    if (!pitm || !iprp)
        return std::nullopt;
    // A full box: its version says how wide the item's id is.
    const auto version = bytes.big(pitm->body, 1);
    // A missing version also lands on 4 here, but then `primary` below stays empty.
    const int idWidth = version == 0 ? 2 : 4;
    const auto primary = version && pitm->body + 4 + idWidth <= pitm->end
        ? bytes.big(pitm->body + 4, idWidth)
        : std::nullopt;
    const auto ipco = heifChild(bytes, text, iprp->body, iprp->end, "ipco");
    const auto ipma = heifChild(bytes, text, iprp->body, iprp->end, "ipma");
    // The 8 bytes are the version, the flags and the entry count, which the unchecked reads below
    // depend on.
    if (!primary || !ipco || !ipma || !bytes.has(ipma->body, 8))
        return std::nullopt;
    const auto properties = heifProperties(bytes, text, *ipco);
    // The version sets the width of the item ids, and the lowest flag bit sets the width of the
    // property indices.
    const bool wideItems = bytes.byte(ipma->body) >= 1;
    const bool wideIndices = (bytes.byte(ipma->body + 3) & 1) != 0;
    const auto entries = *bytes.big(ipma->body + 4, 4);
    std::size_t at = ipma->body + 8;
    // The count comes from the file and may be huge, so the end of the box also stops the walk.
    for (std::uint64_t entry = 0; entry < entries && at < ipma->end; ++entry) {
        const auto item = bytes.big(at, wideItems ? 4 : 2);
        at += wideItems ? 4 : 2;
        if (!item || !bytes.has(at, 1))
            return std::nullopt;
        const unsigned associations = bytes.byte(at++);
        for (unsigned association = 0; association < associations; ++association) {
            const auto value = bytes.big(at, wideIndices ? 2 : 1);
            at += wideIndices ? 2 : 1;
            if (!value)
                return std::nullopt;
            // Other items' associations are still read one by one, because the next entry starts
            // only after them.
            if (*item != *primary)
                continue;
            // The top bit marks a property as essential and is not part of the index: 0x82 means
            // property 2. Index 0 stands for no property.
            const auto index = *value & (wideIndices ? 0x7FFF : 0x7F);
            if (index >= 1 && index <= properties.size() && properties[index - 1].type == "ispe")
                return heifExtent(bytes, properties[index - 1]);
        }
    }
    return std::nullopt;
}

std::optional<PhotoHeader> heifHeader(const HeaderBytes &bytes, std::string_view text)
{
    if (!bytes.matches(4, "ftyp"))
        return std::nullopt;
    // The brands decide, since other ISO media files open with `ftyp` too.
    const auto ftyp = heifBox(bytes, text, 0, bytes.size());
    if (!ftyp || !hasHEIFBrand(bytes, text, *ftyp))
        return std::nullopt;
    PhotoHeader header { PhotoFormat::heif, std::nullopt };
    // Without a readable `meta` box in the window the file still counts as HEIF, only without a
    // size.
    if (const auto meta = heifChild(bytes, text, ftyp->end, bytes.size(), "meta"))
        header.size = heifPrimaryExtent(bytes, text, *meta);
    return header;
}

} // namespace

std::optional<PhotoHeader> readPhotoHeader(std::string_view bytes)
{
    const HeaderBytes header(bytes);
    // The signatures of these five exclude one another, so their order does not change the answer.
    // HEIF stands apart because its walker also takes the raw text.
    for (const auto &walk : { pngHeader, jpegHeader, gifHeader, webpHeader, tiffHeader }) {
        if (auto found = walk(header))
            return found;
    }
    return heifHeader(header, bytes);
}

// The sides are checked before they are multiplied: two 32-bit sides of 4294967295 from a damaged
// header would overflow the product.
bool photoFitsLimits(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= maximumArtworkSide && height <= maximumArtworkSide
        && width * height <= maximumArtworkPixels;
}

std::string readPhotoHeaderWindow(std::FILE *file)
{
    // Filled to full size first to give `fread` room, then cut to what was read; an empty file
    // gives an empty string. The file is left after the window, so a decoder has to rewind it.
    std::string window(photoHeaderWindow, '\0');
    std::rewind(file);
    window.resize(std::fread(window.data(), 1, window.size(), file));
    return window;
}

} // namespace tarnwick
