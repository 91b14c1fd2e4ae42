// Support: on-demand libraries, descriptors, the main-queue relay, /proc readers, Base64, SHA-256.
#pragma once
#include <mutex>
#include <string>
#include <utility>

namespace tarnwick {

// A shared library opened the first time one of its functions is wanted. Libraries that only some
// modules need (sound, web requests, photo codecs) are then not mapped, relocated and initialised
// at every start, which is most of what a program that loads them costs at rest.
class OnDemandLibrary
{
public:
    // `soname` as the linker would record it, e.g. "libcurl.so.4".
    explicit OnDemandLibrary(std::string soname);
    OnDemandLibrary(const OnDemandLibrary &) = delete;
    OnDemandLibrary &operator=(const OnDemandLibrary &) = delete;

    // Whether the library opened; the first call opens it, and a failure is logged once.
    bool isAvailable();
    // The named function, typed as its declaration; null when the library or the function is
    // missing.
    template<typename Function>
    Function *function(const char *name)
    {
        return reinterpret_cast<Function *>(symbol(name));
    }
    // Points `pointer` at the named function; whether it was found.
    template<typename Function>
    bool bind(Function *&pointer, const char *name)
    {
        pointer = function<Function>(name);
        return pointer != nullptr;
    }

private:
    void *symbol(const char *name);

    std::string m_soname;
    std::once_flag m_opened;
    void *m_handle = nullptr;
};

// A library's functions as one caller uses them, opened on first use. `Calls` holds the typed
// function pointers and a `bool bind(OnDemandLibrary &)` that fills every one of them
// (TARNWICK_ON_DEMAND_TABLE below).
template<typename Calls>
class OnDemandCalls
{
public:
    explicit OnDemandCalls(std::string soname)
        : m_library(std::move(soname))
        , m_bound(m_calls.bind(m_library))
    {
    }

    // The program's one table of `Calls`, its library opened by `soname` on the first call only;
    // null when the library is missing or lacks a function.
    static const Calls *shared(const char *soname)
    {
        static const OnDemandCalls library(soname);
        return library.calls();
    }

    // Null when the library is missing or lacks a function.
    const Calls *calls() const { return m_bound ? &m_calls : nullptr; }

private:
    OnDemandLibrary m_library;
    Calls m_calls;
    bool m_bound;
};

} // namespace tarnwick

// The body of a `Calls` table for OnDemandCalls, from a list naming each function as
// X(member, function): a pointer typed as the function's declaration, and the `bind` that fills
// them all.
#define TARNWICK_ON_DEMAND_POINTER(member, function) decltype(&::function) member = nullptr;
#define TARNWICK_ON_DEMAND_BIND(member, function) &&library.bind<decltype(::function)>(member, #function)
#define TARNWICK_ON_DEMAND_TABLE(FUNCTIONS)                                                        \
    FUNCTIONS(TARNWICK_ON_DEMAND_POINTER)                                                          \
    bool bind(::tarnwick::OnDemandLibrary &library)                                                \
    {                                                                                              \
        return true FUNCTIONS(TARNWICK_ON_DEMAND_BIND);                                            \
    }
