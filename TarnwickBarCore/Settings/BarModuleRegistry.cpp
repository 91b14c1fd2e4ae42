/*
 * Loads, holds and saves the bar's settings document. `BarModuleRegistry` reads the bytes from a
 * `BarSettingsStore` once at construction, decodes them and publishes the result. Its mutators
 * then funnel through `update`, which notifies subscribers first and hands the encoded document to
 * the store afterwards. `BarDefaultsStore` keeps the bytes in the user defaults and copies aside
 * what it cannot use, while `BarMemoryStore` holds them in a plain member.
 */
#include <TarnwickBarCore/Settings/BarModuleRegistry.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Files/UserDefaults.h>
#include <TarnwickPlatform/Files/XdgPaths.h>
#include <TarnwickPlatform/Files/KeptFiles.h>

#include <algorithm>

namespace tarnwick {

BarDefaultsStore::BarDefaultsStore(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
}

std::optional<std::string> BarDefaultsStore::load()
{
    return m_defaults->data(key);
}

void BarDefaultsStore::save(std::string bytes)
{
    // A value of another kind under the key is the user's too: it is replaced only once kept.
    if (m_defaults->file() && !m_defaults->data(key)) {
        // No data under the key can mean that it is empty or that it holds another kind of value;
        // the JSON text tells the two apart. If that value cannot be copied, the save is dropped
        // so that the value survives, and the new document lives on in the registry alone.
        const auto other = m_defaults->jsonText(key);
        if (other && !keepAside(*other))
            return;
    }
    // A failed write keeps the last good file and the document in memory; the defaults write
    // it again at the next change, after a while, and at quit.
    m_defaults->setData(key, std::move(bytes));
}

bool BarDefaultsStore::isUnreadable() const
{
    return m_defaults->isUnreadable();
}

std::optional<AtomicFile::Failure> BarDefaultsStore::notSaved() const
{
    return m_defaults->notSaved();
}

void BarDefaultsStore::saveAgain()
{
    m_defaults->saveAgain();
}

Subscription BarDefaultsStore::subscribeToSaving(std::function<void()> handler)
{
    return m_defaults->subscribeToSaving(std::move(handler));
}

void BarDefaultsStore::setAside(const std::string &bytes)
{
    // The copy has to exist before the key is removed, otherwise a failed copy would lose the
    // user's document.
    if (keepAside(bytes))
        m_defaults->remove(key);
}

// Serves both `setAside` and `save`, so the bytes may be an undecodable document or the JSON text
// of a value of another kind.
bool BarDefaultsStore::keepAside(const std::string &bytes) const
{
    const auto &file = m_defaults->file();
    // Without a file behind the defaults, the copy goes to the standard defaults folder.
    const auto folder = file ? file->parent_path() : XdgPaths::defaultsFolder();
    const auto copied = folder / "bar.settings.json";
    const auto kept = AtomicFile::keepCopy(copied, "broken", bytes);
    if (kept) {
        // Old copies are pruned only after the new one is written, so a failed copy costs none of
        // the earlier ones. When pruning fails, the notice is given 0 in place of the number of
        // copies kept.
        const auto olderCopiesRemoved = AtomicFile::pruneCopies(copied, "broken", AtomicFile::keptBrokenCopies);
        KeptFiles::say({ "the settings", *kept, KeptFiles::Kept::Outcome::startedAfresh,
            AtomicFile::Failure::other, olderCopiesRemoved ? AtomicFile::keptBrokenCopies : 0 });
    }
    return kept.has_value();
}

BarMemoryStore::BarMemoryStore(std::optional<std::string> data) : data(std::move(data)) { }

std::optional<std::string> BarMemoryStore::load()
{
    return data;
}

void BarMemoryStore::save(std::string bytes)
{
    data = std::move(bytes);
    ++m_saves;
}

void BarMemoryStore::setAside(const std::string &bytes)
{
    // The bytes are copied before `data` is cleared, which matters if the caller passed a
    // reference to `data` itself.
    setAsideDocuments.push_back(bytes);
    data.reset();
}

std::shared_ptr<BarModuleRegistry> BarModuleRegistry::create(
    std::shared_ptr<BarSettingsStore> store, const BarModuleAvailability &availability)
{
    // `std::make_shared` needs a public constructor. The private `Passkey` it asks for keeps code
    // outside the class from calling that constructor directly.
    return std::make_shared<BarModuleRegistry>(Passkey {}, std::move(store), availability);
}

// The store must not be null, as it is read at once. Members are initialised in declaration order,
// so `m_settings` is loaded before `m_store` takes over the pointer; declaring `m_store` first
// would leave `store` empty when it is dereferenced.
BarModuleRegistry::BarModuleRegistry(
    Passkey, std::shared_ptr<BarSettingsStore> store, const BarModuleAvailability &availability)
    : m_settings(loadedSettings(*store))
    , m_availability(availability)
    , m_store(std::move(store))
{
}

BarSettings BarModuleRegistry::loadedSettings(BarSettingsStore &store)
{
    const auto bytes = store.load();
    auto settings = bytes ? BarSettings::decode(*bytes) : std::nullopt;
    // Only bytes that were present but failed to decode are set aside; an empty store goes
    // straight to the defaults.
    if (bytes && !settings)
        store.setAside(*bytes);
    if (settings)
        return std::move(*settings);
    BarSettings defaults;
    // With nothing stored and a readable store this is false, so a new user still gets the
    // welcome.
    defaults.welcomeFinished = store.isUnreadable();
    return defaults;
}

Subscription BarModuleRegistry::subscribeToSettings(Published<BarSettings>::Handler handler)
{
    return m_settings.subscribe(std::move(handler));
}

Subscription BarModuleRegistry::subscribeToAvailability(
    Published<BarModuleAvailability>::Handler handler)
{
    return m_availability.subscribe(std::move(handler));
}

std::vector<BarModuleConfig> BarModuleRegistry::shownModules() const
{
    return settings().shownModules(availability());
}

std::vector<BarModuleConfig> BarModuleRegistry::barModules() const
{
    return settings().barModules(availability());
}

// Gives a reference into the current document, unlike `shownModules`, which returns its own list.
// Copy it if it has to outlive a change.
const std::vector<BarModuleConfig> &BarModuleRegistry::modules() const
{
    return settings().modules;
}

bool BarModuleRegistry::isShown(BarModuleID id) const
{
    const auto shown = shownModules();
    return std::ranges::find(shown, id, &BarModuleConfig::id) != shown.end();
}

BarModuleConfig BarModuleRegistry::config(BarModuleID id) const
{
    return settings().config(id);
}

const BarOptions &BarModuleRegistry::options() const
{
    return settings().options;
}

// Copy, change, compare; only a real change is published, then encoded and saved whole.
void BarModuleRegistry::update(const std::function<void(BarSettings &)> &change)
{
    // `change` edits a copy, so `settings()` still gives the old document while it runs, and an
    // exception thrown by it leaves the published one untouched.
    auto copy = settings();
    change(copy);
    // Mutators can therefore pass on requests that alter nothing, such as setting the style
    // already in use, without waking subscribers or writing to the store.
    if (copy == settings())
        return;
    m_settings.set(std::move(copy));
    // An observer may have changed the settings again while it was notified: saving the document
    // now in place keeps the store from ending up older than what is published. A document that
    // cannot be encoded stays published, and the store keeps the previous bytes.
    if (auto bytes = settings().encode())
        m_store->save(std::move(*bytes));
}

void BarModuleRegistry::updateOptions(const std::function<void(BarOptions &)> &change)
{
    update([&](BarSettings &settings) { change(settings.options); });
}

void BarModuleRegistry::setOn(BarModuleID id, bool isOn)
{
    if (isOn && !availability().isAvailable(id))
        return;
    update([&](BarSettings &settings) { settings.setOn(id, isOn); });
}

void BarModuleRegistry::setStyle(BarItemStyle style, BarModuleID id)
{
    update([&](BarSettings &settings) { settings.setStyle(style, id); });
}

void BarModuleRegistry::moveModule(BarModuleID moved, BarModuleID before)
{
    if (moved == before)
        return;
    // The target's index is read before anything moves, and an id missing from the document ends
    // the request with no change.
    const auto target = settings().index(before);
    if (!target)
        return;
    update([&](BarSettings &settings) { settings.move(moved, static_cast<int>(*target)); });
}

void BarModuleRegistry::move(BarModuleID id, int by)
{
    // This overload passes on a distance and the availability, whereas `moveModule` passes an
    // absolute index.
    update([&](BarSettings &settings) { settings.move(id, by, availability()); });
}

void BarModuleRegistry::move(const std::set<int> &fromOffsets, int toOffset)
{
    update([&](BarSettings &settings) { settings.move(fromOffsets, toOffset); });
}

void BarModuleRegistry::applyBarOrder(
    const std::vector<BarModuleID> &order, const std::set<BarModuleID> &skipping)
{
    update([&](BarSettings &settings) { settings.applyBarOrder(order, availability(), skipping); });
}

} // namespace tarnwick
