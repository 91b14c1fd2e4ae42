#pragma once

#include <TarnwickBarCore/Settings/BarSettings.h>
#include <TarnwickPlatform/Files/AtomicFile.h>
#include <TarnwickPlatform/Runtime/Published.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class UserDefaults;

// Where the settings document is kept, as bytes.
class BarSettingsStore
{
public:
    virtual ~BarSettingsStore() = default;

    // The stored document, or nothing when none is stored.
    virtual std::optional<std::string> load() = 0;
    // Replaces what was stored. What happens to a failed write is the store's business.
    virtual void save(std::string bytes) = 0;
    // Keeps a stored document that cannot be read beside the store, says where, and takes it out
    // of the store, so the program starts afresh once and without erasing it. The document stays
    // stored when no copy could be kept.
    virtual void setAside(const std::string &bytes) = 0;

    // Whether a document may be stored that the program may not read: the user is then no new
    // user, and the store never writes over it.
    virtual bool isUnreadable() const { return false; }
    // Why what was last saved is not where it is kept; nothing once it is.
    virtual std::optional<AtomicFile::Failure> notSaved() const { return std::nullopt; }
    // Told whenever notSaved() changes.
    [[nodiscard]] virtual Subscription subscribeToSaving(std::function<void()>) { return {}; }
    // Writes what a failed save left out, if anything.
    virtual void saveAgain() { }
};

// The document as a data value of the user defaults.
class BarDefaultsStore final : public BarSettingsStore
{
public:
    static constexpr std::string_view key = "bar.settings";

    explicit BarDefaultsStore(std::shared_ptr<UserDefaults> defaults);

    // The data under the key; a value of another kind reads as nothing, and is kept beside the
    // defaults before the first save replaces it.
    std::optional<std::string> load() override;
    void save(std::string bytes) override;
    // As "bar.settings.json.broken-<time>-<n>" in the defaults' folder.
    void setAside(const std::string &bytes) override;
    // The defaults' file as a whole.
    bool isUnreadable() const override;
    std::optional<AtomicFile::Failure> notSaved() const override;
    [[nodiscard]] Subscription subscribeToSaving(std::function<void()> handler) override;
    void saveAgain() override;

    const std::shared_ptr<UserDefaults> &defaults() const { return m_defaults; }

private:
    // Writes the bytes beside the defaults and says where; false when no copy could be kept.
    bool keepAside(const std::string &bytes) const;

    std::shared_ptr<UserDefaults> m_defaults;
};

// Keeps the document in memory and counts its saves. Belongs to one thread.
class BarMemoryStore final : public BarSettingsStore
{
public:
    explicit BarMemoryStore(std::optional<std::string> data = std::nullopt);

    std::optional<std::string> load() override;
    void save(std::string bytes) override;
    void setAside(const std::string &bytes) override;

    std::optional<std::string> data;
    std::vector<std::string> setAsideDocuments;
    int saves() const { return m_saves; }

private:
    int m_saves = 0;
};

// The single owner of the settings document while the application runs, and of what this computer
// can serve. Every change goes through a mutator, which works on a copy and, only when the copy
// differs, publishes it and saves it whole. Used from the main thread only.
class BarModuleRegistry
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    // Loads the stored document, or starts from the defaults when there is none or it cannot
    // be decoded; a document that cannot be decoded is set aside by the store. A store the
    // program may not read starts from the defaults with the welcome taken as finished: its user
    // is not new, and finishing the welcome again would replace their choices. Saves nothing.
    static std::shared_ptr<BarModuleRegistry> create(std::shared_ptr<BarSettingsStore> store,
        const BarModuleAvailability &availability);
    BarModuleRegistry(Passkey, std::shared_ptr<BarSettingsStore> store,
        const BarModuleAvailability &availability);
    BarModuleRegistry(const BarModuleRegistry &) = delete;
    BarModuleRegistry &operator=(const BarModuleRegistry &) = delete;

    const BarSettings &settings() const { return m_settings.value(); }
    const BarModuleAvailability &availability() const { return m_availability.value(); }
    const std::shared_ptr<BarSettingsStore> &store() const { return m_store; }

    // Handlers get each new document, already in place.
    [[nodiscard]] Subscription subscribeToSettings(Published<BarSettings>::Handler handler);
    [[nodiscard]] Subscription subscribeToAvailability(
        Published<BarModuleAvailability>::Handler handler);

    std::vector<BarModuleConfig> shownModules() const;
    std::vector<BarModuleConfig> barModules() const;
    const std::vector<BarModuleConfig> &modules() const;
    bool isShown(BarModuleID id) const;
    BarModuleConfig config(BarModuleID id) const;
    const BarOptions &options() const;

    void update(const std::function<void(BarSettings &)> &change);
    void updateOptions(const std::function<void(BarOptions &)> &change);
    // Turning on a module this computer cannot serve is refused; turning off never is.
    void setOn(BarModuleID id, bool isOn);
    void setStyle(BarItemStyle style, BarModuleID id);
    // The moved module takes the target's place.
    void moveModule(BarModuleID moved, BarModuleID before);
    void move(BarModuleID id, int by);
    void move(const std::set<int> &fromOffsets, int toOffset);
    void applyBarOrder(
        const std::vector<BarModuleID> &order, const std::set<BarModuleID> &skipping);

private:
    static BarSettings loadedSettings(BarSettingsStore &store);

    Published<BarSettings> m_settings;
    Published<BarModuleAvailability> m_availability;
    std::shared_ptr<BarSettingsStore> m_store;
};

} // namespace tarnwick
