#pragma once

#include <TarnwickPlatform/Support/OnDemandLibrary.h>

#include <string>

namespace tarnwick {

// Whether each codec library opens by `soname` with every function its decoder calls. The
// decoders open theirs by the soname they are built against.
bool gifCodecLoads(const std::string &soname);
bool webpCodecLoads(const std::string &soname);
bool tiffCodecLoads(const std::string &soname);
bool heifCodecLoads(const std::string &soname);

} // namespace tarnwick
