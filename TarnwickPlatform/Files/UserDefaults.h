#pragma once

#include <TarnwickPlatform/Runtime/Date.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick {

// Bytes stored under a key ("data" in the defaults' vocabulary).
struct DefaultsData
{
    std::string bytes;
    friend bool operator==(const DefaultsData &, const DefaultsData &) = default;
};

using DefaultsValue = std::variant<DefaultsData, std::string, double, bool, Date>;

// One domain of user defaults: values by key, kept as one JSON file per domain
// ($XDG_CONFIG_HOME/tarnwick/<domain>.json) written atomically on every change, or only in
// memory. A file that cannot be parsed is moved aside and the domain starts empty.
// Safe to use from any thread.
class UserDefaults
{
public:
    static constexpr std::string_view appDomain = "app.hollowmarsh.bar";

    // The app's own domain in the standard folder.
    static UserDefaults &standard();

    static std::filesystem::path fileForDomain(std::string_view domain);

    explicit UserDefaults(std::filesystem::path file);
    // A domain that lives in memory only.
    UserDefaults();

    std::optional<std::string> data(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<DefaultsValue> value(std::string_view key) const;

    // Each returns whether the change reached the file (always true in memory); the value in
    // memory changes either way, and a failed write leaves the last good file in place.
    bool setData(std::string_view key, std::string bytes);
    bool setString(std::string_view key, std::string text);
    bool setNumber(std::string_view key, double number);
    bool setBoolean(std::string_view key, bool flag);
    bool setDate(std::string_view key, Date date);
    bool setValue(std::string_view key, DefaultsValue value);
    bool remove(std::string_view key);

    const std::optional<std::filesystem::path> &file() const { return m_file; }

private:
    template<typename T>
    std::optional<T> typed(std::string_view key) const;
    void load();
    bool save() const;

    std::optional<std::filesystem::path> m_file;
    std::map<std::string, DefaultsValue, std::less<>> m_values;
    mutable std::mutex m_mutex;
};

} // namespace tarnwick
