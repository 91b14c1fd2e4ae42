#pragma once

#include <string>

namespace tarnwick::test {

// A progressive JPEG of flat grey, `width` by `height`, written by libjpeg with its standard
// ten-scan script, whose last scan is then repeated `extraScans` more times, as a hostile file
// would.
std::string progressiveJPEG(int width, int height, int extraScans = 0);

} // namespace tarnwick::test
