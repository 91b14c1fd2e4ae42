#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarnwick {

class Pasteboard;

// The marker types that apps offer beside clipboard content that must not be kept: secret,
// fleeting or machine-made. A clipboard history leaves out content that carries one.
namespace PasteboardPrivacy {

// The marker naming the app the content came from; not a privacy marker itself.
inline constexpr std::string_view sourceType = "org.nspasteboard.source";

// Made once, safely against concurrent first uses; compared as exact texts.
const std::unordered_set<std::string_view> &privateTypes();

// Whether any of the offered types is a privacy marker; false for none.
bool isPrivate(const std::vector<std::string> &types);
bool isPrivate(const Pasteboard &pasteboard);

} // namespace PasteboardPrivacy

} // namespace tarnwick
