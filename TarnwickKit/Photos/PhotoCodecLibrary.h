#pragma once

#include <TarnwickPlatform/OnDemandLibrary.h>

#include <string>
#include <utility>

namespace tarnwick {

// A codec library's functions as one decoder calls them, opened on the first photo of its format:
// a bar that shows no photo never maps the codecs and what they pull in. `Calls` holds the typed
// function pointers and a `bool bind(OnDemandLibrary &)` that fills every one of them.
template<typename Calls>
class PhotoCodecLibrary
{
public:
    explicit PhotoCodecLibrary(std::string soname)
        : m_library(std::move(soname))
        , m_bound(m_calls.bind(m_library))
    {
    }

    // Null when the library is missing or lacks a function: the photo then decodes to nothing.
    const Calls *calls() const { return m_bound ? &m_calls : nullptr; }

private:
    OnDemandLibrary m_library;
    Calls m_calls;
    bool m_bound;
};

// Whether each codec library opens by `soname` with every function its decoder calls. The
// decoders open theirs by the soname they are built against.
bool gifCodecLoads(const std::string &soname);
bool webpCodecLoads(const std::string &soname);
bool tiffCodecLoads(const std::string &soname);
bool heifCodecLoads(const std::string &soname);

} // namespace tarnwick
