/*
 * Runs colour picks and keeps the recent colours. A picked colour goes from the picker through
 * answered() to record(), which updates the shared document, and the document's subscription
 * copies the list into the hub's state. answered() and gaveUp() both clear m_isPicking, which lets
 * the next pick start. The callbacks hold weak pointers, so one that comes after the engine or hub
 * is gone does nothing.
 */
#include <TarnwickBarCore/Everyday/BarColoursEngine.h>

#include <TarnwickBarCore/Everyday/BarEveryday.h>
#include <TarnwickBarCore/Everyday/BarEverydayTexts.h>

namespace tarnwick {

BarColoursEngine::BarColoursEngine(Services services)
    : m_services(std::move(services))
{
}

void BarColoursEngine::start(const std::shared_ptr<BarEveryday> &hub)
{
    m_hub = hub;
    m_document = std::make_unique<SharedDocument<SharedColors>>(
        std::string(SharedColors::documentName), SharedColors(),
        [] { return SharedColors::migratedFromBothApps(); });
    std::weak_ptr<BarEveryday> weakHub = hub;
    m_documentWatch = m_document->subscribe([weakHub](const SharedColors &value) {
        if (const auto hub = weakHub.lock())
            hub->update([&value](BarEverydayState &state) { state.colours = value.recent; });
    });
}

void BarColoursEngine::stop()
{
    m_documentWatch.cancel();
    m_document.reset();
    if (m_watchdog)
        m_watchdog->cancel();
    m_watchdog.reset();
}

void BarColoursEngine::pick(PickFrom from)
{
    if (m_isPicking)
        return;
    // Set before the picker is asked, because the answer may come within that call: answered()
    // then clears the flag, and the check after the call relies on it.
    m_isPicking = true;
    m_pickFrom = from;
    std::weak_ptr<BarColoursEngine> weak = weak_from_this();
    m_sampler = m_services.picker->pick([weak](ColourPickAnswer answer) {
        if (const auto engine = weak.lock())
            engine->answered(answer);
    });
    // The answer may already have come (no picker at all): then there is nothing to watch.
    if (!m_isPicking) {
        // answered() reset m_sampler before the assignment put the returned handle there, so the
        // handle has to be let go here.
        m_sampler.reset();
        return;
    }
    m_watchdog = Queue::main().asyncAfter(answerTimeLimit, [weak] {
        if (const auto engine = weak.lock())
            engine->gaveUp();
    });
}

void BarColoursEngine::answered(const ColourPickAnswer &answer)
{
    m_sampler.reset();
    m_isPicking = false;
    if (m_watchdog)
        m_watchdog->cancel();
    m_watchdog.reset();
    // A pick that found no picker says so where the module is shown; any answer of a picker clears it.
    setPickerMissing(answer.kind == ColourPickAnswer::Kind::unavailable);
    switch (answer.kind) {
    case ColourPickAnswer::Kind::unavailable:
        if (m_pickFrom == PickFrom::item)
            tellPickerMissing();
        break;
    case ColourPickAnswer::Kind::cancelled:
        break;
    case ColourPickAnswer::Kind::picked:
        record(BarColourText::hex(answer.rgb[0], answer.rgb[1], answer.rgb[2]), true);
        break;
    }
}

void BarColoursEngine::setPickerMissing(bool missing)
{
    if (const auto hub = m_hub.lock())
        hub->update([missing](BarEverydayState &state) { state.colourPickUnavailable = missing; });
}

// Every time: a beep alone says nothing of why, and is silent on many desktops.
void BarColoursEngine::tellPickerMissing()
{
    if (m_services.sayPickerMissing && m_services.sayPickerMissing())
        return;
    // Only a fallback, for when no message could be shown or no way to show one was given.
    if (m_services.beep)
        m_services.beep();
}

void BarColoursEngine::gaveUp()
{
    // This item has just fired, so it is dropped without a cancel.
    m_watchdog.reset();
    if (m_sampler)
        m_sampler->close();
    m_sampler.reset();
    m_isPicking = false;
}

void BarColoursEngine::record(std::string_view hex, bool copy)
{
    const auto colour = SharedColors::hex(hex);
    if (!colour)
        return;
    // With no document open, before start() or after stop(), the colour is not remembered but can
    // still be copied.
    if (m_document)
        m_document->update([colour = *colour](SharedColors &value) { value.remember(colour); });
    if (copy && m_services.copyText)
        m_services.copyText(*colour);
}

} // namespace tarnwick
