#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Strict decoding of GitHub's answers: a missing member and a null are both absent, a member of
// the wrong type fails the whole document. Used inside the readers' sources only.
namespace tarnwick::GitHubJSON {

struct WrongType
{
};

enum class Keys { asSent, fromSnakeCase };

// GitHub's snake-case key in lower camel case: "workflow_runs" → "workflowRuns".
std::string camelCased(std::string_view key);

// The member, or nothing when it is missing or null. With `fromSnakeCase` every key of the
// object is converted before it is compared with `name`.
const nlohmann::json *member(const nlohmann::json &object, std::string_view name,
                             Keys keys = Keys::asSent);

std::optional<std::string> text(const nlohmann::json *value);
std::optional<int64_t> integer(const nlohmann::json *value);
std::optional<bool> flag(const nlohmann::json *value);
// An object, or nothing; throws for another type.
const nlohmann::json *object(const nlohmann::json *value);
const nlohmann::json *array(const nlohmann::json *value);

// The document, or nothing when the bytes are not JSON.
std::optional<nlohmann::json> document(std::string_view bytes);

} // namespace tarnwick::GitHubJSON
