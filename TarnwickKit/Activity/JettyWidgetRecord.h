#pragma once

#include <TarnwickKit/Foundation/UUID.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// One widget of the sibling app Tarnwick Jetty as its preference "widgets" kept it before the
// shared folder existed: the bytes of a JSON array of {"id", "kind", "options"} objects, the
// options all texts. The importers turn the records of their kind into first document values.
struct JettyWidgetRecord
{
    static constexpr std::string_view jettyDefaultsDomain = "app.hollowmarsh.jetty";
    static constexpr std::string_view widgetsKey = "widgets";

    UUID id;
    std::string kind;
    std::map<std::string, std::string> options;

    // The records of the domain's "widgets", in stored order; none when it holds no bytes.
    static std::vector<JettyWidgetRecord> records(std::string_view defaultsDomain);
    // A bad element is skipped alone; bad options leave a record with no options.
    static std::vector<JettyWidgetRecord> recordsFromWidgetList(std::string_view bytes);

    // The bytes of a preference domain's "widgets", or nothing when it holds no data value.
    static std::optional<std::string> widgetList(std::string_view defaultsDomain);

    friend bool operator==(const JettyWidgetRecord &, const JettyWidgetRecord &);
};

} // namespace tarnwick
