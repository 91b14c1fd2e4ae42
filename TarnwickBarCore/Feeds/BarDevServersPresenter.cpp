/*
 * Builds the bar items and texts for two modules, the local development servers and the Docker
 * containers, from the context's snapshot. Both content functions count a list and share
 * countPieces for the symbol and number, while their spoken labels come from the runningText of
 * their own module. A list or scan that has not been read is kept apart from an empty one: the
 * first shows a symbol alone, the second counts as zero.
 */
#include <TarnwickBarCore/Feeds/BarDevServersPresenter.h>
#include <TarnwickBarCore/Items/BarFormat.h>
#include <TarnwickKit/Foundation/IcuCalendar.h>
#include <TarnwickKit/Foundation/NumberText.h>
#include <TarnwickPlatform/Support/JoinedText.h>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::size_t shownPortCount = 3;

// The lead piece and the count in the context's locale, or the bare symbol in the glyph style.
std::vector<BarItemContent::Piece> countPieces(
    BarModuleID id, BarItemStyle style, std::int64_t count, const std::string &locale)
{
    const std::string &symbol = info(id).symbol;
    if (style == BarItemStyle::glyph)
        return { BarItemContent::Symbol { symbol } };
    std::string text = NumberText::integer(count, locale);
    // The reserve is made from the finished text, so it has to be taken before the text is moved
    // into the piece below.
    std::string reserve = BarFormat::widthTemplate(text);
    return { BarItemComposer::leadPiece(id, style, symbol),
        BarItemContent::Text { std::move(text), std::move(reserve) } };
}

// A local port as ":3000", any other as "host:port".
std::string portText(const ContainerPortMapping &mapping)
{
    const std::string port = joinedText({ ":", std::to_string(mapping.port) });
    return mapping.host == "localhost" ? port : mapping.host + port;
}

std::int64_t countOf(const auto &list)
{
    return static_cast<std::int64_t>(list.size());
}

} // namespace

namespace BarDevServersModule {

std::string runningText(std::int64_t count)
{
    if (count == 0)
        return "None running";
    return NumberText::integer(count, {}) + " running";
}

std::string title(const LocalServer &server)
{
    // A service returns before its script or process id is looked at. Otherwise the parts add up:
    // name "node", script "dev", no project and process 412 give "node · dev · PID 412".
    if (server.isService)
        return server.name;
    std::string text = server.name;
    if (server.script)
        text += " \u00B7 " + *server.script;
    if (!server.project)
        text += " \u00B7 PID " + std::to_string(server.pid);
    return text;
}

bool canOpen(const LocalServer &server)
{
    return !server.isService && server.url().has_value();
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const auto &servers = context.snapshot.servers;
    // No list means the servers have not been read. An empty list goes on to the count and is
    // labelled "Dev Servers: none running".
    if (!servers)
        return BarItemComposer::symbolFallback(id);
    const std::int64_t count = countOf(*servers);
    return { countPieces(id, style, count, context.locale),
        "Dev Servers: " + UnicodeText::lowercased(runningText(count)) };
}

} // namespace BarDevServersModule

namespace BarDockerModule {

std::string runningText(std::int64_t count)
{
    if (count == 0)
        return "No containers running";
    // The singular needs its own text, as the general one below ends in a plural.
    if (count == 1)
        return "1 container running";
    return NumberText::integer(count, {}) + " containers running";
}

std::string accessibilityText(const std::optional<ContainerSocketScan> &scan)
{
    // A missing scan and an unanswered one both give the bare name, since neither tells whether
    // Docker runs.
    if (!scan)
        return "Docker";
    switch (scan->kind) {
    case ContainerSocketScan::Kind::running:
        return "Docker: " + UnicodeText::lowercased(runningText(countOf(scan->containers)));
    case ContainerSocketScan::Kind::notInstalled:
        return "Docker isn't installed";
    case ContainerSocketScan::Kind::stopped:
        return "Docker isn't running";
    case ContainerSocketScan::Kind::noAnswer:
        return "Docker";
    }
    return "Docker";
}

std::optional<std::string> portsText(const EngineContainer &container)
{
    if (container.ports.empty())
        return std::nullopt;
    std::string text;
    // Four local ports from 3000 to 3003 give ":3000, :3001, :3002 …"; exactly three give no
    // ellipsis.
    const std::size_t shown = std::min(container.ports.size(), shownPortCount);
    for (std::size_t index = 0; index < shown; ++index) {
        if (index > 0)
            text += ", ";
        text += portText(container.ports[index]);
    }
    if (container.ports.size() > shownPortCount)
        text += " \u2026";
    return text;
}

BarItemContent content(BarModuleID id, BarItemStyle style, const BarItemComposer::Context &context)
{
    const auto &scan = context.snapshot.docker;
    std::string label = accessibilityText(scan);
    // Outside the running state the symbol is shown whatever the style, and the label alone tells
    // the states apart.
    if (!scan || scan->kind != ContainerSocketScan::Kind::running)
        return { { BarItemContent::Symbol { info(id).symbol } }, std::move(label) };
    return { countPieces(id, style, countOf(scan->containers), context.locale), std::move(label) };
}

} // namespace BarDockerModule

} // namespace tarnwick
