#include <Support/ProgressiveJPEG.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace tarnwick::test {

namespace {

std::string encodedProgressive(int width, int height)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Flat: each refinement scan is a few bytes, so a repeated one costs the file little and the
    // decoder a pass over every block.
    const std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = { const_cast<JSAMPLE *>(row.data()) };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char *>(buffer), size);
    std::free(buffer);
    return bytes;
}

} // namespace

std::string progressiveJPEG(int width, int height, int extraScans)
{
    auto bytes = encodedProgressive(width, height);
    // The last scan runs from its start-of-scan marker to the end-of-image marker; the Huffman
    // tables it uses stay defined for its copies.
    const auto lastScan = bytes.rfind("\xFF\xDA");
    const auto end = bytes.size() - 2;
    const auto scan = bytes.substr(lastScan, end - lastScan);
    std::string repeated;
    repeated.reserve(scan.size() * static_cast<std::size_t>(extraScans));
    for (int copy = 0; copy < extraScans; ++copy)
        repeated += scan;
    bytes.insert(end, repeated);
    return bytes;
}

} // namespace tarnwick::test
