#include <TarnwickKit/Activity/JettyWidgetRecord.h>
#include <TarnwickKit/Documents/SharedJSON.h>
#include <TarnwickKit/Documents/SharedText.h>
#include <TarnwickPlatform/Files/UserDefaults.h>

namespace tarnwick {

namespace {

std::optional<JettyWidgetRecord> record(const SharedJSON::JSON &element)
{
    if (!element.is_object())
        return std::nullopt;
    const auto *id = SharedJSON::field(element, "id");
    const auto *kind = SharedJSON::field(element, "kind");
    const auto uuid = id ? SharedJSON::uuid(*id) : std::nullopt;
    if (!uuid || !kind || !kind->is_string())
        return std::nullopt;
    const auto *options = SharedJSON::field(element, "options");
    auto texts = options ? SharedJSON::stringMap(*options) : std::nullopt;
    return JettyWidgetRecord { *uuid, kind->get<std::string>(),
        texts.value_or(std::map<std::string, std::string> {}) };
}

} // namespace

// The sibling apps' preference domains have no Linux twin. Each is stood in for by a user-defaults
// file ($XDG_CONFIG_HOME/tarnwick/<domain>.json, the UserDefaults format: bytes as
// {"data": base64}, texts as strings); a preference holding an array or a dictionary is kept
// there as that JSON array or object, which reads as no data value and no text.
std::optional<std::string> JettyWidgetRecord::widgetList(std::string_view defaultsDomain)
{
    // A fresh reader sees what the sibling wrote since this process last looked.
    const UserDefaults defaults(UserDefaults::fileForDomain(defaultsDomain));
    return defaults.data(widgetsKey);
}

std::vector<JettyWidgetRecord> JettyWidgetRecord::records(std::string_view defaultsDomain)
{
    const auto bytes = widgetList(defaultsDomain);
    return bytes ? recordsFromWidgetList(*bytes) : std::vector<JettyWidgetRecord> {};
}

std::vector<JettyWidgetRecord> JettyWidgetRecord::recordsFromWidgetList(std::string_view bytes)
{
    const auto json = SharedJSON::parse(bytes);
    return json ? DayLenient::decodeArray(&*json, record) : std::vector<JettyWidgetRecord> {};
}

bool operator==(const JettyWidgetRecord &a, const JettyWidgetRecord &b)
{
    return a.id == b.id && SharedText::equal(a.kind, b.kind)
        && SharedText::equalTexts(a.options, b.options);
}

} // namespace tarnwick
