#pragma once

#include <string_view>

namespace tarnwick {

// The family's dawn landscape as SVG text: a sky, stars, a low sun's glow and five hills with
// mist between them. The image made from it belongs to the interface kit.
namespace TarnwickDawn {

// The document, made once per process.
std::string_view svg();

} // namespace TarnwickDawn

} // namespace tarnwick
